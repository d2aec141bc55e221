/*
 * Converts flash.conf between text and FlashState and checks a state as a whole. ParseFlashState
 * starts from a default FlashState and takes the records ForEachRecord hands it, filling fields by
 * key. It then requires a kind line and runs CheckFlashState, so every state it returns has passed
 * the whole-state checks. FormatFlashState writes the fields back in a fixed order, with the mtd
 * lines in index order, the only order the parser accepts. FisDirectoryPartition is shared by the
 * check and by callers that need the directory's window.
 */
#include "devsim/flash/flash_state.h"

#include "devsim/flash/fields.h"
#include "devsim/flash/fis_directory.h"

namespace devsim {
namespace {

// Puts the field's name and the quoted text into the message when ParseNumber refuses the text;
// max is the field's ceiling, 0xFFFFFFFF for addresses and kMaxFlashSize for sizes in the calls
// below.
bool ParseField(const std::string& text, uint64_t max, const char* what, uint64_t* value,
                std::string* error) {
  if (ParseNumber(text, max, value)) return true;
  *error = std::string("bad ") + what + " \"" + text + "\"";
  return false;
}

bool WindowInside(const FlashState& state, uint64_t base, uint64_t size) {
  // Written with subtractions so that no base plus size can wrap. Example: flash
  // 0xfff00000+0x80000 holds 0xfff70000+0x10000 (offset 0x70000 <= 0x80000-0x10000) but not
  // 0xfff70000+0x20000 (0x70000 > 0x60000).
  return base >= state.base && size <= state.size && base - state.base <= state.size - size;
}

}  // namespace

int FisDirectoryPartition(const FlashState& state) {
  // Linear scan; if two partitions share the name, the first index wins.
  for (size_t i = 0; i < state.partitions.size(); ++i) {
    if (SameName(state.partitions[i].name, kFisDirectoryName)) return static_cast<int>(i);
  }
  return -1;
}

bool CheckFlashState(const FlashState& state, std::string* error) {
  if (state.size == 0 || state.size > kMaxFlashSize) {
    *error = "flash size must be 1 to " + Hex(kMaxFlashSize) + " bytes";
    return false;
  }
  // After parsing, base is at most 0xFFFFFFFF and size at most 256 MiB, so the sum cannot wrap in
  // 64 bits; the flash may end exactly at 1<<32, as 0xfff00000 plus 0x100000 does.
  if (state.base + state.size > kAddressSpace) {
    *error = "flash ends beyond 0xffffffff";
    return false;
  }
  // The zero test comes first so the modulo below never divides by zero.
  if (state.erase_block == 0 || state.size % state.erase_block != 0 ||
      state.base % state.erase_block != 0) {
    *error = "erase block size must divide the flash size and address";
    return false;
  }
  if (state.kind == FlashConfig::Kind::kMsys) {
    // formatted_units defaults to 967, so an msys file without a units line still passes; a units
    // line of 0 does not.
    if (state.base != 0 || state.erase_block != kMsysUnitSize ||
        state.size != uint64_t{kMsysUnits} * kMsysUnitSize ||
        state.partitions.size() != kMaxPartitions || state.formatted_units == 0 ||
        state.formatted_units > kMsysUnits) {
      *error = "an M-Systems flash has base 0, 967 units of 16384 bytes and 8 partitions";
      return false;
    }
  } else if (state.partitions.empty() || FisDirectoryPartition(state) < 0) {
    *error = "no \"FIS Directory\" partition";
    return false;
  }
  // Each window must lie inside the flash and on erase block boundaries; windows are not compared
  // with one another.
  for (size_t i = 0; i < state.partitions.size(); ++i) {
    const PartitionWindow& p = state.partitions[i];
    if (!WindowInside(state, p.base, p.size) || p.base % state.erase_block != 0 ||
        p.size % state.erase_block != 0) {
      *error = "mtd" + std::to_string(i) + ": window " + Hex(p.base) + "+" + Hex(p.size) +
               " is not whole erase blocks inside the flash";
      return false;
    }
  }
  // Locked ranges hold flash addresses, not partition offsets, and get the same checks as windows.
  for (const auto& [address, length] : state.locked) {
    if (!WindowInside(state, address, length) || address % state.erase_block != 0 ||
        length % state.erase_block != 0) {
      *error = "locked range " + Hex(address) + "+" + Hex(length) +
               " is not whole erase blocks inside the flash";
      return false;
    }
  }
  return true;
}

bool ParseFlashState(std::string_view text, const std::string& origin, FlashState* state,
                     std::string* error) {
  *state = FlashState();
  bool have_kind = false;
  const bool parsed = ForEachRecord(
      text, origin, error, [&](int, const std::vector<std::string>& f, std::string* message) {
        const std::string& key = f[0];
        // n counts the key as well, so arity(3) for "locked" reports that it takes 2 values.
        auto arity = [&](size_t n) {
          if (f.size() == n) return true;
          *message = "\"" + key + "\" takes " + std::to_string(n - 1) + " values";
          return false;
        };
        if (key == "kind") {
          if (!arity(2)) return false;
          // A repeated kind, base, size, erase or units line overwrites the earlier value; locked
          // lines accumulate.
          if (f[1] == "fis") {
            state->kind = FlashConfig::Kind::kFis;
          } else if (f[1] == "msys") {
            state->kind = FlashConfig::Kind::kMsys;
          } else {
            *message = "kind must be fis or msys";
            return false;
          }
          have_kind = true;
          return true;
        }
        if (key == "base")
          return arity(2) && ParseField(f[1], 0xFFFFFFFF, "base", &state->base, message);
        if (key == "size")
          return arity(2) && ParseField(f[1], kMaxFlashSize, "size", &state->size, message);
        if (key == "erase") {
          return arity(2) && ParseField(f[1], kMaxFlashSize, "erase", &state->erase_block, message);
        }
        if (key == "units") {
          // Accepted on fis as well, where nothing checks it and FormatFlashState leaves it out.
          return arity(2) &&
                 ParseField(f[1], kMsysUnits, "units", &state->formatted_units, message);
        }
        if (key == "locked") {
          uint64_t address, length;
          if (!arity(3) || !ParseField(f[1], 0xFFFFFFFF, "address", &address, message) ||
              !ParseField(f[2], kMaxFlashSize, "length", &length, message)) {
            return false;
          }
          state->locked.emplace_back(address, length);
          return true;
        }
        // The key must name the next index, so partitions run mtd0, mtd1, ... without gaps: after
        // mtd0 and mtd1 a "mtd3" line, a second "mtd0" or a ninth partition falls through to the
        // unknown-line error.
        if (key == "mtd" + std::to_string(state->partitions.size()) &&
            state->partitions.size() < kMaxPartitions) {
          PartitionWindow p;
          // The fields are name, flash base, size and data length; the numbers are checked before
          // the name.
          if (!arity(5) || !ParseField(f[2], 0xFFFFFFFF, "partition base", &p.base, message) ||
              !ParseField(f[3], kMaxFlashSize, "partition size", &p.size, message) ||
              !ParseField(f[4], 0xFFFFFFFF, "data length", &p.data_length, message)) {
            return false;
          }
          // A name with a control character is refused whatever the numbers held.
          if (!IsPrintable(f[1])) {
            *message = "partition name holds a control character";
            return false;
          }
          p.name = f[1];
          state->partitions.push_back(std::move(p));
          return true;
        }
        *message = "unknown line \"" + key + "\" (partitions are mtd0 to mtd7, in order)";
        return false;
      });
  // Errors from ForEachRecord already carry their origin and line; only the whole-file errors
  // below are prefixed with the origin by hand.
  if (!parsed) return false;
  if (!have_kind) {
    *error = origin + ": no \"kind\" line";
    return false;
  }
  std::string message;
  if (!CheckFlashState(*state, &message)) {
    *error = origin + ": " + message;
    return false;
  }
  return true;
}

std::string FormatFlashState(const FlashState& state) {
  // Fields go out in a fixed order, so the same state always yields the same text.
  std::string text = "# devsim flash state; devsim rewrites this file\n";
  text += state.kind == FlashConfig::Kind::kMsys ? "kind msys\n" : "kind fis\n";
  text += "base " + Hex(state.base) + "\n";
  text += "size " + Hex(state.size) + "\n";
  text += "erase " + Hex(state.erase_block) + "\n";
  // Only msys writes units; a fis file read back gets the default count.
  if (state.kind == FlashConfig::Kind::kMsys) {
    text += "units " + std::to_string(state.formatted_units) + "\n";
  }
  for (size_t i = 0; i < state.partitions.size(); ++i) {
    const PartitionWindow& p = state.partitions[i];
    text += "mtd" + std::to_string(i) + " " + QuoteField(p.name) + " " + Hex(p.base) + " " +
            Hex(p.size) + " " + Hex(p.data_length) + "\n";
  }
  for (const auto& [address, length] : state.locked) {
    text += "locked " + Hex(address) + " " + Hex(length) + "\n";
  }
  return text;
}

}  // namespace devsim
