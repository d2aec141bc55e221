/*
 * Builds the form text from the CGI environment. ReadRequestForm always starts from QUERY_STRING
 * and appends a body only after the method, the content type and the length all pass. It reads at
 * most the announced length, so any bytes beyond it stay unread on the descriptor.
 */
#include "request_source.h"

#include <strings.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/io.h"

namespace cvcgi {
namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// CONTENT_LENGTH as CGI gives it: decimal digits only.
std::optional<size_t> ContentLength() {
  const std::string_view text = Env("CONTENT_LENGTH");
  // At most 18 digits keeps the value below 10^18, so the sum below cannot wrap a 64-bit size_t;
  // "-3" or "3x" fail the digit check instead.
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

}  // namespace

std::string ReadRequestForm(int body) {
  std::string form(Env("QUERY_STRING"));
  if (strcasecmp(std::string(Env("REQUEST_METHOD")).c_str(), "POST") != 0 || !IsFormBody()) {
    return form;
  }
  const std::optional<size_t> length = ContentLength();
  if (!length || *length == 0 || *length > kMaxFormBody || body < 0) return form;
  std::string posted(*length, '\0');
  const ssize_t got = valt::ReadFull(body, posted.data(), posted.size());
  if (got <= 0) return form;
  posted.resize(static_cast<size_t>(got));
  // The '&' goes in only between two parts, so a POST without a query string gives the body alone.
  if (!form.empty()) form.push_back('&');
  form += posted;
  return form;
}

}  // namespace cvcgi
