// The flash state file and the FIS directory: a state that parses is written
// back to a text that parses to the same state; any directory image decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devsim/flash/fis_directory.h"
#include "devsim/flash/flash_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  devsim::DecodeFisDirectory(data, size);
  devsim::FlashState state;
  std::string error;
  if (!devsim::ParseFlashState(text, "fuzz", &state, &error)) {
    if (error.rfind("fuzz", 0) != 0) std::abort();
    return 0;
  }
  const std::string written = devsim::FormatFlashState(state);
  devsim::FlashState again;
  if (!devsim::ParseFlashState(written, "again", &again, &error) ||
      devsim::FormatFlashState(again) != written) {
    std::abort();
  }
  return 0;
}
