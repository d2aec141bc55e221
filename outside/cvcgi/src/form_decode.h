// Decoding of application/x-www-form-urlencoded text, the form both the query
// string and a POSTed form body arrive in.
#ifndef CVCGI_SRC_FORM_DECODE_H_
#define CVCGI_SRC_FORM_DECODE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvcgi {

// Percent-decodes `text` with '+' as a blank. An escape that is not '%'
// followed by two hexadecimal digits stays as it stands.
std::string DecodeFormText(std::string_view text);

// Splits `form` at '&' into name=value pairs, decoded, in their order. A pair
// without '=' has the empty value; empty pairs ("&&") are skipped.
std::vector<std::pair<std::string, std::string>> DecodeForm(std::string_view form);

}  // namespace cvcgi

#endif  // CVCGI_SRC_FORM_DECODE_H_
