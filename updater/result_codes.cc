// The names of the result codes.
#include "result_codes.h"

namespace {

// Names of the result codes, by code.
constexpr const char* kResultNames[] = {
    "upgrade_success",      "error_dirop",          "error_dirop",          "error_dirop",
    "error_bootmediaop",    "error_bootmediaop",    "error_read_ver",       "error_read_patch_ver",
    "error_read_mod",       "error_read_patch_mod", "error_version",        "error_model",
    "error_company",        "error_patch",          "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_memory",
    "error_reboot",
};
// The lookup indexes this table by code, so it needs one name for every code from 0 through
// kErrReboot, 25 in all; codes the enum skips, such as 4, 5 and 11, still hold a slot.
static_assert(sizeof kResultNames / sizeof kResultNames[0] == kErrReboot + 1);

}  // namespace

const char* SzUPDTResultName(int iResult) {
  // Keeps the index inside the table: -1 and 25 give null instead of a read past either end.
  if (iResult < 0 || iResult > kErrReboot) return nullptr;
  return kResultNames[iResult];
}
