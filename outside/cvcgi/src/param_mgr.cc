#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/c_boundary.h"
#include "cvcgi/cvcgi.h"
#include "form_decode.h"
#include "request_source.h"

// std::map nodes never move, so the texts handed out by In stay where they
// are while further parameters and defaults are added.
struct ParamMgr::Request {
  std::map<std::string, std::string> values;
  // Writable copies of defaults, by parameter name and default text.
  std::map<std::pair<std::string, std::string>, std::string> defaults;
};

namespace {

// What In gives when the memory cannot hold a copy: the empty text, which
// stays empty however the caller cuts it.
char kNoText[1] = "";

}  // namespace

// A request that cannot be read whole leaves the object without parameters.
ParamMgr::ParamMgr(int /*access*/, char* /*section*/, char* /*module*/, char* /*reserved1*/,
                   char* /*reserved2*/, char* /*reserved3*/, char* /*reserved4*/) noexcept {
  valt::GuardedLogged([&] {
    auto request = std::make_unique<Request>();
    for (auto& [name, value] : cvcgi::DecodeForm(cvcgi::ReadRequestForm(STDIN_FILENO))) {
      request->values.emplace(std::move(name), std::move(value));  // the first one holds
    }
    request_ = std::move(request);
  });
}

ParamMgr::~ParamMgr() = default;

int ParamMgr::Authorized() noexcept {
  return valt::GuardedLogged(0, [] {
    const char* user = std::getenv("REMOTE_USER");
    return user != nullptr && user[0] != '\0' ? 1 : 0;
  });
}

char* ParamMgr::In(char* name, char* default_value) noexcept {
  return valt::GuardedLogged(kNoText, [&] {
    if (!request_) request_ = std::make_unique<Request>();
    const std::string key = name == nullptr ? std::string() : std::string(name);
    if (name != nullptr) {
      if (auto found = request_->values.find(key); found != request_->values.end()) {
        return found->second.data();
      }
    }
    std::string fallback = default_value == nullptr ? std::string() : std::string(default_value);
    auto [slot, added] = request_->defaults.try_emplace(std::make_pair(key, fallback), fallback);
    return slot->second.data();
  });
}
