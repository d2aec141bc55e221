// devsim: the simulated device. "run" runs a program in a fresh device; the
// other commands build fixtures (devsim/fixtures/commands.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "devsim/fixtures/commands.h"
#include "devsim/run/options.h"
#include "devsim/run/run.h"

namespace {

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: devsim %s\n%s       devsim help\n", devsim::kRunUsage,
               devsim::FixtureUsage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "run") return devsim::RunCommand(argc - 2, argv + 2);
  const int status = devsim::RunFixtureCommand(command, argc - 2, argv + 2);
  if (status >= 0) return status;
  std::fprintf(stderr, "devsim: unknown command \"%s\"\n", command.c_str());
  PrintUsage(stderr);
  return 2;
}
