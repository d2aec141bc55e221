// The network unit on the device's eth0. Built once per link: the device's
// eth0 runs at VALT_DEVICE_SPEED Mb/s with the duplex VALT_LINK_DUPLEX (0
// half, 1 full) and MTU 1500.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/net.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "base/fd.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/little_memory.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::LockElsewhere;
using valt::test::LockHolder;
using valt::test::ReadFile;

constexpr char kValtinfo[] = "/etc/valtinfo.conf";
constexpr char kTooLong[] = "abcdefghijklmnopq";          // 17 characters
constexpr char kLongest[] = "abcdefghijklmnop";           // 16 characters
constexpr char kLongestKernelName[] = "abcdefghijklmno";  // 15: the most a kernel name has
constexpr bool kGigabit = VALT_DEVICE_SPEED == 1000;
// The unit names only 10, 100 and 1000 Mb/s; any other speed is -1.
constexpr int kReportedSpeed =
    VALT_DEVICE_SPEED == 10 || VALT_DEVICE_SPEED == 100 || kGigabit ? VALT_DEVICE_SPEED : -1;

void WriteValtinfo(const std::string& content) {
  ASSERT_NO_FATAL_FAILURE(valt::test::WriteDeviceFile(kValtinfo, content));
}

// VALTNetSetMTUValue on a link it can read, with the wait it owes: 5 seconds
// for the link to settle after an MTU was applied on a gigabit link, whether
// the interface took it or not; none on a slower link, where nothing is
// applied.
int SetMTUValueAndWait(const char* mtu, const char* name) {
  using std::chrono::seconds;
  const auto start = std::chrono::steady_clock::now();
  const int result = VALTNetSetMTUValue(mtu, name);
  const auto took = std::chrono::steady_clock::now() - start;
  if (kGigabit) {
    EXPECT_GE(took, seconds(5));
  } else {
    EXPECT_LT(took, seconds(2));
  }
  return result;
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    ASSERT_EQ(VLIBFileLockCheckDir(), 0);
    WriteValtinfo("unique=\"VB2000\"\n");
  }
  void TearDown() override {
    if (valt::test::InSimulatedDevice()) VALTNetSetMTUEth("1500", "eth0");
  }
};

// Tests that need the device's eth0 and its link.
class NetLinkTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(if_nametoindex("eth0"), 0u) << "devsim gives every device an eth0";
  }
};

using NetGetEthInfo = NetTest;
using NetGetEthInfoOfEth0 = NetLinkTest;

TEST_F(NetGetEthInfoOfEth0, ReportsTheLink) {
  VALTETHINFO info{0, 0, 0};
  EXPECT_EQ(VALTNetGetEthInfo(&info, "eth0"), 0);
  EXPECT_EQ(info.speed, kReportedSpeed);
  EXPECT_EQ(info.duplex, VALT_LINK_DUPLEX);
  EXPECT_EQ(info.mtu, 1500);
}

TEST_F(NetGetEthInfo, ADriverWithoutLinkSettingsKeepsTheCallersSpeedAndDuplex) {
  VALTETHINFO info{77, 78, 0};
  EXPECT_EQ(VALTNetGetEthInfo(&info, "lo"), 0);
  EXPECT_EQ(info.speed, 77);
  EXPECT_EQ(info.duplex, 78);
  EXPECT_EQ(info.mtu, 65536);
}

