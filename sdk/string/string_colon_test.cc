/*
 * Tests the colon escape in both directions: the encoded forms, the exact buffer size each call
 * demands, what a too-small buffer leaves behind, the unit name recorded with a failure, a round
 * trip of every nonzero byte, and the refusal of null or shared buffers.
 */
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/string.h>

#include <cstring>
#include <string>

namespace {

TEST(StrEncodeColon, EscapesColonsAndSemicolons) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"a:b;c", "a;,b;;c"},
      {"", ""},
      {"::", ";,;,"},
      {";", ";;"},
      {"Jo, R\xC3\xB6m", "Jo, R\xC3\xB6m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    // Each case gets exactly its encoded length plus a terminator, the smallest size that
    // succeeds.
    const int length = static_cast<int>(std::strlen(c.encoded));
    char dst[32];
    EXPECT_EQ(VLIBStrEncodeColon(c.plain, dst, length + 1), length);
    EXPECT_STREQ(dst, c.encoded);
  }
}

TEST(StrEncodeColon, TooSmallLeavesThePartUnterminated) {
  char dst[16];
  std::memset(dst, 'Z', sizeof dst);
  VLIBErrorSetEx(0, nullptr, 0);
  // With 7 bytes, "a", ";,", "b" and ";;" fit, but "c" would need 6 + 1 + 1 = 8, so six bytes are
  // written and no terminator.
  EXPECT_EQ(VLIBStrEncodeColon("a:b;c", dst, 7), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(VLIBErrorFileGet(), "string_encode_colon");
  EXPECT_EQ(std::string(dst, 8), "a;,b;;ZZ");
}

TEST(StrEncodeColon, AnEscapeIsNeverCutInHalf) {
  char dst[8];
  std::memset(dst, 'Z', sizeof dst);
  // Room 3 takes "a" (0 + 1 + 1 = 2), but ";," needs 1 + 2 + 1 = 4, so neither of its bytes is
  // written.
  EXPECT_EQ(VLIBStrEncodeColon("a:", dst, 3), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::string(dst, 3), "aZZ");
}

TEST(StrEncodeColon, EmptyTextStillNeedsRoomForItsTerminator) {
  char dst[1] = {'Z'};
  VLIBErrorSetEx(0, nullptr, 0);
  EXPECT_EQ(VLIBStrEncodeColon("", dst, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(dst[0], 'Z');
}

TEST(StrDecodeColon, UndoesTheEscapeAndStopsAtABrokenOne) {
  const struct {
    const char* encoded;
    const char* plain;
  } cases[] = {
      {"a;,b;;c", "a:b;c"}, {"x;y", "x"}, {"x;", "x"},     {"", ""},
      {";;;,", ";:"},       {";", ""},    {"a;;;x", "a;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    char dst[32];
    // A ';' followed by anything but ',' or ';', the terminator included, ends the text, so
    // "a;;;x" keeps only "a;".
    EXPECT_EQ(VLIBStrDecodeColon(c.encoded, dst, std::strlen(c.encoded) + 1),
              static_cast<int>(std::strlen(c.plain)));
    EXPECT_STREQ(dst, c.plain);
  }
}

TEST(StrDecodeColon, NeedsRoomForTheWholeSourceBeforeWriting) {
  char dst[16];
  std::memset(dst, 'Z', sizeof dst);
  VLIBErrorSetEx(0, nullptr, 0);
  // Decodes to 5 bytes, yet the source's 7 bytes and a NUL are asked for.
  EXPECT_EQ(VLIBStrDecodeColon("a;,b;;c", dst, 7), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(VLIBErrorFileGet(), "string_decode_colon");
  EXPECT_EQ(std::string(dst, sizeof dst), std::string(sizeof dst, 'Z'));
}

TEST(StrColon, RoundTripsEveryByte) {
  std::string plain;
  for (int c = 1; c < 256; ++c) plain.push_back(static_cast<char>(c));
  char encoded[600];
  char decoded[600];
  const int encoded_length = VLIBStrEncodeColon(plain.c_str(), encoded, sizeof encoded);
  // 255 bytes, of which ':' and ';' each take one extra byte, give 257.
  EXPECT_EQ(encoded_length, 257);
  EXPECT_EQ(std::strchr(encoded, ':'), nullptr);
  EXPECT_EQ(VLIBStrDecodeColon(encoded, decoded, sizeof decoded), 255);
  EXPECT_EQ(std::string(decoded), plain);
}

TEST(StrColon, RefusesNullAndSharedBuffers) {
  char buffer[16] = "a:b";
  const struct {
    const char* source;
    char* dst;
  } cases[] = {{nullptr, buffer}, {"a", nullptr}, {buffer, buffer}};
  for (const auto& c : cases) {
    VLIBErrorSetEx(0, nullptr, 0);
    EXPECT_EQ(VLIBStrEncodeColon(c.source, c.dst, sizeof buffer), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    VLIBErrorSetEx(0, nullptr, 0);
    EXPECT_EQ(VLIBStrDecodeColon(c.source, c.dst, sizeof buffer), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  // No refused call touched the buffer it shares with the source.
  EXPECT_STREQ(buffer, "a:b");
}

}  // namespace
