// The string cipher: its answers against a model of the machine, its own
// inverse, its tables and its refusals (read from the device's system log).
#include "netbkp/crypt_str_crypt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/netbkp.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/device_log.h"

namespace {

using testing::ElementsAre;
using testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;

constexpr int kBufferSize = 769;

// The cipher text of input in a buffer of kBufferSize bytes (whose rest the
// call must fill with zeros).
std::string Encipher(const std::string& input) {
  std::string out(kBufferSize, '\xAA');
  EXPECT_EQ(VALTStrCrypt(input.c_str(), out.data(), kBufferSize), 0) << input;
  EXPECT_EQ(out.substr(input.size()), std::string(kBufferSize - input.size(), '\0')) << input;
  return out.substr(0, input.size());
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

// Bytes 1 to 255 in a repeating order, never a zero.
std::string LongText(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>((i * 7 + 1) % 255 + 1);
  return text;
}

class StrCryptTest : public testing::Test {
 protected:
  void SetUp() override { VALT_REQUIRE_DEVICE(); }
};

// Answers computed apart from this code, by a model of the rotor machine as
// the system defines it; stored secrets depend on every byte.
TEST_F(StrCryptTest, EnciphersAsTheRotorMachineDefinesIt) {
  struct Case {
    std::string input;
    size_t from;
    const char* hex;  // the cipher bytes from position from on
  };
  const Case cases[] = {
      {"abc", 0, "028c5b"},
      {"password", 0, "1a9c16f4d824c419"},
      {"Secret-123", 0, "871b5b151f54da04cb75"},
      // Past position 255 the slow counter has stepped.
      {LongText(600), 250, "ee38dc2517e51108c655feef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 16));
    const std::string out = Encipher(c.input);
    EXPECT_EQ(Hex(out.substr(c.from, std::string(c.hex).size() / 2)), c.hex);
  }
  EXPECT_EQ(Hex(Encipher(LongText(600)).substr(595)), "83bb74aaf1");
}

// The cipher deciphers itself at every position. The output may hold zero
// bytes, which a text cannot carry back in: they are given as 1, and only the
// positions whose cipher byte was not zero are compared.
TEST_F(StrCryptTest, EncipheringTwiceGivesTheTextBack) {
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  for (const std::string& input :
       {std::string("a"), std::string("password"), every_byte, LongText(600), LongText(768)}) {
    SCOPED_TRACE(input.size());
    const std::string cipher = Encipher(input);
    std::string carried = cipher;
    for (char& c : carried) {
      if (c == '\0') c = '\1';
    }
    const std::string back = Encipher(carried);
    size_t compared = 0;
    for (size_t i = 0; i < input.size(); ++i) {
      if (cipher[i] == '\0') continue;
      EXPECT_EQ(back[i], input[i]) << "position " << i;
      ++compared;
    }
    EXPECT_GT(compared, input.size() * 9 / 10);
    EXPECT_NE(cipher, input);
  }
}

// Nothing carries over from one call to the next, and the counters make the
// same byte encipher differently along the text.
TEST_F(StrCryptTest, DependsOnTheTextAndThePositionOnly) {
  const std::string first = Encipher("netbackup");
  Encipher(LongText(700));
  EXPECT_EQ(Encipher("netbackup"), first);

  const std::string same(512, 'a');
  const std::string out = Encipher(same);
  EXPECT_GT(std::set<char>(out.begin(), out.end()).size(), 100u);
}

TEST_F(StrCryptTest, EmptyInputGivesAnAllZeroBuffer) {
  std::string out(8, '\xAA');
  EXPECT_EQ(VALTStrCrypt("", out.data(), 8), 0);
  EXPECT_EQ(out, std::string(8, '\0'));
  char one = 'x';
  EXPECT_EQ(VALTStrCrypt("", &one, 1), 0);
  EXPECT_EQ(one, '\0');
}

TEST_F(StrCryptTest, TablesPairEveryValueAndPermuteTheRotor) {
  VALTStrCryptInit();
  const valt::netbkp::CipherTables& tables = valt::netbkp::CurrentCipherTables();
  std::set<int> rotor_values;
  for (int x = 0; x < 256; ++x) {
    SCOPED_TRACE(x);
    const int partner = tables.reflector[x];
    EXPECT_NE(partner, x);
    EXPECT_EQ(tables.reflector[partner], x);
    rotor_values.insert(tables.rotor[x]);
    EXPECT_EQ(tables.inverse[tables.rotor[x]], x);
  }
  EXPECT_EQ(rotor_values.size(), 256u);
}

// A buffer must be larger than the text; a refused call leaves it untouched.
TEST_F(StrCryptTest, RefusesWhatDoesNotFitAndLogsWhy) {
  struct Case {
    size_t length;
    int size;
    int result;
  };
  const Case cases[] = {
      {768, 769, 0}, {768, 768, -1}, {5, 6, 0}, {5, 5, -1}, {0, 0, -1}, {3, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " in " << c.size);
    const std::string input = LongText(c.length);
    std::string out(800, '\xAA');
    DeviceSyslog log;
    EXPECT_EQ(VALTStrCrypt(input.c_str(), out.data(), c.size), c.result);
    if (c.result == 0) {
      EXPECT_THAT(log.Messages(), ElementsAre());
      continue;
    }
    EXPECT_EQ(out, std::string(800, '\xAA'));
    EXPECT_THAT(log.Messages(),
                ElementsAre(MatchesRegex(
                    ErrLine("crypt_str_crypt VALTStrCrypt({line}): iLen is not enough!!"))));
  }
}

TEST_F(StrCryptTest, RefusesNullArguments) {
  char out[8] = "keep";
  DeviceSyslog log;
  EXPECT_EQ(VALTStrCrypt(nullptr, out, sizeof out), -1);
  EXPECT_EQ(VALTStrCrypt("abc", nullptr, 8), -1);
  EXPECT_STREQ(out, "keep");
  const std::string refusal = ErrLine("crypt_str_crypt VALTStrCrypt({line}): wrong parameters");
  EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(refusal), MatchesRegex(refusal)));
}

}  // namespace