TEST_F(NetGetEthInfo, Failures) {
  struct Case {
    bool record;
    const char* name;
    int error;  // recorded code; 0: none
  };
  const Case cases[] = {
      {false, "eth0", ERR_BAD_PARAMETER},
      {true, nullptr, ERR_BAD_PARAMETER},
      {true, kTooLong, ERR_BAD_PARAMETER},
      {true, kLongest, 0},
      {true, "nosuch0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
    VALTETHINFO info{0, 0, 0};
    VLIBErrorSet(0);
    EXPECT_EQ(VALTNetGetEthInfo(c.record ? &info : nullptr, c.name), -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
  }
}

using NetGetMTUSetting = NetTest;
using NetGetMTUSettingOfEth0 = NetLinkTest;

TEST_F(NetGetMTUSettingOfEth0, ReadsTheInterface) { EXPECT_EQ(VALTNetGetMTUSetting("eth0"), 1500); }

TEST_F(NetGetMTUSetting, AnswersAndFailures) {
  struct Case {
    const char* name;
    int result;
    const char* message;  // null: none
  };
  const Case cases[] = {
      {"lo", 65536, nullptr},
      {"nosuch0", 0, nullptr},
      {kLongest, 0, nullptr},
      {nullptr, -1, "net_get_mtu_setting:{line} bad parameter"},
      {kTooLong, -1, "net_get_mtu_setting:{line} interface name is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
    DeviceSyslog log;
    VLIBErrorSet(0);
    EXPECT_EQ(VALTNetGetMTUSetting(c.name), c.result);
    EXPECT_EQ(VLIBErrorGet(), 0);
    if (c.message == nullptr) {
      EXPECT_THAT(log.Messages(), IsEmpty());
    } else {
      EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
    }
  }
}

// The loopback interface renamed to the first 15 characters of a name of 16,
// for one test: the kernel, which reads at most 15 characters of a name,
// would take the longer name for it.
class NetPrefixOfLongestName : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Rename("lo", kLongestKernelName));
  }
  void TearDown() override {
    if (if_nametoindex(kLongestKernelName) != 0) Rename(kLongestKernelName, "lo");
    NetTest::TearDown();
  }

 private:
  // An interface is renamed while it is down.
  static void Rename(const char* from, const char* to) {
    valt::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(sock) << std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, from, IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(sock.get(), SIOCGIFFLAGS, &request), 0) << std::strerror(errno);
    const short flags = request.ifr_flags;
    request.ifr_flags = static_cast<short>(flags & ~IFF_UP);
    ASSERT_EQ(ioctl(sock.get(), SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
    std::strncpy(request.ifr_newname, to, IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(sock.get(), SIOCSIFNAME, &request), 0) << std::strerror(errno);
    std::memset(request.ifr_name, 0, IFNAMSIZ);
    std::strncpy(request.ifr_name, to, IFNAMSIZ - 1);
    request.ifr_flags = flags;
    ASSERT_EQ(ioctl(sock.get(), SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
  }
};

// A name of 16 characters fills the request's whole name field and names no
// interface: the requests fail as for an interface that does not exist, and
// the interface that its first 15 characters name is neither read nor changed.
TEST_F(NetPrefixOfLongestName, IsNotTakenForTheInterfaceOfItsFirst15Characters) {
  ASSERT_EQ(VALTNetGetMTUSetting(kLongestKernelName), 65536);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTNetGetMTUSetting(kLongest), 0);
  VALTETHINFO info{77, 78, 0};
  EXPECT_EQ(VALTNetGetEthInfo(&info, kLongest), -1);
  EXPECT_EQ(VALTNetSetMTUEth("9000", kLongest), -1);
  EXPECT_EQ(VLIBErrorGet(), 0);
  EXPECT_EQ(VALTNetGetMTUSetting(kLongestKernelName), 65536);
}

using NetSetMTUEth = NetLinkTest;

TEST_F(NetSetMTUEth, ChangesTheInterface) {
  EXPECT_EQ(VALTNetSetMTUEth("9000", "eth0"), 0);
  EXPECT_EQ(VALTNetGetMTUSetting("eth0"), 9000);
  EXPECT_EQ(VALTNetSetMTUEth("1500", "eth0"), 0);
  EXPECT_EQ(VALTNetGetMTUSetting("eth0"), 1500);
}

TEST_F(NetSetMTUEth, Failures) {
  struct Case {
    const char* mtu;
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"abc", "eth0", 0},  // atoi gives 0, which the kernel refuses
      // Beyond the device's 32-bit long: the nearest end of its range, which
      // the kernel refuses, never the low 32 bits (9000).
      {"4294976296", "eth0", 0},
      {"-4294958296", "eth0", 0},
      {"9000", "nosuch0", 0},
      {nullptr, "eth0", ERR_BAD_PARAMETER},
      {"9000", nullptr, ERR_BAD_PARAMETER},
      {"9000", kTooLong, ERR_BAD_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mtu == nullptr ? "null" : c.mtu) + " " +
                 (c.name == nullptr ? "null" : c.name));
    VLIBErrorSet(0);
    EXPECT_EQ(VALTNetSetMTUEth(c.mtu, c.name), -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
  }
  EXPECT_EQ(VALTNetGetMTUSetting("eth0"), 1500);
}

using NetConfSetMTUValue = NetTest;

TEST_F(NetConfSetMTUValue, StoresTheWholeInterfaceNameAsTheKey) {
  struct Case {
    const char* name;
    const char* mtu;
    const char* after;
  };
  const Case cases[] = {
      {"eth0", "9000", "unique=\"VB2000\"\neth0_mtu=\"9000\"\n"},
      {"eth0", "1500", "unique=\"VB2000\"\neth0_mtu=\"1500\"\n"},
      // Longer than the 11 characters an "%s_mtu" key of 12 bytes would keep.
      {"vlan.1234567890", "1400",
       "unique=\"VB2000\"\neth0_mtu=\"1500\"\nvlan.1234567890_mtu=\"1400\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " / " << c.mtu);
    EXPECT_EQ(VALTNetConfSetMTUValue(c.mtu, c.name), 0);
    EXPECT_EQ(ReadFile(kValtinfo), c.after);
    EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_VALTINFO_EX), 0);
  }
}

