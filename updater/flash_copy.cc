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
    const int error = source.failure == valt::RegularFile::Failure::kOpen   ? source.open_errno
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

void LogLength(const char* function, const char* source, uint64_t done, uint64_t expected) {
  UPDTSysLog("%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", kUnit,
             __LINE__, function, source, static_cast<unsigned long long>(done),
             static_cast<unsigned long long>(expected), errno, std::strerror(errno));
}

// The end of the source: a length that differs from the expected one is only
// logged, the bytes the file has count as done.
void LogLengthAtEnd(const char* function, const char* source, uint64_t done, uint64_t expected) {
  if (done != expected) LogLength(function, source, done, expected);
}

void LogReadError(const char* function, const char* path) {
  UPDTSysLog("%s:%d(%s) read file [%s] error: (%d) %s.", kUnit, __LINE__, function, path, errno,
             std::strerror(errno));
}

// Whether an image still holds the length it was checked with, asked before
// and after each pass over it: a file cut or grown in place since its check
// is not the image that was checked. Any other source passes.
bool HoldsItsLength(const char* function, const HeldSource& source) {
  if (!source.fExact) return true;
  struct stat st;
  if (::fstat(source.fd, &st) != 0) {
    LogReadError(function, source.szPath);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) == source.cbLength) return true;
  errno = 0;
  LogLength(function, source.szPath, static_cast<uint64_t>(st.st_size), source.cbLength);
  return false;
}

// Every pass reads the source from its start: the copy and the comparisons
// after it see the same bytes of the one open file.
bool Rewind(const char* function, const HeldSource& source) {
  if (::lseek(source.fd, 0, SEEK_SET) == 0) return true;
  LogReadError(function, source.szPath);
  return false;
}

// The source's next chunk, at most `want` bytes: a short count only at its
// end. An image that ends before its length fails (logged, -1); any other
// source just ends.
ssize_t ReadSource(const char* function, const HeldSource& source, char* chunk, size_t want,
                   uint64_t done) {
  errno = 0;
  const ssize_t got = want == 0 ? 0 : valt::ReadFull(source.fd, chunk, want);
  if (got < 0) {
    LogReadError(function, source.szPath);
    return -1;
  }
  if (source.fExact && static_cast<size_t>(got) < want) {
    LogLength(function, source.szPath, done + static_cast<uint64_t>(got), source.cbLength);
    return -1;
  }
  return got;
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

// Reads the source chunk by chunk, up to its length, and the device's bytes
// beside it: 0 when every chunk matched. With an expected length (the
// verification of a write) every chunk counts in *progress, when given, and
// a length that differs from it is logged at the end.
int CompareChunks(const char* function, const HeldSource& source, const char* device_path,
                  ComparisonChunks& chunks, const uint64_t* expected_length,
                  WriteProgress* progress) {
  if (!HoldsItsLength(function, source) || !Rewind(function, source)) return -1;
  const valt::UniqueFd device = OpenOrLog(function, device_path, O_RDONLY);
  if (!device) return -1;
  if (!chunks.Ready(function)) return -1;
  char* const expected = chunks.expected();
  char* const actual = chunks.actual();
  const int chunk_size = chunks.size();

  uint64_t compared = 0;
  for (;;) {
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(chunk_size), source.cbLength - compared));
    const ssize_t got = ReadSource(function, source, expected, want, compared);
    if (got < 0) return -1;
    if (got == 0) {
      if (expected_length != nullptr) {
        LogLengthAtEnd(function, source.szPath, compared, *expected_length);
      }
      return HoldsItsLength(function, source) ? 0 : -1;
    }
    if (valt::ReadFull(device.get(), actual, static_cast<size_t>(got)) != got) {
      LogReadError(function, device_path);
      return -1;
    }
    if (std::memcmp(expected, actual, static_cast<size_t>(got)) != 0) {
      UPDTSysLog("%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX", kUnit, __LINE__,
                 function, source.szPath, device_path, static_cast<unsigned long long>(compared));
      return -1;
    }
    compared += static_cast<uint64_t>(got);
    if (expected_length != nullptr && progress != nullptr)
      progress->Add(static_cast<uint64_t>(got));
  }
}

