#include "tests/support/fake_program.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/support/device_log.h"

namespace valt::test {

namespace {

void WriteWhole(const std::string& path, const std::string& content, mode_t mode) {
  if (!WriteWholeFile(path, content, mode)) throw std::runtime_error("cannot write " + path);
}

}  // namespace

FakeProgram::FakeProgram(std::string path, const FakeAnswer& answer) : path_(std::move(path)) {
  // A device program's path on this machine is the host's own: a test run
  // outside "devsim run" must never place a script there.
  if (!InSimulatedDevice()) {
    throw std::runtime_error("a fake program is placed only inside a simulated device: " + path_);
  }
  // The script names its folder between single quotes.
  if (state_.path().find('\'') != std::string::npos) {
    throw std::runtime_error("a fake's folder needs a name without quotes: " + state_.path());
  }
  Answer(answer);
  // Each run appends its argument count and arguments, each ended by a NUL,
  // so that any argument text reads back as it was given.
  const std::string state = "'" + state_.path() + "/";
  const std::string script =
      "#!/bin/sh\n"
      "printf '%s\\0' \"$#\" \"$@\" >> " +
      state +
      "runs'\n"
      "cat " +
      state +
      "out'\n"
      "cat " +
      state +
      "err' >&2\n"
      "exit \"$(cat " +
      state + "status')\"\n";
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
  if (error) throw std::runtime_error("cannot make the folder of " + path_);
  // Written beside and renamed into place, so that nothing ever runs a
  // half-written script or finds it busy.
  const std::string staged = path_ + ".fake-staged";
  WriteWhole(staged, script, 0755);
  if (std::rename(staged.c_str(), path_.c_str()) != 0) {
    const int saved = errno;
    std::remove(staged.c_str());
    throw std::runtime_error("cannot place " + path_ + ": " + std::strerror(saved));
  }
}

FakeProgram::~FakeProgram() { std::remove(path_.c_str()); }

void FakeProgram::Answer(const FakeAnswer& answer) {
  WriteWhole(state_.Path("out"), answer.out, 0644);
  WriteWhole(state_.Path("err"), answer.err, 0644);
  WriteWhole(state_.Path("status"), std::to_string(answer.status) + "\n", 0644);
}

FakeProgram::RunList FakeProgram::Runs() const {
  std::ifstream in(state_.Path("runs"), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string record = text.str();
  std::vector<std::string> fields;
  for (size_t start = 0; start < record.size();) {
    const size_t end = record.find('\0', start);
    if (end == std::string::npos) throw std::runtime_error("a run record without its end");
    fields.push_back(record.substr(start, end - start));
    start = end + 1;
  }
  RunList runs;
  for (size_t i = 0; i < fields.size();) {
    const size_t count = std::stoul(fields[i]);
    if (fields.size() - i - 1 < count) throw std::runtime_error("a run record cut short");
    runs.emplace_back(fields.begin() + static_cast<long>(i) + 1,
                      fields.begin() + static_cast<long>(i + 1 + count));
    i += 1 + count;
  }
  return runs;
}

}  // namespace valt::test
