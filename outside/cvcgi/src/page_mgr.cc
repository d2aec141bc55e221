#include <cstdio>
#include <string>
#include <string_view>

#include "base/c_boundary.h"
#include "cvcgi/cvcgi.h"

namespace {

// Keeps the Location header one line of printable ASCII.
void AppendUrlText(std::string& url, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      url.push_back('%');
      url.push_back(kHex[byte >> 4]);
      url.push_back(kHex[byte & 0x0F]);
    } else {
      url.push_back(c);
    }
  }
}

// Through stdio, since the program writes the rest of its answer with stdio:
// the two stay in order, and the answer is out when this returns.
void WriteToStandardOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

PageMgr::PageMgr() noexcept = default;

PageMgr::~PageMgr() = default;

void PageMgr::Redirect(char* address, char* query) noexcept {
  valt::GuardedLogged([&] {
    std::string url;
    AppendUrlText(url, address == nullptr ? std::string_view("/") : std::string_view(address));
    if (query != nullptr && query[0] != '\0') {
      url.push_back(url.find('?') == std::string::npos ? '?' : '&');
      AppendUrlText(url, query);
    }
    WriteToStandardOutput("Status: 302 Found\r\nLocation: " + url + "\r\n\r\n");
  });
}

RegularPageMgr::RegularPageMgr() noexcept = default;

RegularPageMgr::~RegularPageMgr() = default;

void RegularPageMgr::PrintHeader() noexcept {
  valt::GuardedLogged([] { WriteToStandardOutput("Content-type: text/html; charset=utf-8\n\n"); });
}

void RegularPageMgr::PrintBody() noexcept {
  valt::GuardedLogged([] {
    WriteToStandardOutput(
        "<!DOCTYPE html>\n<html><head><title></title></head><body></body></html>\n");
  });
}
