/*
 * Exercises the one-line Base64 encoder and decoder through their C entry points. The encoder
 * tests pin down four behaviours: a zero byte that starts a group ends the text, the shared static
 * result buffer takes at most 1533 input bytes, each call overwrites that buffer, and a null input
 * gives null. The decoder tests check that decoding stops at the first bad place while still
 * reporting the bytes already written, and that it reads only the given length. They also check
 * that it keeps within the claimed capacity and copes with null arguments. A final round trip ties
 * the two together up to the buffer limit.
 */
#include <gtest/gtest.h>
#include <valt/base64.h>
#include <valt/error.h>

#include <cstring>
#include <string>

namespace {

// A null result becomes the text "(null)", because a std::string cannot be built from a null
// pointer, and a refused input should show up as a mismatch instead.
std::string Encode(const std::string& input, int count) {
  const char* text = SzBase64EncodeOneLine(input.data(), count);
  return text != nullptr ? text : "(null)";
}

// Each group is encoded only when its first byte is nonzero, and the short last group follows the
// same rule. So "abc\0" with count 4 gives "YWJj", since the fourth byte starts a group and is
// zero, while "ab\0" with count 3 gives "YWIA", since the zero sits inside the group. A count of
// zero or below gives empty text.
TEST(Base64Encode, StopsAtAZeroByteThatStartsAGroup) {
  const struct {
    std::string input;  // the bytes behind the count are zero-filled buffer space
    int count;
    const char* text;
  } cases[] = {
      {"abc", 3, "YWJj"},
      {std::string("abc\0", 4), 4, "YWJj"},
      {"ab", 2, "YWI="},
      {std::string("ab\0", 3), 3, "YWIA"},
      {"a", 1, "YQ=="},
      {std::string("a\0", 2), 2, "YQA="},
      {std::string("abcd\0", 5), 5, "YWJjZAA="},
      {std::string("abcd\0\0\0\0\0\0\0\0", 12), 12, "YWJjZAAA"},
      {std::string("\0abc", 4), 4, ""},
      {std::string("a\0\0\0b", 5), 5, "YQAA"},
      {"", 0, ""},
      {"abc", 0, ""},
      {"abc", -5, ""},
      {"\xff\xfe\xfd", 3, "//79"},
      {"Man", 3, "TWFu"},
  };
  for (const auto& c : cases) {
    // The trace names both the input and the count, because several cases share the same input.
    SCOPED_TRACE(testing::PrintToString(c.input) + " count " + std::to_string(c.count));
    EXPECT_EQ(Encode(c.input, c.count), c.text);
  }
}

// The error state is cleared first, so any code the encoder recorded for the null input would show
// up here.
TEST(Base64Encode, NullInputGivesNullAndRecordsNothing) {
  VLIBErrorSetEx(0, nullptr, 0);
  EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 3), nullptr);
  EXPECT_EQ(VLIBErrorGet(), 0);
}

// 1533 bytes are 511 groups, which is 2044 characters plus the terminator within 2048. A 1534th
// byte needs a 512th group. With count 1 << 20 the length check still reads no further than index
// 1533, so it stays inside the 1534-byte string.
TEST(Base64Encode, RefusesInputWhoseTextWouldOverflowTheBuffer) {
  const std::string fits(1533, 'x');
  const char* text = SzBase64EncodeOneLine(fits.data(), 1533);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), 2044u);
  EXPECT_EQ(std::string(text, 4), "eHh4");

  const std::string too_long(1534, 'x');
  EXPECT_EQ(SzBase64EncodeOneLine(too_long.data(), 1534), nullptr);
  EXPECT_EQ(SzBase64EncodeOneLine(too_long.data(), 1 << 20), nullptr);
}

// The buffer exceeds 1533 bytes, but groups start at 0, 3 and 6, and index 6 is zero. The length
// check accepts it, and encoding stops after "abc" and "d\0\0", which gives "YWJjZAAA".
TEST(Base64Encode, LargeZeroFilledBufferEncodesOnlyUpToItsText) {
  std::string buffer(4096, '\0');
  std::memcpy(buffer.data(), "abcd", 4);
  EXPECT_EQ(Encode(buffer, static_cast<int>(buffer.size())), "YWJjZAAA");
}

// Both calls return the same static buffer. The clearing before each encode removes the eight
// characters of "YWJjZGVm", so only "YQ==" and zeros remain.
TEST(Base64Encode, EachCallReplacesTheLastResult) {
  char* first = SzBase64EncodeOneLine("abcdef", 6);
  EXPECT_STREQ(first, "YWJjZGVm");
  char* second = SzBase64EncodeOneLine("a", 1);
  EXPECT_EQ(second, first);
  // The clearing terminates the shorter text and leaves nothing of the longer.
  EXPECT_EQ(std::string(second, 9), std::string("YQ==\0\0\0\0\0", 9));
}

// Only the low six bits are used: 64 & 63 is 0, giving 'A'; -1 & 63 is 63, giving '/'; and -64 &
// 63 is 0, giving 'A' again.
TEST(Base64EncodeChar, MapsTheValueModulo64) {
  const struct {
    int value;
    char c;
  } cases[] = {{0, 'A'},  {25, 'Z'}, {26, 'a'}, {51, 'z'}, {52, '0'}, {61, '9'},
               {62, '+'}, {63, '/'}, {64, 'A'}, {65, 'B'}, {-1, '/'}, {-64, 'A'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Base64EncodeChar(c.value), c.c);
  }
}

