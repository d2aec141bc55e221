// "devsim run [options] -- PROGRAM ARGS...": runs the program, and everything
// it starts, in a fresh simulated device and returns its exit status.
#ifndef VALT_DEVSIM_RUN_RUN_H_
#define VALT_DEVSIM_RUN_RUN_H_

namespace devsim {

// Exit status of devsim itself when it cannot run the program (bad options,
// a device directory it cannot use, a namespace it cannot make).
inline constexpr int kRunFailed = 125;

// argv[0] is the first argument after "run"; argv[argc] is null. Returns the
// program's exit status, 128 + the signal when a signal ended it, or
// kRunFailed.
int RunCommand(int argc, char** argv);

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_RUN_H_
