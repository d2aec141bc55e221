// The M-Systems road's shared pieces (msys.h).
#include <charconv>
#include <cstring>

#include "fis_name.h"
#include "fixed_paths.h"
#include "msys.h"
#include "shell.h"

uint32_t MSysUnitsFor(uint32_t bytes) {
  // Rounds up to whole units. Widening to 64 bits keeps bytes + unit − 1 from wrapping near 2^32.
  return static_cast<uint32_t>((uint64_t{bytes} + kMSysUnitSize - 1) / kMSysUnitSize);
}

std::string MSysDevice(int index) { return "/dev/mtd" + std::to_string(index); }

std::string MSysWriteCommand(std::string_view source, int index, int64_t units) {
  std::string command = "/bin/dd if=\"";
  command.append(source).append("\" of=\"").append(MSysDevice(index)).append("\" bs=16384");
  // A negative units leaves count off, so dd copies all of the source. The count is in 16384-byte
  // blocks.
  if (units >= 0) command += " count=" + std::to_string(units);
  return command;
}

std::string MSysRestoreCommand(std::string_view source, int index, uint32_t data_length) {
  // The count goes onto a command built without one. iflag=count_bytes makes dd stop at exactly
  // the data length rather than at a whole block.
  return MSysWriteCommand(source, index) + " count=" + std::to_string(data_length) +
         " iflag=count_bytes";
}

std::string MSysBackupSource(const RunState& state, const FISENTRY& entry) {
  // Both pieces are escaped for use inside double quotes, because the dd commands wrap the source
  // in double quotes.
  return ShellQuote(state.szUpdateDir, ShellPlace::kDoubleQuoted) + "/" + kBackupDirName + "/mtd_" +
         ShellQuote(FisName(entry).text, ShellPlace::kDoubleQuoted);
}

std::string MSysTableNote(const FISENTRY* pEntries) {
  std::string note;
  for (int i = 0; i < kMSysPartitions; ++i) {
    // The lines come in index order, which is the only order MSysReadTableNote accepts.
    note += "mtd" + std::to_string(i) + "=" + std::to_string(pEntries[i].ulSize) + " " +
            std::to_string(pEntries[i].ulDataLength) + "\n";
  }
  return note;
}

namespace {

// A decimal u32 at the start of `text`, which then begins after it.
bool ReadNumber(std::string_view* text, uint32_t* value) {
  // from_chars takes no sign and no leading blank, and it reports values beyond 32 bits as out of
  // range. So "-1", "4294967296" and a doubled blank all fail here.
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *value);
  if (error != std::errc() || end == text->data()) return false;
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  return true;
}

bool Skip(std::string_view* text, std::string_view expected) {
  if (!text->starts_with(expected)) return false;
  text->remove_prefix(expected.size());
  return true;
}

}  // namespace

bool MSysReadTableNote(const PatchPlan& plan, std::string_view note, FISENTRY* pEntries) {
  uint32_t pairs[2 * kMSysPartitions] = {};
  for (size_t i = 0; i < kMSysPartitions; ++i) {
    // Each line must carry its own index, so a missing, extra or reordered line fails on the mtd
    // prefix.
    if (!Skip(&note, "mtd" + std::to_string(i) + "=") || !ReadNumber(&note, &pairs[2 * i]) ||
        !Skip(&note, " ") || !ReadNumber(&note, &pairs[2 * i + 1]) || !Skip(&note, "\n")) {
      return false;
    }
  }
  // Text after the last expected line, such as an mtd8 line, refuses the whole note.
  if (!note.empty()) return false;
  MSysFillRecords(plan, pairs, pEntries);
  return true;
}

void MSysFillRecords(const PatchPlan& plan, const uint32_t* pPairs, FISENTRY* pEntries) {
  uint32_t base = 0;
  for (size_t i = 0; i < kMSysPartitions; ++i) {
    FISENTRY& entry = pEntries[i];
    std::memset(&entry, 0, sizeof entry);
    // A row without a name leaves the record's name empty, since the entry was zeroed just before.
    const char* name = plan.rows[i].szPartName != nullptr ? plan.rows[i].szPartName : "";
    std::memcpy(entry.szName, name, strnlen(name, sizeof entry.szName));
    entry.ulFlashBase = base;
    entry.ulSize = pPairs[2 * i];
    entry.ulDataLength = pPairs[2 * i + 1];
    base += entry.ulSize;
  }
}
