// Where a CGI request's form comes from: the environment the web server sets
// and, for a POST, the body on standard input.
#ifndef CVCGI_SRC_REQUEST_SOURCE_H_
#define CVCGI_SRC_REQUEST_SOURCE_H_

#include <cstddef>
#include <string>

namespace cvcgi {

// A form body larger than this is not read: no page of the application posts
// more, and the request must not make the program hold an arbitrary amount.
inline constexpr size_t kMaxFormBody = 1 << 20;

// The whole form of the request: QUERY_STRING, then for a POST with a form
// body (CONTENT_TYPE application/x-www-form-urlencoded or absent) the
// CONTENT_LENGTH bytes read from the descriptor `body`, joined by '&'. A
// missing, malformed or too large CONTENT_LENGTH reads no body; a body shorter
// than announced is taken as far as it goes, and one whose read fails is left
// out.
std::string ReadRequestForm(int body);

}  // namespace cvcgi

#endif  // CVCGI_SRC_REQUEST_SOURCE_H_
