// For tests of allocation failures: running a step in a child that is short
// of memory. Included by one source file of each test program, since it also
// sets the program's sanitizer options.
#ifndef VALT_TESTS_SUPPORT_LITTLE_MEMORY_H_
#define VALT_TESTS_SUPPORT_LITTLE_MEMORY_H_

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/address_space.h"

// Oversized requests must come back null here, as they do on the device,
// instead of stopping the sanitized test (86: the status of every finding).
extern "C" const char* __asan_default_options() {
  return "exitcode=86:allocator_may_return_null=1";
}

namespace valt::test {

// A sanitized build ends the process where operator new would throw
// std::bad_alloc, so that path is tested only without the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kNewThrowsWhenMemoryRunsOut = false;
#elif defined(__has_feature)
inline constexpr bool kNewThrowsWhenMemoryRunsOut = !__has_feature(address_sanitizer);
#else
inline constexpr bool kNewThrowsWhenMemoryRunsOut = true;
#endif

// Runs body in a child whose data segment may grow by at most 64 MiB, so that
// a large allocation fails; returns the child's exit status. A 32-bit child
// also keeps only 16 MiB of free addresses, since an emulator enforces no
// memory limit (16 MiB: the data limit counts the blocks of up to 48 MiB that
// the tests hold before the child starts).
template <typename Body>
int WithLittleMemory(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit limit = {64 << 20, 64 << 20};
    if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(100);
    if (kSmallAddressSpace && !TakeAddressSpaceBut(size_t{16} << 20)) _exit(101);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_LITTLE_MEMORY_H_
