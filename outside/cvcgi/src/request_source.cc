#include "request_source.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace cvcgi {
namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// CONTENT_LENGTH as CGI gives it: decimal digits only.
std::optional<size_t> ContentLength() {
  const std::string_view text = Env("CONTENT_LENGTH");
  if (text.empty() || text.size() > 18) return std::nullopt;
  size_t length = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  return length;
}

bool IsFormBody() {
  const std::string_view type = Env("CONTENT_TYPE");
  if (type.empty()) return true;
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  if (type.size() < kForm.size() || strncasecmp(type.data(), kForm.data(), kForm.size()) != 0) {
    return false;
  }
  // Parameters such as "; charset=utf-8" may follow.
  return type.size() == kForm.size() || type[kForm.size()] == ';' || type[kForm.size()] == ' ';
}

std::string ReadBody(std::FILE* body, size_t length) {
  std::string text(length, '\0');
  size_t got = 0;
  while (got < length) {
    const size_t n = std::fread(text.data() + got, 1, length - got, body);
    if (n == 0) {
      if (std::ferror(body) && errno == EINTR) {
        std::clearerr(body);
        continue;
      }
      break;
    }
    got += n;
  }
  text.resize(got);
  return text;
}

}  // namespace

std::string ReadRequestForm(std::FILE* body) {
  std::string form(Env("QUERY_STRING"));
  if (strcasecmp(std::string(Env("REQUEST_METHOD")).c_str(), "POST") != 0 || !IsFormBody()) {
    return form;
  }
  const std::optional<size_t> length = ContentLength();
  if (!length || *length == 0 || *length > kMaxFormBody || body == nullptr) return form;
  const std::string posted = ReadBody(body, *length);
  if (!form.empty() && !posted.empty()) form.push_back('&');
  form += posted;
  return form;
}

}  // namespace cvcgi
