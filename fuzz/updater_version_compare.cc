// Fuzz target: the package analysis' decisions on arbitrary version texts and
// model identifiers. The input is six texts separated by NUL bytes: installed
// build phase and build number, package build phase and build number, device
// and package model; majors are taken from the first byte. Checks that the
// comparison never crashes, answers only with its result codes, and never
// accepts both a package over an installed version and the reverse.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "updater/analysis.h"

// The analysis reports through these; the fuzzer keeps them quiet.
void UPDTSysLog(const char*, ...) {}
void UPDTSysLogAt(int, const char*, ...) {}
void UPDTWriteLog(const char*) {}

namespace {

VersionRecord Record(int major, const std::string& minor, const std::string& phase,
                     const std::string& build) {
  VersionRecord r{};
  snprintf(r.szMajor, sizeof r.szMajor, "%d", major);
  snprintf(r.szMinor, sizeof r.szMinor, "%s", minor.c_str());
  snprintf(r.szPhase, sizeof r.szPhase, "%s", phase.c_str());
  snprintf(r.szBuild, sizeof r.szBuild, "%s", build.c_str());
  r.major = major;
  r.minor = VersionNumber(r.szMinor);
  r.phase = VersionNumber(r.szPhase);
  r.build = VersionNumber(r.szBuild);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int installed_major = 1 + (data[0] & 1);
  const int package_major = 1 + ((data[0] >> 1) & 1) + ((data[0] >> 2) & 1);
  std::vector<std::string> fields(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '\0') {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(data[i]));
    }
  }
  fields.resize(6);
  const VersionRecord installed = Record(installed_major, "0", fields[0], fields[1]);
  const VersionRecord package = Record(package_major, "0", fields[2], fields[3]);
  const std::string& device_model = fields[4];
  const std::string& package_model = fields[5];

  int sub = 0;
  const int level = DevelopmentLevel(installed.szPhase, &sub);
  if (level < 0 || level > 3) abort();

  bool skip = false;
  const int forward = CompareVersions(installed, package, device_model.c_str(), &skip);
  if (forward != 0 && forward != 10 && forward != 13) abort();
  bool reverse_skip = false;
  const int reverse = CompareVersions(package, installed, device_model.c_str(), &reverse_skip);
  if (forward == 0 && reverse == 0) abort();

  const int company = CheckCompany(installed, device_model.c_str(), package_model.c_str());
  if (company != 0 && company != 12) abort();
  return 0;
}
