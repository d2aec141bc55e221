// Copying an image into a partition's device and reading it back for
// comparison, chunk by chunk, with the progress of both by bytes.
#include "flash_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "base/fd.h"
#include "base/io.h"
#include "base/open_regular.h"
#include "report.h"

namespace {

constexpr char kUnit[] = "updater";

valt::UniqueFd OpenOrLog(const char* function, const char* path, int flags) {
  valt::UniqueFd fd(valt::RetryOnEintr([&] { return ::open(path, flags | O_CLOEXEC); }));
  if (!fd) {
    UPDTSysLog("%s:%d(%s) open [%s] error: (%d) %s.", kUnit, __LINE__, function, path, errno,
               std::strerror(errno));
  }
  return fd;
}

// An image or backup copy to read: a regular file, opened without following
// a link or waiting on a FIFO, so that nothing put in its place after it was
// checked is written into a partition.
valt::UniqueFd OpenSourceOrLog(const char* function, const char* path) {
  valt::RegularFile source = valt::OpenRegular(path, O_RDONLY | O_NOFOLLOW);
  if (!source.fd) {
    const int error = source.failure == valt::RegularFile::Failure::kOpen ? source.open_errno
                      : source.failure == valt::RegularFile::Failure::kStat ? errno
                                                                            : EINVAL;
    UPDTSysLog("%s:%d(%s) open [%s] error: (%d) %s.", kUnit, __LINE__, function, path, error,
               std::strerror(error));
  }
  return std::move(source.fd);
}

// Chunk buffers start on a page: the flash's driver is handed a read or
// write in one request only when its buffer does not straddle more pages
// than the bytes need.
constexpr std::align_val_t kPageAlignment{4096};

struct AlignedDelete {
  void operator()(char* bytes) const { ::operator delete[](bytes, kPageAlignment); }
};
using ChunkBuffer = std::unique_ptr<char[], AlignedDelete>;

ChunkBuffer AllocateOrLog(const char* function, int size) {
  ChunkBuffer buffer(static_cast<char*>(
      ::operator new[](static_cast<size_t>(size), kPageAlignment, std::nothrow)));
  if (!buffer) {
    const int error = ENOMEM;
    UPDTSysLog("%s:%d(%s) malloc [%d] fail: (%d) %s.", kUnit, __LINE__, function, size, error,
               std::strerror(error));
  }
  return buffer;
}

// The end of the source: a length that differs from the expected one is only
// logged, the bytes the file has count as done.
void LogLengthAtEnd(const char* function, const char* source, uint64_t done, uint64_t expected) {
  if (done == expected) return;
  UPDTSysLog("%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", kUnit,
             __LINE__, function, source, static_cast<unsigned long long>(done),
             static_cast<unsigned long long>(expected), errno, std::strerror(errno));
}

void LogReadError(const char* function, const char* path) {
  UPDTSysLog("%s:%d(%s) read file [%s] error: (%d) %s.", kUnit, __LINE__, function, path, errno,
             std::strerror(errno));
}

}  // namespace

// The two buffers of a comparison, the file's chunk and the device's, made
// at the first comparison that needs them and kept for the next: a buffer's
// pages cost a fault each when first touched.
class ComparisonChunks {
 public:
  explicit ComparisonChunks(int size) : size_(size) {}

  int size() const { return size_; }
  char* expected() const { return expected_.get(); }
  char* actual() const { return actual_.get(); }

  // False, logged under function, when a buffer cannot be made.
  bool Ready(const char* function) {
    if (!expected_) expected_ = AllocateOrLog(function, size_);
    if (!expected_) return false;
    if (!actual_) actual_ = AllocateOrLog(function, size_);
    return static_cast<bool>(actual_);
  }

 private:
  const int size_;
  ChunkBuffer expected_;
  ChunkBuffer actual_;
};

