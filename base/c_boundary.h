// The one mechanism that keeps exceptions inside a library: each exported
// function reaches its work through GuardedCall, which lets none pass and hands
// what it caught to the library's own report. The SDK records it in its error
// state (sdk/internal/c_boundary.h); the stand-in libraries, whose failures
// only their results and the log tell, use GuardedLogged.
//
// The work runs behind a call that is never inlined into the exported
// function, so that function itself holds no code an exception could pass:
// the build's c_boundary check (tests/checks/c_boundary.sh) looks for exactly
// that in every library.
#ifndef VALT_BASE_C_BOUNDARY_H_
#define VALT_BASE_C_BOUNDARY_H_

#include <optional>
#include <type_traits>
#include <utility>

namespace valt {

// What left the work.
struct Escape {
  // std::bad_alloc, or std::length_error for a size no allocation can give.
  bool out_of_memory;
  // The exception's own text ("" when it was no std::exception).
  const char* what;
  // The exported function's name and the line of its guarded call.
  const char* function;
  int line;
};

// The report of a library whose failures its results tell: an unexpected
// exception is logged at LOG_ERR as "FUNCTION: unexpected exception: TEXT";
// the memory running out is told by the failure result alone.
void LogUnexpected(const Escape& escape) noexcept;

namespace boundary_detail {

// Runs thunk(work); when an exception leaves it, calls report(context, escape)
// and returns false.
bool Run(void (*thunk)(void*), void* work, void (*report)(void*, const Escape&), void* context,
         const char* function, int line) noexcept;

template <typename Callable>
void Call(void* callable) {
  (*static_cast<Callable*>(callable))();
}

template <typename Report>
void Tell(void* report, const Escape& escape) {
  (*static_cast<Report*>(report))(escape);
}

}  // namespace boundary_detail

// The work's result, or failure after report(const Escape&) when an exception
// left the work. The report must not throw. A result that is no plain value
// (a std::string of a C++ library's API) must move without throwing. The
// function name and line default to the caller's.
template <typename Result, typename Work, typename Report>
Result GuardedCall(Result failure, Work&& work, Report&& report,
                   const char* function = __builtin_FUNCTION(),
                   int line = __builtin_LINE()) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<Result>, "a result moves without throwing");
  std::optional<Result> result;
  auto call = [&] { result.emplace(std::forward<Work>(work)()); };
  if (!boundary_detail::Run(&boundary_detail::Call<decltype(call)>, &call,
                            &boundary_detail::Tell<std::remove_reference_t<Report>>, &report,
                            function, line)) {
    return failure;
  }
  return std::move(*result);
}

// The same for work without a result.
template <typename Work, typename Report>
void GuardedVoidCall(Work&& work, Report&& report, const char* function = __builtin_FUNCTION(),
                     int line = __builtin_LINE()) noexcept {
  auto call = [&] { std::forward<Work>(work)(); };
  boundary_detail::Run(&boundary_detail::Call<decltype(call)>, &call,
                       &boundary_detail::Tell<std::remove_reference_t<Report>>, &report, function,
                       line);
}

// GuardedCall with LogUnexpected as the report.
template <typename Result, typename Work>
Result GuardedLogged(Result failure, Work&& work, const char* function = __builtin_FUNCTION(),
                     int line = __builtin_LINE()) noexcept {
  return GuardedCall(
      std::move(failure), std::forward<Work>(work),
      [](const Escape& escape) { LogUnexpected(escape); }, function, line);
}

// GuardedVoidCall with LogUnexpected as the report.
template <typename Work>
void GuardedLogged(Work&& work, const char* function = __builtin_FUNCTION(),
                   int line = __builtin_LINE()) noexcept {
  GuardedVoidCall(
      std::forward<Work>(work), [](const Escape& escape) { LogUnexpected(escape); }, function,
      line);
}

}  // namespace valt

#endif  // VALT_BASE_C_BOUNDARY_H_