TEST_F(NetConfSetMTUValue, RefusesNullArguments) {
  for (const auto& [mtu, name] :
       {std::pair<const char*, const char*>{nullptr, "eth0"}, {"1500", nullptr}}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTNetConfSetMTUValue(mtu, name), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(ReadFile(kValtinfo), "unique=\"VB2000\"\n");
}

TEST_F(NetConfSetMTUValue, AKeyTheMemoryCannotHoldIsRefused) {
  // A name longer than the child may still allocate: its key cannot be made,
  // and no exception leaves the C function. The name lies in shared memory,
  // which the child's data limit does not count.
  if (!valt::test::kNewThrowsWhenMemoryRunsOut) GTEST_SKIP() << "operator new cannot fail here";
  constexpr size_t kLength = size_t{80} << 20;
  void* block =
      mmap(nullptr, kLength + 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  char* name = static_cast<char*>(block);
  std::memset(name, 'e', kLength);
  name[kLength] = '\0';
  const int status = valt::test::WithLittleMemory([name] {
    VLIBErrorSet(0);
    const int result = VALTNetConfSetMTUValue("9000", name);
    return result == -1 && VLIBErrorGet() == ERR_OUT_OF_MEMORY ? 0 : 1;
  });
  munmap(block, kLength + 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(kValtinfo), "unique=\"VB2000\"\n");
}

TEST_F(NetConfSetMTUValue, ALockHeldElsewhereIsLogged) {
  LockHolder holder(VALT_LOCK_MASK_VALTINFO_EX);
  ASSERT_EQ(holder.result(), 0);
  DeviceSyslog log;
  EXPECT_EQ(VALTNetConfSetMTUValue("9000", "eth0"), -1);
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(
                  ErrLine("net_conf_set_mtu_value ({line}) Failed to lock valtinfo(400)"))));
  EXPECT_EQ(ReadFile(kValtinfo), "unique=\"VB2000\"\n");
}

TEST_F(NetConfSetMTUValue, AFailedSetIsLoggedAndReleasesTheLock) {
  ASSERT_EQ(unlink(kValtinfo), 0);
  ASSERT_EQ(mkdir(kValtinfo, 0755), 0);
  DeviceSyslog log;
  EXPECT_EQ(VALTNetConfSetMTUValue("9000", "eth0"), -1);
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(
                  ErrLine("net_conf_set_mtu_value ({line}) Failed to set MTU value(900)"))));
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_VALTINFO_EX), 0);
  ASSERT_EQ(rmdir(kValtinfo), 0);
}