namespace {

// Reads the source chunk by chunk, up to `limit` bytes, and the device's
// bytes beside it: 0 when every chunk matched. With an expected length (the
// verification of a write) every chunk counts in *progress and a length that
// differs from it is logged at the end.
int CompareChunks(const char* function, const char* src, const char* device_path,
                  ComparisonChunks& chunks, uint64_t limit, const uint64_t* expected_length,
                  WriteProgress* progress) {
  const valt::UniqueFd source = OpenSourceOrLog(function, src);
  if (!source) return -1;
  const valt::UniqueFd device = OpenOrLog(function, device_path, O_RDONLY);
  if (!device) return -1;
  if (!chunks.Ready(function)) return -1;
  char* const expected = chunks.expected();
  char* const actual = chunks.actual();
  const int chunk_size = chunks.size();

  uint64_t compared = 0;
  for (;;) {
    errno = 0;
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(chunk_size), limit - compared));
    const ssize_t got = want == 0 ? 0 : valt::ReadFull(source.get(), expected, want);
    if (got == 0) {
      if (expected_length != nullptr) LogLengthAtEnd(function, src, compared, *expected_length);
      return 0;
    }
    if (got < 0) {
      LogReadError(function, src);
      return -1;
    }
    if (valt::ReadFull(device.get(), actual, static_cast<size_t>(got)) != got) {
      LogReadError(function, device_path);
      return -1;
    }
    if (std::memcmp(expected, actual, static_cast<size_t>(got)) != 0) {
      UPDTSysLog("%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX", kUnit, __LINE__,
                 function, src, device_path, static_cast<unsigned long long>(compared));
      return -1;
    }
    compared += static_cast<uint64_t>(got);
    if (expected_length != nullptr) progress->Add(static_cast<uint64_t>(got));
  }
}

}  // namespace

int UPDTWritePercent(uint64_t cbDone, uint64_t cbTotal) {
  if (cbTotal == 0) return 60;
  return static_cast<int>(60 + (cbDone * 40) / cbTotal);
}

void WriteProgress::SetDone(uint64_t cbDone) {
  done_ = cbDone;
  Report();
}

void WriteProgress::Add(uint64_t cb) {
  done_ += cb;
  Report();
}

void WriteProgress::Report() const { UPDTSetProgress('P', UPDTWritePercent(done_, total_)); }

int UPDTCopyToDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit, WriteProgress* pProgress) {
  // Logs as UPDTCopyFile, the name the system's log lines give this copy loop.
  const char* const function = "UPDTCopyFile";
  if (szSrc == nullptr || szDevice == nullptr || cbExpected == 0 || cbChunk <= 0) return -1;
  const valt::UniqueFd source = OpenSourceOrLog(function, szSrc);
  if (!source) return -1;
  const valt::UniqueFd device = OpenOrLog(function, szDevice, O_WRONLY);
  if (!device) return -1;
  const ChunkBuffer chunk = AllocateOrLog(function, cbChunk);
  if (!chunk) return -1;

  uint64_t copied = 0;
  for (;;) {
    errno = 0;
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(cbChunk), cbLimit - copied));
    const ssize_t got = want == 0 ? 0 : valt::ReadFull(source.get(), chunk.get(), want);
    if (got == 0) {
      LogLengthAtEnd(function, szSrc, copied, cbExpected);
      return 0;
    }
    if (got < 0) {
      LogReadError(function, szSrc);
      return -1;
    }
    const ssize_t written =
        valt::RetryOnEintr([&] { return ::write(device.get(), chunk.get(), got); });
    if (written != got) {
      UPDTSysLog("%s:%d(%s) write file [%s] error: (%d) %s.", kUnit, __LINE__, function, szDevice,
                 errno, std::strerror(errno));
      return -1;
    }
    copied += static_cast<uint64_t>(got);
    pProgress->Add(static_cast<uint64_t>(got));
  }
}

int UPDTVerifyDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit, WriteProgress* pProgress) {
  if (szSrc == nullptr || szDevice == nullptr || cbExpected == 0 || cbChunk <= 0) return -1;
  ComparisonChunks chunks(cbChunk);
  return CompareChunks("UPDTVerifyFile", szSrc, szDevice, chunks, cbLimit, &cbExpected, pProgress);
}

// Every written partition and whole backup copies are compared here: each
// request to the flash costs a round trip through its driver, so chunks of
// 1 MiB make a few large reads of the many small ones.
DeviceComparer::DeviceComparer() : chunks_(std::make_unique<ComparisonChunks>(1 << 20)) {}

DeviceComparer::~DeviceComparer() = default;

int DeviceComparer::Compare(const char* szFunction, const char* szSrc, const char* szDevice,
                            uint64_t cbLimit) {
  return CompareChunks(szFunction, szSrc, szDevice, *chunks_, cbLimit, nullptr, nullptr);
}

int UPDTCompareWithDevice(const char* szFunction, const char* szSrc, const char* szDevice,
                          uint64_t cbLimit) {
  return DeviceComparer().Compare(szFunction, szSrc, szDevice, cbLimit);
}

// Alone, without a patch's total: every chunk reports P:60.
int UPDTCopyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                 int cbChunk) {
  WriteProgress progress;
  return UPDTCopyToDevice(szSrc, szDevice, cbExpected, cbChunk, kWholeFile, &progress);
}

int UPDTVerifyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                   int cbChunk) {
  WriteProgress progress;
  return UPDTVerifyDevice(szSrc, szDevice, cbExpected, cbChunk, kWholeFile, &progress);
}
