#include "base/c_boundary.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace valt::boundary_detail {

namespace {

// "int VLIBFileRemoveKey(const char*, const char*)" gives "VLIBFileRemoveKey".
std::string_view PlainName(std::string_view signature) {
  signature = signature.substr(0, signature.find('('));
  const size_t space = signature.rfind(' ');
  return space == std::string_view::npos ? signature : signature.substr(space + 1);
}

}  // namespace

bool Run(void (*thunk)(void*), void* work, void (*report)(void*, const Escape&), void* context,
         const std::source_location& where) noexcept {
  Escape escape{false, "", PlainName(where.function_name()), static_cast<int>(where.line())};
  try {
    thunk(work);
    return true;
  } catch (const std::bad_alloc&) {
    escape.out_of_memory = true;
  } catch (const std::length_error&) {
    escape.out_of_memory = true;
  } catch (const std::exception& e) {
    escape.what = e.what();
    report(context, escape);
    return false;
  } catch (...) {
  }
  report(context, escape);
  return false;
}

}  // namespace valt::boundary_detail
