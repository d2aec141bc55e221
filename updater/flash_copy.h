// Copying an image into a partition and reading it back for comparison, and
// the progress of that work: bytes done out of a total, reported as P:60 to
// P:100.
#ifndef VALT_UPDATER_FLASH_COPY_H_
#define VALT_UPDATER_FLASH_COPY_H_

#include <cstdint>
#include <memory>

// No limit: the whole source file is copied or compared.
inline constexpr uint64_t kWholeFile = UINT64_MAX;

// A source held open for a partition's write and every comparison after it,
// read from its start each time, named in the log by its path. An image
// (exact) must hold exactly cbLength bytes, its length at its check: fewer
// or more fail the copy and every comparison, logged. Any other source gives
// its first cbLength bytes (kWholeFile: all), and one that ends sooner is
// only logged.
struct HeldSource {
  const char* szPath;
  int fd;
  uint64_t cbLength;
  bool fExact;
};

// The progress of one patch's writes. The total is twice the bytes to write
// (once written, once read back); every change is reported at once.
class WriteProgress {
 public:
  explicit WriteProgress(uint64_t cbTotal = 0) : total_(cbTotal) {}
  // Sets the bytes done so far.
  void SetDone(uint64_t cbDone);
  // Counts cb more bytes as done.
  void Add(uint64_t cb);

 private:
  void Report() const;

  uint64_t total_;
  uint64_t done_ = 0;
};

// Copies the image into the device, or compares the device's bytes with it,
// cbChunk bytes at a time, each chunk counted as progress: 0 or -1, with the
// fault logged. A source shorter or longer than cbExpected is only logged.
int UPDTCopyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                 int cbChunk);
int UPDTVerifyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                   int cbChunk);

// UPDTCopyFile and UPDTVerifyFile that stop after cbLimit bytes of the
// source, for sources larger than what the partition is to hold (a backup
// copy of a whole partition that is written into a smaller window), and
// count their chunks in *pProgress.
int UPDTCopyToDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit, WriteProgress* pProgress);
int UPDTVerifyDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit, WriteProgress* pProgress);

// UPDTCopyToDevice and UPDTVerifyDevice from a held source: 0 or -1, logged
// under the same names. Without pProgress no progress is reported.
int UPDTCopyHeldToDevice(const HeldSource& source, const char* szDevice, int cbChunk,
                         WriteProgress* pProgress);
int UPDTVerifyHeldOnDevice(const HeldSource& source, const char* szDevice, int cbChunk,
                           WriteProgress* pProgress);

// Compares the device's first bytes with the file (at most cbLimit bytes of
// it), as UPDTVerifyFile does but without progress: 0 when they are equal;
// -1 with UPDTVerifyFile's open, read or compare message logged under
// szFunction.
int UPDTCompareWithDevice(const char* szFunction, const char* szSrc, const char* szDevice,
                          uint64_t cbLimit);

class ComparisonChunks;

// Comparisons of the device's first bytes with files, one after another, as
// UPDTCompareWithDevice makes each, through the same two chunk buffers (made
// at the first comparison): a pass over many partitions touches their pages
// once.
class DeviceComparer {
 public:
  DeviceComparer();
  ~DeviceComparer();
  DeviceComparer(const DeviceComparer&) = delete;
  DeviceComparer& operator=(const DeviceComparer&) = delete;

  int Compare(const char* szFunction, const char* szSrc, const char* szDevice, uint64_t cbLimit);
  // The same for a held source, logged under szFunction.
  int Compare(const char* szFunction, const HeldSource& source, const char* szDevice);

 private:
  std::unique_ptr<ComparisonChunks> chunks_;
};

// The percentage for the bytes done: 60 + done * 40 / total, or 60 while the
// total is 0 (every marked image empty).
int UPDTWritePercent(uint64_t cbDone, uint64_t cbTotal);

#endif  // VALT_UPDATER_FLASH_COPY_H_