// capacity goes in through the count pointer, result is the expected return value, and bytes are
// exactly what should come out.
struct DecodeCase {
  const char* text;
  unsigned capacity;
  int result;
  std::string bytes;
};

// Bytes are written as soon as their characters are valid, so a failing text keeps its leading
// bytes: "YWJ" gives "ab" and returns 0, because a three-character tail never completes.
// "YQ==YWJj" stops after the padded group, because padding is valid only in the last group.
// Capacity limits what is kept but not whether the text is valid: "YWJjZGVm" with capacity 1
// returns 1 with only "a" written.
TEST(Base64Decode, DecodesGroupsUntilTheFirstBadPlace) {
  const DecodeCase cases[] = {
      {"YWJj", 16, 1, "abc"},
      {"YWI=", 16, 1, "ab"},
      {"YQ==", 16, 1, "a"},
      {"", 16, 1, ""},
      {"YWJjZGVm", 16, 1, "abcdef"},
      {"YWJ", 16, 0, "ab"},
      {"YQ=j", 16, 0, "a"},
      {"Y=Jj", 16, 0, ""},
      {"YWJjZG", 16, 0, "abcd"},
      {"YWJjZ", 16, 0, "abc"},
      {"YQ==YWJj", 16, 0, "a"},
      {"YWI=YWJj", 16, 0, "ab"},
      {"YQ=", 16, 0, "a"},
      {"YWJj YWJj", 16, 0, "abc"},
      {"YW\x80j", 16, 0, "a"},
      {"YWJj\n", 16, 0, "abc"},
      {"AAAA", 16, 1, std::string(3, '\0')},
      {"+/+/", 16, 1, "\xfb\xff\xbf"},
      {"YWJjZGVm", 1, 1, "a"},
      {"YWJjZGVm", 0, 1, ""},
      {"YWJjZG", 4, 0, "abcd"},
      {"YWJjZG", 3, 0, "abc"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " capacity " +
                 std::to_string(c.capacity));
    unsigned char out[32];
    // The 0xEE fill reveals any write beyond the count that is reported back.
    std::memset(out, 0xEE, sizeof out);
    // The same variable carries the capacity in and the written count out.
    unsigned written = c.capacity;
    EXPECT_EQ(Base64DecodeOneLine(c.text, std::strlen(c.text), out, &written), c.result);
    EXPECT_EQ(written, c.bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), c.bytes);
    // Nothing beyond what was counted is touched, not even a terminator.
    EXPECT_EQ(out[written], 0xEE);
  }
}

// Only cchText characters are read, so the "!!!!" beyond the first four is never looked at. In the
// second call the zero at index 2 is no alphabet character, so decoding ends after the single byte
// taken from "YW".
TEST(Base64Decode, ReadsOnlyTheGivenLength) {
  unsigned char out[8];
  unsigned written = sizeof out;
  EXPECT_EQ(Base64DecodeOneLine("YWJj!!!!", 4, out, &written), 1);
  EXPECT_EQ(written, 3u);
  written = sizeof out;
  EXPECT_EQ(Base64DecodeOneLine(std::string("YW\0j", 4).c_str(), 4, out, &written), 0);
  EXPECT_EQ(written, 1u);
}

// A null text returns 0 and writes nothing. A null output is treated as zero capacity, so a valid
// text still returns 1 with 0 written. A null count pointer returns 0 at once.
TEST(Base64Decode, MissingArgumentsAreSafe) {
  unsigned char out[8];
  unsigned written = sizeof out;
  EXPECT_EQ(Base64DecodeOneLine(nullptr, 4, out, &written), 0);
  EXPECT_EQ(written, 0u);
  written = sizeof out;
  EXPECT_EQ(Base64DecodeOneLine("YWJj", 4, nullptr, &written), 1);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Base64DecodeOneLine("YWJj", 4, out, nullptr), 0);
}

// The bytes are 1 + (i * 37) % 255, which always lie in 1..255, so no zero byte can cut the text
// short. The lengths cover every remainder modulo 3, as well as the 1533-byte maximum.
TEST(Base64, RoundTripsEveryLengthOfBinaryWithoutZeroBytes) {
  std::string input;
  for (int i = 0; i < 1533; ++i) input.push_back(static_cast<char>(1 + (i * 37) % 255));
  for (int length : {1, 2, 3, 4, 5, 47, 48, 49, 511, 512, 1532, 1533}) {
    SCOPED_TRACE(length);
    const std::string text = SzBase64EncodeOneLine(input.data(), length);
    // Every started group takes four characters: length 4 makes two groups, which is 8 characters.
    EXPECT_EQ(text.size(), static_cast<size_t>((length + 2) / 3 * 4));
    // Eight spare bytes make sure the capacity never limits the decode.
    std::string decoded(length + 8, '\0');
    unsigned written = static_cast<unsigned>(decoded.size());
    EXPECT_EQ(Base64DecodeOneLine(text.data(), text.size(), decoded.data(), &written), 1);
    decoded.resize(written);
    EXPECT_EQ(decoded, input.substr(0, length));
  }
}

}  // namespace
