// The terminal as a terminal view found it, and the means to give it back
// on every way out: the view's shutdown, exit(), a signal that would end
// the process (after the machine's own handler had its say), and a stop
// (Ctrl-Z) until the process continues. While the alternate screen is
// shown, the machine's standard output and error can be held back and
// written out once the normal screen is back. One terminal at a time: the
// state lives where the signal handlers reach it, and they make only
// async-signal-safe calls.
#pragma once
#include <cstddef>
#include <string>

namespace frontends {

// The alternate screen, cleared, without cursor or line wrap; and back.
inline constexpr char enter_alternate_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
inline constexpr char leave_alternate_sequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Writes all of `data`, through interrupted writes and, on a descriptor
// that does not block, a full terminal for up to `limit_ms`; false when
// not all of it was taken. Async-signal-safe.
bool write_all(int fd, const char* data, size_t size, int limit_ms = 300);

// Whether a frame was cut off in the middle, so that giving the terminal
// back first closes what was left open. Async-signal-safe.
void set_output_unfinished(bool cut);
// `fd` was made non-blocking for the view: its `flags` are put back with
// the terminal.
void restore_blocking_at_give_back(int fd, int flags);
// Puts those flags back now (a view that is not made after all).
void put_back_blocking();

// Puts the signal handlers in place (again: a fork may have reset them) and
// takes the terminal whose keys come from `input_fd` and which is drawn on
// through `tty_fd`: raw input with `keyboard`, else only no echo; no wait
// for input either way.
void take_terminal(int input_fd, int tty_fd, bool keyboard);
// Everything back as it was found, what was held written out; the signal
// handlers stay but have nothing more to give back.
void give_terminal_back();

// SIGTSTP came while the terminal is taken; the view stops at its next poll
// (stop_for_job_control), and give_terminal_back takes one still pending.
bool stop_pending();
// The character that stops the process (Ctrl-Z as stty's susp sets it)
// when raw input took that from the terminal; -1 when there is none.
int suspend_character();
// Gives the terminal back, stops the process as SIGTSTP does and, once it
// is continued, takes the terminal again; resume_pending() then tells the
// view to draw the alternate screen anew. Not for a signal handler.
void stop_for_job_control();

// Whether the alternate screen is shown now, so that it is left on the way out.
void set_alternate_shown(bool shown);

// Starts holding standard output and error back (in a pipe).
void hold_console_output();
// Moves what waits in the pipe into memory, so that the machine never
// blocks on a full pipe.
void pump_console_output();
// Hands over what was held so far (holding goes on), for a view to write
// to the terminal without waiting for it.
void take_console_output(std::string& into);
// Puts standard output and error back and writes out what was held (or,
// with `into`, hands it over to be written after what the view still sends).
void release_console_output(std::string* into = nullptr);

// The terminal changed size (SIGWINCH), or the process continued after a
// stop that left the alternate screen: the picture must be drawn again.
bool resize_pending();
bool take_resize(); // true once, and clears it
bool resume_pending();
bool take_resume();

} // namespace frontends
