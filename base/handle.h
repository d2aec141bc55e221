// Self-freeing handles of blocks that a C function releases: a record, a
// list, a database handle, a command's stream. One spelling for all of them:
// Handle<VALTUserFree> holds a VALTUSER* and gives it to VALTUserFree; Lend
// hands its block to a function that may replace it.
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

// A handle's block lent to a C function that may replace it (a list or hash
// that grows into a new block): the function is given the block's address,
// and the handle holds whatever block is there at the end of the full
// expression: VLIBSzListPush(Lend(list), "name"). Until then the handle holds
// nothing, so the same expression never reads it.
template <typename H>
class Lent {
 public:
  explicit Lent(H& handle) : handle_(handle), block_(handle.release()) {}
  ~Lent() { handle_.reset(block_); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

  operator typename H::pointer *() { return &block_; }

 private:
  H& handle_;
  typename H::pointer block_;
};

template <typename H>
Lent<H> Lend(H& handle) {
  return Lent<H>(handle);
}

}  // namespace valt

#endif  // VALT_BASE_HANDLE_H_
