// devsim: the simulated device. "run" runs a program in a fresh device; the
// other commands build fixtures (devsim/fixtures/commands.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "devsim/fixtures/commands.h"
#include "devsim/run/options.h"
#include "devsim/run/run.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: devsim %s\n       devsim make-flash|make-package|make-device|show-layout "
                 "...\n",
                 devsim::kRunUsage);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "run") return devsim::RunCommand(argc - 2, argv + 2);
  const int status = devsim::RunFixtureCommand(command, argc - 2, argv + 2);
  if (status >= 0) return status;
  std::fprintf(stderr, "devsim: unknown command \"%s\"\n", command.c_str());
  return 2;
}