using NetSetMTUValue = NetLinkTest;
using NetSetMTUValueOffLink = NetTest;

TEST_F(NetSetMTUValue, AppliesTheMTUOnlyOnAGigabitLinkAndStoresItAlways) {
  DeviceSyslog log;
  EXPECT_EQ(SetMTUValueAndWait("9000", "eth0"), 0);
  EXPECT_EQ(VALTNetGetMTUSetting("eth0"), kGigabit ? 9000 : 1500);
  EXPECT_EQ(ReadFile(kValtinfo), "unique=\"VB2000\"\neth0_mtu=\"9000\"\n");
  EXPECT_THAT(log.Messages(), IsEmpty());
}

TEST_F(NetSetMTUValueOffLink, AnUnreadableLinkStillStoresTheValue) {
  struct Case {
    const char* name;
    const char* message;
    const char* after;
  };
  const Case cases[] = {
      {"nosuch0", "VALTNetSetMTUValue({line}): Can not get EthInfo(0).",
       "unique=\"VB2000\"\nnosuch0_mtu=\"9000\"\n"},
      // Refused as a name by the link-state read (0x0D00), stored uncut.
      {kTooLong, "VALTNetSetMTUValue({line}): Can not get EthInfo(D00).",
       "unique=\"VB2000\"\nabcdefghijklmnopq_mtu=\"9000\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteValtinfo("unique=\"VB2000\"\n");
    DeviceSyslog log;
    VLIBErrorSet(0);
    EXPECT_EQ(VALTNetSetMTUValue("9000", c.name), -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
    EXPECT_EQ(ReadFile(kValtinfo), c.after);
  }
}

TEST_F(NetSetMTUValue, AnMTUTheInterfaceRefusesIsStoredAndReported) {
  DeviceSyslog log;
  VLIBErrorSet(0);
  EXPECT_EQ(SetMTUValueAndWait("abc", "eth0"), kGigabit ? -1 : 0);
  if (kGigabit) {
    EXPECT_THAT(log.Messages(),
                ElementsAre(MatchesRegex(
                    ErrLine("net_set_mtu_value ({line}) Failed to ifconfig MTU Value(0)"))));
  } else {
    EXPECT_THAT(log.Messages(), IsEmpty());
  }
  EXPECT_EQ(ReadFile(kValtinfo), "unique=\"VB2000\"\neth0_mtu=\"abc\"\n");
  EXPECT_EQ(VALTNetGetMTUSetting("eth0"), 1500);
}

TEST_F(NetSetMTUValue, AStoreThatFailsIsReported) {
  LockHolder holder(VALT_LOCK_MASK_VALTINFO_EX);
  ASSERT_EQ(holder.result(), 0);
  DeviceSyslog log;
  EXPECT_EQ(VALTNetSetMTUValue("9000", "eth0"), -1);
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(
          MatchesRegex(ErrLine("net_conf_set_mtu_value ({line}) Failed to lock valtinfo(400)")),
          MatchesRegex(ErrLine("net_set_mtu_value ({line}) Failed to ifconfig MTU Value(400)"))));
  // The running interface took it all the same (on a gigabit link).
  EXPECT_EQ(VALTNetGetMTUSetting("eth0"), kGigabit ? 9000 : 1500);
  EXPECT_EQ(ReadFile(kValtinfo), "unique=\"VB2000\"\n");
}

TEST_F(NetSetMTUValueOffLink, RefusesNullArguments) {
  for (const auto& [mtu, name] :
       {std::pair<const char*, const char*>{nullptr, "eth0"}, {"1500", nullptr}}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTNetSetMTUValue(mtu, name), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(ReadFile(kValtinfo), "unique=\"VB2000\"\n");
}

}  // namespace
