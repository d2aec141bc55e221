// The package's images: each one the updater writes must be a regular file
// inside the package directory (no link followed, no device, FIFO or
// directory), not empty, and still of the size the plan took when the flash
// is about to be touched. A package that fails is refused before any
// partition is unlocked, whatever the road. The images to be written are
// opened once, at that last check, and written and read back from those
// descriptors: whatever is put at an image's name afterwards is never
// written.
#ifndef VALT_UPDATER_PACKAGE_IMAGES_H_
#define VALT_UPDATER_PACKAGE_IMAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/fd.h"
#include "flash_copy.h"
#include "run_state.h"

// A planned image held open from its check to its last comparison.
struct HeldImage {
  std::string path;     // as the log names it
  valt::UniqueFd fd;    // not open: the package holds no image for the row
  uint64_t length = 0;  // the plan's data length, the file's size at the check

  // The image as a write reads it: exactly its checked length.
  HeldSource Source() const { return {path.c_str(), fd.get(), length, true}; }
};

// Before the plan: every image of the board's table that the package
// directory holds under its name is a regular file that is not empty. 0, or
// -1 with the first image that is not logged under szFunction.
int UPDTCheckPackageImages(const RunState& state, const char* szFunction);
// Before the flash is touched: the same for every row the plan marks whose
// image the package holds, each also of the plan's data length.
int UPDTCheckPlannedImages(const RunState& state, const char* szFunction);
// UPDTCheckPlannedImages that opens each image once, without following a
// link or waiting on a FIFO, checks it on that descriptor and keeps it open:
// one entry per row of the plan in *pImages, open for each marked row whose
// image the package holds.
int UPDTHoldPlannedImages(const RunState& state, const char* szFunction,
                          std::vector<HeldImage>* pImages);

#endif  // VALT_UPDATER_PACKAGE_IMAGES_H_
