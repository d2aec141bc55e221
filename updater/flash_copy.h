// Copying an image into a partition and reading it back for comparison, and
// the progress of that work: bytes done out of a total, reported as P:60 to
// P:100. The counters live for the whole run.
#ifndef VALT_UPDATER_FLASH_COPY_H_
#define VALT_UPDATER_FLASH_COPY_H_

#include <cstdint>

// No limit: the whole source file is copied or compared.
inline constexpr uint64_t kWholeFile = UINT64_MAX;

// Copies the image into the device, or compares the device's bytes with it,
// cbChunk bytes at a time, each chunk counted as progress: 0 or -1, with the
// fault logged. A source shorter or longer than cbExpected is only logged.
int UPDTCopyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                 int cbChunk);
int UPDTVerifyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                   int cbChunk);

// UPDTCopyFile and UPDTVerifyFile that stop after cbLimit bytes of the
// source, for sources larger than what the partition is to hold (a backup
// copy of a whole partition that is written into a smaller window).
int UPDTCopyToDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit);
int UPDTVerifyDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit);

// Compares the device's first bytes with the file (at most cbLimit bytes of
// it), as UPDTVerifyFile does but without progress: 0 when they are equal;
// -1 with UPDTVerifyFile's open, read or compare message logged under
// szFunction.
int UPDTCompareWithDevice(const char* szFunction, const char* szSrc, const char* szDevice,
                          uint64_t cbLimit);

// Sets the total (twice the bytes to write: once written, once read back).
void UPDTSetWriteTotal(uint64_t cbTotal);
// Sets the bytes done so far and reports the progress.
void UPDTSetWriteDone(uint64_t cbDone);
// The percentage for the bytes done: 60 + done * 40 / total, or 60 while the
// total is 0 (every marked image empty).
int UPDTWritePercent(uint64_t cbDone, uint64_t cbTotal);

#endif  // VALT_UPDATER_FLASH_COPY_H_
