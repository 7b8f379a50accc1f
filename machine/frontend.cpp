#include "machine/frontend.h"

namespace machine {

std::unique_ptr<Frontend> make_frontend(FrontendKind)
{
    return std::make_unique<NoFrontend>();
}

} // namespace machine
