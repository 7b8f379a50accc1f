// A view of the monitor: window, terminal or nothing.
#pragma once

namespace machine {

class Frontend {
public:
    virtual ~Frontend() = default;
};

class NoFrontend : public Frontend {};

} // namespace machine
