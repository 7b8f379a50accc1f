#include "machine/dos_console.h"

#include <cerrno>
#include <cstdio>

namespace machine {

namespace {

// The 98-side screen keeps at least this much of the console's recent text.
constexpr size_t TEXT_KEPT = 256 * 1024;

} // namespace

void DosConsole::emit(const std::string& utf8, std::string_view raw)
{
    text_ += utf8;
    if (text_.size() > 2 * TEXT_KEPT) {
        size_t cut = text_.find('\n', text_.size() - TEXT_KEPT);
        if (cut != std::string::npos)
            text_.erase(0, cut + 1);
    }
    if (stdout_closed_)
        return;
    std::string_view out = code_page_932_out_ ? raw : std::string_view(utf8);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::ferror(stdout))
        output_failed();
}

void DosConsole::output_failed()
{
    int error = errno;
    std::clearerr(stdout);
    if (error != EPIPE || stdout_closed_)
        return;
    // The reader of the pipe has gone: nothing more can be shown, and the
    // run ends as if the host had ended it.
    stdout_closed_ = true;
    if (reader_gone_)
        reader_gone_();
}

void DosConsole::write(std::string_view raw)
{
    emit(decoder_.decode(raw), raw);
}

void DosConsole::flush()
{
    std::string rest = decoder_.finish();
    if (!rest.empty())
        emit(rest, {});
    if (!stdout_closed_ && std::fflush(stdout) != 0)
        output_failed();
}

} // namespace machine