// Copies the source into the device chunk by chunk, up to its length, each
// chunk counted in *progress when given; a length that differs from
// `expected` is logged at the end.
int CopyChunks(const char* function, const HeldSource& source, const char* device_path,
               uint64_t expected, int chunk_size, WriteProgress* progress) {
  if (!HoldsItsLength(function, source) || !Rewind(function, source)) return -1;
  const valt::UniqueFd device = OpenOrLog(function, device_path, O_WRONLY);
  if (!device) return -1;
  const ChunkBuffer chunk = AllocateOrLog(function, chunk_size);
  if (!chunk) return -1;

  uint64_t copied = 0;
  for (;;) {
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(chunk_size), source.cbLength - copied));
    const ssize_t got = ReadSource(function, source, chunk.get(), want, copied);
    if (got < 0) return -1;
    if (got == 0) {
      LogLengthAtEnd(function, source.szPath, copied, expected);
      return HoldsItsLength(function, source) ? 0 : -1;
    }
    const ssize_t written =
        valt::RetryOnEintr([&] { return ::write(device.get(), chunk.get(), got); });
    if (written != got) {
      UPDTSysLog("%s:%d(%s) write file [%s] error: (%d) %s.", kUnit, __LINE__, function,
                 device_path, errno, std::strerror(errno));
      return -1;
    }
    copied += static_cast<uint64_t>(got);
    if (progress != nullptr) progress->Add(static_cast<uint64_t>(got));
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

// Logs as UPDTCopyFile and UPDTVerifyFile, the names the system's log lines
// give these loops.
constexpr char kCopyFunction[] = "UPDTCopyFile";
constexpr char kVerifyFunction[] = "UPDTVerifyFile";

int UPDTCopyToDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit, WriteProgress* pProgress) {
  if (szSrc == nullptr || szDevice == nullptr || cbExpected == 0 || cbChunk <= 0) return -1;
  const valt::UniqueFd source = OpenSourceOrLog(kCopyFunction, szSrc);
  if (!source) return -1;
  return CopyChunks(kCopyFunction, {szSrc, source.get(), cbLimit, false}, szDevice, cbExpected,
                    cbChunk, pProgress);
}

int UPDTVerifyDevice(const char* szSrc, const char* szDevice, uint64_t cbExpected, int cbChunk,
                     uint64_t cbLimit, WriteProgress* pProgress) {
  if (szSrc == nullptr || szDevice == nullptr || cbExpected == 0 || cbChunk <= 0) return -1;
  const valt::UniqueFd source = OpenSourceOrLog(kVerifyFunction, szSrc);
  if (!source) return -1;
  ComparisonChunks chunks(cbChunk);
  return CompareChunks(kVerifyFunction, {szSrc, source.get(), cbLimit, false}, szDevice, chunks,
                       &cbExpected, pProgress);
}

int UPDTCopyHeldToDevice(const HeldSource& source, const char* szDevice, int cbChunk,
                         WriteProgress* pProgress) {
  if (source.szPath == nullptr || szDevice == nullptr || source.cbLength == 0 || cbChunk <= 0) {
    return -1;
  }
  return CopyChunks(kCopyFunction, source, szDevice, source.cbLength, cbChunk, pProgress);
}

int UPDTVerifyHeldOnDevice(const HeldSource& source, const char* szDevice, int cbChunk,
                           WriteProgress* pProgress) {
  if (source.szPath == nullptr || szDevice == nullptr || source.cbLength == 0 || cbChunk <= 0) {
    return -1;
  }
  ComparisonChunks chunks(cbChunk);
  return CompareChunks(kVerifyFunction, source, szDevice, chunks, &source.cbLength, pProgress);
}

// Every written partition and whole backup copies are compared here: each
// request to the flash costs a round trip through its driver, so chunks of
// 1 MiB make a few large reads of the many small ones.
DeviceComparer::DeviceComparer() : chunks_(std::make_unique<ComparisonChunks>(1 << 20)) {}

DeviceComparer::~DeviceComparer() = default;

int DeviceComparer::Compare(const char* szFunction, const char* szSrc, const char* szDevice,
                            uint64_t cbLimit) {
  const valt::UniqueFd source = OpenSourceOrLog(szFunction, szSrc);
  if (!source) return -1;
  return Compare(szFunction, {szSrc, source.get(), cbLimit, false}, szDevice);
}

int DeviceComparer::Compare(const char* szFunction, const HeldSource& source,
                            const char* szDevice) {
  return CompareChunks(szFunction, source, szDevice, *chunks_, nullptr, nullptr);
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
