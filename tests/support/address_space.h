// For tests of allocation failures in a 32-bit process: memory limits alone do
// not make allocations fail under an emulator (qemu-user accepts RLIMIT_DATA
// and RLIMIT_AS and enforces neither), but a 32-bit address space is small
// enough to take.
#ifndef VALT_TESTS_SUPPORT_ADDRESS_SPACE_H_
#define VALT_TESTS_SUPPORT_ADDRESS_SPACE_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace valt::test {

// True in a process whose addresses are 32 bits wide.
inline constexpr bool kSmallAddressSpace = sizeof(void*) == 4;

// Maps every free address of this process but `left` bytes to pages that can
// never be touched, so that any larger allocation fails. Only for a child
// that ends soon: the mappings are never given back. For 32-bit processes.
inline bool TakeAddressSpaceBut(size_t left) {
  static_assert(kSmallAddressSpace || sizeof(void*) == 8);
  if constexpr (!kSmallAddressSpace) return false;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* const kept = mmap(nullptr, left, PROT_NONE, kFlags, -1, 0);
  if (kept == MAP_FAILED) return false;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t size = size_t{1} << 31; size >= page; size /= 2) {
    while (mmap(nullptr, size, PROT_NONE, kFlags, -1, 0) != MAP_FAILED) {
    }
  }
  return munmap(kept, left) == 0;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_ADDRESS_SPACE_H_
