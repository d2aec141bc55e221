// Test driver: runs the patch plan and the FIS flash steps inside a simulated
// device ("devsim run -- fis_writer_driver ..."), the way the updater's main
// drives them, and prints what each step returned and the plan's rows.
//
//   fis_writer_driver [--junior] [-g] [--package DIR] STEP...
//   STEP: plan | backup | patch | rollback | copy:SRC:DEVICE:BYTES:CHUNK
//         | verify:SRC:DEVICE:BYTES:CHUNK   (UPDTCopyFile and UPDTVerifyFile alone)
//
// Steps run in order; after a failing step the driver goes on with a later
// "rollback" when one is listed, else stops. Output: "STEP=RESULT" per step,
// and after plan and patch one line per row (tests see every progress record
// by tracing the driver's writes, tests/support/progress_trace.h).
// Exit status: 0 when every step that ran returned 0, else 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup.h"
#include "fis_writer.h"
#include "flash_copy.h"
#include "partition_tables.h"
#include "patch_plan.h"
#include "run_state.h"

namespace {

void PrintRows(const PatchPlan& plan) {
  for (int i = 0; i < plan.nRows; ++i) {
    const PATCHINFO& p = plan.rows[i];
    std::printf("row %s start=0x%08X size=0x%08X datalen=0x%08X balance=%d resize=%d update=%d\n",
                p.szPartName, p.ulStart, p.ulSize, p.ulDataLen, p.iBalance, p.iResize,
                p.fNeedUpdate);
  }
}

// "copy:SRC:DEVICE:BYTES:CHUNK" or "verify:...": the copy or the comparison
// with those arguments; -2 when the step has not that form.
int CopyOrVerify(const std::string& step) {
  std::vector<std::string> fields;
  for (size_t at = 0;;) {
    const size_t colon = step.find(':', at);
    fields.push_back(step.substr(at, colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  if (fields.size() != 5) return -2;
  const unsigned long long bytes = std::strtoull(fields[3].c_str(), nullptr, 0);
  const int chunk = static_cast<int>(std::strtol(fields[4].c_str(), nullptr, 0));
  if (fields[0] == "copy") return UPDTCopyFile(fields[1].c_str(), fields[2].c_str(), bytes, chunk);
  if (fields[0] == "verify")
    return UPDTVerifyFile(fields[1].c_str(), fields[2].c_str(), bytes, chunk);
  return -2;
}

}  // namespace

int main(int argc, char** argv) {
  RunState state;
  bool junior = false;
  std::string package = "/volume1/upd@te";
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--junior") {
      junior = true;
    } else if (arg == "-g") {
      state.fGroupUpdate = 1;
    } else if (arg == "--package" && i + 1 < argc) {
      package = argv[++i];
    } else {
      steps.push_back(arg);
    }
  }
  std::snprintf(state.szUpdateDir, sizeof state.szUpdateDir, "%s", package.c_str());
  state.plan = BoardPlan(junior);
  state.fJunior = junior ? 1 : 0;
  std::snprintf(state.szDevMtdPartition, sizeof state.szDevMtdPartition, "%s",
                junior ? "/dev/mtd5" : "/dev/mtd7");

  int used = 0;
  const int count = VALTMTDGetPartitionInfo(state.szDevMtdPartition, nullptr, 0, &used);
  if (count < 1) {
    std::printf("fis=%d\n", count);
    return 1;
  }
  std::vector<FISENTRY> fis(static_cast<size_t>(count));
  if (VALTMTDGetPartitionInfo(state.szDevMtdPartition, fis.data(), used, &used) != count) {
    std::printf("fis=-1\n");
    return 1;
  }

  bool failed = false;
  for (const std::string& step : steps) {
    if (failed && step != "rollback") continue;
    int result = 0;
    if (step == "plan") {
      result = UPDTInitPatchInfo(state, fis.data(), count);
    } else if (step == "backup") {
      result = UPDTBackupOldPartition(state, fis.data(), count);
    } else if (step == "patch") {
      result = UPDTDoPatch(state, fis.data(), count);
    } else if (step == "rollback") {
      if (!failed) continue;
      result = UPDTRollBack(state, fis.data(), count);
    } else if ((result = CopyOrVerify(step)) == -2) {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    std::printf("%s=%d\n", step.c_str(), result);
    if (step == "plan" || step == "patch") PrintRows(state.plan);
    if (result != 0 && step == "rollback") {
      std::fflush(stdout);
      return 1;
    }
    failed = failed || result != 0;
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}
