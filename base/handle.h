// Self-freeing handles of blocks that a C function releases: a record, a
// list, a database handle, a command's stream. One spelling for all of them:
// Handle<VALTUserFree> holds a VALTUSER* and gives it to VALTUserFree.
#ifndef VALT_BASE_HANDLE_H_
#define VALT_BASE_HANDLE_H_

#include <memory>

namespace valt {

// The deleter that hands the pointer to Free (whatever Free returns is
// dropped: a destructor has no one to tell).
template <auto Free>
struct FreeBy {
  template <typename T>
  void operator()(T* block) const {
    Free(block);
  }
};

// The type a free function takes a pointer to.
template <typename F>
struct FreedType;
template <typename R, typename T>
struct FreedType<R (*)(T*)> {
  using type = T;
};
template <typename R, typename T>
struct FreedType<R (*)(T*) noexcept> {
  using type = T;
};

template <auto Free>
using Handle = std::unique_ptr<typename FreedType<decltype(Free)>::type, FreeBy<Free>>;

}  // namespace valt

#endif  // VALT_BASE_HANDLE_H_
