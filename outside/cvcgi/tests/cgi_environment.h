// The CGI variables of one test request, set for the test's scope and
// unset again afterwards; a null value leaves the variable unset.
#ifndef CVCGI_TESTS_CGI_ENVIRONMENT_H_
#define CVCGI_TESTS_CGI_ENVIRONMENT_H_

#include <cstdlib>

namespace cvcgi::test {

struct CgiRequest {
  const char* method = "GET";
  const char* query = nullptr;
  const char* content_length = nullptr;
  const char* content_type = nullptr;
  const char* remote_user = nullptr;
};

class ScopedCgiEnvironment {
 public:
  explicit ScopedCgiEnvironment(const CgiRequest& request) {
    Set("REQUEST_METHOD", request.method);
    Set("QUERY_STRING", request.query);
    Set("CONTENT_LENGTH", request.content_length);
    Set("CONTENT_TYPE", request.content_type);
    Set("REMOTE_USER", request.remote_user);
  }
  ~ScopedCgiEnvironment() {
    for (const char* name :
         {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE", "REMOTE_USER"}) {
      unsetenv(name);
    }
  }
  ScopedCgiEnvironment(const ScopedCgiEnvironment&) = delete;
  ScopedCgiEnvironment& operator=(const ScopedCgiEnvironment&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
};

}  // namespace cvcgi::test

#endif  // CVCGI_TESTS_CGI_ENVIRONMENT_H_
