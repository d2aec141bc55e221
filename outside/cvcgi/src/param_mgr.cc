#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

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

ParamMgr::ParamMgr(int /*access*/, char* /*section*/, char* /*module*/, char* /*reserved1*/,
                   char* /*reserved2*/, char* /*reserved3*/, char* /*reserved4*/)
    : request_(std::make_unique<Request>()) {
  for (auto& [name, value] : cvcgi::DecodeForm(cvcgi::ReadRequestForm(stdin))) {
    request_->values.emplace(std::move(name), std::move(value));  // the first one holds
  }
}

ParamMgr::~ParamMgr() = default;

int ParamMgr::Authorized() {
  const char* user = std::getenv("REMOTE_USER");
  return user != nullptr && user[0] != '\0' ? 1 : 0;
}

char* ParamMgr::In(char* name, char* default_value) {
  const std::string key = name == nullptr ? std::string() : std::string(name);
  if (name != nullptr) {
    if (auto found = request_->values.find(key); found != request_->values.end()) {
      return found->second.data();
    }
  }
  std::string fallback = default_value == nullptr ? std::string() : std::string(default_value);
  auto [slot, added] = request_->defaults.try_emplace(std::make_pair(key, fallback), fallback);
  return slot->second.data();
}
