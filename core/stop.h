// The end of a run. The lowest layer cannot know what the run took from the
// machine (screen, keys, EMS) nor which cores decode, so the driver installs
// a hook that stops them and gives the machine back, as a decoder library's
// error-exit hook lets the application clean up.
#pragma once

using StopHook = void (*)();

// The hook that end_run and fatal call before the process ends; none (the
// default, and after a reset) gives nothing back.
void install_stop_hook(StopHook hook);

// Calls the stop hook (which stops the cores and gives the machine back what
// the run took) and ends the process with `code`.
[[noreturn]] void end_run(int code);
