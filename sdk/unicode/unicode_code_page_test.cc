/*
 * Checks the code-page conversion and converter cache from outside, through the exported C
 * functions and ICU itself. The conversion tests turn UTF-8 samples into each index's code page
 * and check the result count, which bytes reach the destination for each buffer size, and which
 * error code is left behind. The converter tests decode bytes that tell the code pages apart,
 * check that each index opens once and stays cached, check the ICU data path, and compare every
 * character against the ICU code page each converter is built from. Each check resets the shared
 * error state first, because earlier calls in the process leave their codes there.
 */
#include <gtest/gtest.h>
#include <unicode/putil.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <valt/error.h>
#include <valt/unicode.h>

#include <cstring>
#include <iterator>
#include <string>

#include "tests/support/refusals.h"

namespace {

using valt::test::ExpectRefusals;

// The bytes a conversion leaves in a roomy destination, and its result.
std::string Convert(int index, const char* text, int* result) {
  // The 'x' fill makes a missing terminator show up as trailing 'x' bytes instead of whatever the
  // stack held.
  char dst[64];
  std::memset(dst, 'x', sizeof dst);
  *result = VLIBUnicodeStrUTF8ToCP(index, text, dst, sizeof dst);
  // strnlen is bounded by the buffer, and the text stops at the first zero byte. Callers therefore
  // use this only for indexes whose output holds no zero byte, which leaves out UTF-16.
  return std::string(dst, strnlen(dst, sizeof dst));
}

// Each case pairs an index with UTF-8 input and the exact bytes it must produce. A character
// absent from a code page would come out as a substitution byte and fail the comparison.
TEST(UnicodeCodePage, ConvertsIntoEachIndexsCodePage) {
  struct Case {
    int index;
    const char* text;
    std::string bytes;
  };
  // Several indexes must produce the same bytes for the same characters, so those byte strings are
  // named once and shared.
  const std::string kNihon = "\x93\xFA\x96\x7B";            // 日本 in Shift-JIS
  const std::string kGbZhongwen = "\xD6\xD0\xCE\xC4";       // 中文 in GB 2312
  const std::string kHanguk = "\xC7\xD1\xB1\xB9";           // 한국 in KS X 1001
  const std::string kBig5Zhongwen = "\xA4\xA4\xA4\xE5";     // 中文 in Big5
  const std::string kMacRoman = "\x80\x8E\xDB";             // Äé€
  const std::string kMacGreek = "\xE1\xE2\xE7\xE4";         // αβγδ
  const std::string kMacCyrillic = "\x8F\xF0\xE8\xDF\xFF";  // Прия€
  const Case cases[] = {
      {0, "\xC3\x84", "\xC3\x84"},
      {1, "\xC3\x84\xC3\xA9\xC2\xA3", "\x8E\x82\x9C"},  // Äé£
      {2, "\xCE\x91\xCE\xA9\xCE\xB1\xCF\x89\xCF\x83\xCF\x82",
       "\x80\x97\x98\xE0\xA9\xAA"},                                             // ΑΩαωσς
      {3, "\xC3\x84\xC3\xB8\xC3\x83\xC4\xB1", "\x8E\x9B\xC7\xD5"},              // ÄøÃı
      {4, "\xC5\x81\xC5\x82\xC4\x8D\xC5\x9B\xC5\x91", "\x9D\x88\x9F\x98\x8B"},  // Łłčśő
      {5, "\xC3\x90\xC3\xB0\xC3\x9E\xC3\xBE\xC3\x9D\xC3\x81",
       "\x8B\x8C\x8D\x95\x97\xA4"},                                             // ÐðÞþÝÁ
      {6, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\x81\xD1\x91", "\x8F\xE0\xA8\xF0\xF1"},  // ПриЁё
      {7, "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x82\xE2\x91\xA0\xEF\xBD\xB1",
       kNihon + "\x82\xA0\x87\x40\xB1"},                                  // 日本あ①ｱ
      {8, "\xE4\xB8\xAD\xE6\x96\x87\xE2\x82\xAC", kGbZhongwen + "\x80"},  // 中文€
      {9, "\xED\x95\x9C\xEA\xB5\xAD", kHanguk},
      {10, "\xE4\xB8\xAD\xE6\x96\x87\xE5\x8F\xB0\xE7\x81\xA3",
       kBig5Zhongwen + "\xA5\x78\xC6\x57"},  // 中文台灣
      {11,
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA\xE2\x82\xAC",
       "\xA3\xF3\x64\x9F\x80"},  // Łódź€
      {12, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xE2\x82\xAC",
       "\xCF\xF0\xE8\xE2\xE5\xF2\x88"},
      {13, "\xE2\x82\xAC\xC3\x84\xC5\x93\xE2\x80\xA6", "\x80\xC4\x9C\x85"},  // €Äœ…
      {14, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\xCE\x86",
       "\xD9\xEC\xDD\xE3\xE1\xA2"},  // ΩμέγαΆ
      {15, "\xC3\x84\xC3\xA9\xE2\x82\xAC", kMacRoman},
      {16, "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4", kMacGreek},
      {17, "\xC3\x84\xC3\xA9\xE2\x82\xAC", kMacRoman},
      {18, "\xC3\x84\xC3\xA9\xE2\x82\xAC", kMacRoman},
      {19, "\xC3\x84\xC3\xA9\xE2\x82\xAC", kMacRoman},
      {20, "\xD0\x9F\xD1\x80\xD0\xB8\xD1\x8F\xE2\x82\xAC", kMacCyrillic},
      {21, "\xE6\x97\xA5\xE6\x9C\xAC", kNihon},
      {22, "\xE4\xB8\xAD\xE6\x96\x87", kGbZhongwen},
      {23, "\xED\x95\x9C\xEA\xB5\xAD", kHanguk},
      {24, "\xE4\xB8\xAD\xE6\x96\x87", kBig5Zhongwen},
      {25, "\xC3\x84\xC3\xA9\xE2\x82\xAC", kMacRoman},
      {26, "\xD0\x9F\xD1\x80\xD0\xB8\xD1\x8F\xE2\x82\xAC", kMacCyrillic},
      {27, "\xC3\x84\xC3\xA9\xE2\x82\xAC", kMacRoman},
      {28, "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4", kMacGreek},
      {29, "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1", "\xC6\xFC\xCB\xDC\x8E\xB1"},  // 日本ｱ in EUC-JP
      {30, "\xE4\xB8\xAD\xE6\x96\x87", kGbZhongwen},
      {31, "\xED\x95\x9C\xEA\xB5\xAD", kHanguk},
      {32, "\xE4\xB8\xAD\xE6\x96\x87", "\xC4\xE3\xC5\xC6"},  // 中文 in EUC-TW
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Cleared so the check below sees only what this conversion did, not a code left by an earlier
    // test.
    VLIBErrorSet(0);
    int result = 0;
    EXPECT_EQ(Convert(c.index, c.text, &result), c.bytes);
    // The result counts converted bytes without the terminator, e.g. four bytes give 4.
    EXPECT_EQ(result, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(VLIBErrorGet(), 0);
  }
}

TEST(UnicodeCodePage, KeepsAsciiInEveryCodePage) {
  // Stops before the UTF-16 index, whose byte-order mark and zero bytes would defeat both the
  // plain comparison and Convert's zero-byte cut.
  for (int index = 0; index < VLIB_UNICODE_CP_UTF16; ++index) {
    SCOPED_TRACE(index);
    int result = 0;
    EXPECT_EQ(Convert(index, "Valt-Box 2.0_admin!", &result), "Valt-Box 2.0_admin!");
    // 19 is the byte count of the ASCII text, unchanged by every code page.
    EXPECT_EQ(result, 19);
  }
}

// The result is always the full converted length, whatever the size. The text and its terminator
// land only when the size exceeds that length. For example "abcd" with size 5 gives 4 and "abcd",
// while size 4 gives 4 and an empty string.
TEST(UnicodeCodePage, FollowsTheBufferRule) {
  struct Case {
    int index;
    const char* text;
    int size;
    int result;
    const char* written;
  };
  const Case cases[] = {
      {0, "abcd", 5, 4, "abcd"},
      {0, "abcd", 4, 4, ""},
      {0, "", 1, 0, ""},
      {1, "\xC3\x84\xC3\x84", 3, 2, "\x8E\x8E"},
      {1, "\xC3\x84\xC3\x84", 2, 2, ""},
      {1, "", 1, 0, ""},
      {7, "\xE6\x97\xA5\xE6\x9C\xAC", 5, 4, "\x93\xFA\x96\x7B"},
      {7, "\xE6\x97\xA5\xE6\x9C\xAC", 4, 4, ""},
      // A character the code page lacks becomes its substitution byte.
      {1, "a\xE6\x97\xA5", 8, 2, "a\x7F"},
      // UTF-16 starts with a byte-order mark; the destination keeps what
      // comes before the first zero byte, the result counts every byte.
      {33, "ab", 16, 6,
       "\xFF\xFE"
       "a"},
      {33, "ab", 6, 6, ""},
      {33, "", 4, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " / " << c.text << " / size " << c.size);
    // 16 bytes covers every case's size, and the 'x' fill exposes any byte written past what the
    // rule allows.
    char dst[16];
    std::memset(dst, 'x', sizeof dst);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(c.index, c.text, dst, c.size), c.result);
    EXPECT_STREQ(dst, c.written);
    // A null destination with size 0 asks only for the length, which must match the sized call.
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(c.index, c.text, nullptr, 0), c.result);
    // A destination too small is not an error: every case, including the short ones, leaves the
    // error code at 0.
    EXPECT_EQ(VLIBErrorGet(), 0);
  }
}

TEST(UnicodeCodePage, RejectsBadArgumentsAndIllFormedText) {
  // The cases are grouped by the unit expected to report the refusal, with -1 as the expected
  // return.
  char dst[8] = "";
  ExpectRefusals(
      "unicode_str_utf8to_cp", -1,
      {
          {"no text", [&] { return VLIBUnicodeStrUTF8ToCP(1, nullptr, dst, 8); },
           ERR_BAD_PARAMETER},
          {"no text to copy as UTF-8", [&] { return VLIBUnicodeStrUTF8ToCP(0, nullptr, dst, 8); },
           ERR_BAD_PARAMETER},
          {"a negative size", [&] { return VLIBUnicodeStrUTF8ToCP(1, "a", dst, -1); },
           ERR_BAD_PARAMETER},
          {"no destination for a size", [] { return VLIBUnicodeStrUTF8ToCP(1, "a", nullptr, 8); },
           ERR_BAD_PARAMETER},
          {"a truncated sequence", [&] { return VLIBUnicodeStrUTF8ToCP(1, "\xC3", dst, 8); },
           ERR_UNICODE},
          {"a byte that never occurs in UTF-8",
           [&] { return VLIBUnicodeStrUTF8ToCP(7, "a\xFE", dst, 8); }, ERR_UNICODE},
      });
  // An index out of range is refused where its converter is looked up.
  ExpectRefusals(
      "unicode_open_convertor", -1,
      {
          {"index 34", [&] { return VLIBUnicodeStrUTF8ToCP(34, "a", dst, 8); }, ERR_BAD_PARAMETER},
          {"index -1", [&] { return VLIBUnicodeStrUTF8ToCP(-1, "a", dst, 8); }, ERR_BAD_PARAMETER},
      });
}

// A failed ICU call as its status name in parentheses.
std::string Failure(UErrorCode status) {
  // Parentheses keep an ICU status name apart from decoded text in a failed comparison's message.
  std::string text = "(";
  text += u_errorName(status);
  text += ')';
  return text;
}

// The characters a converter reads from the bytes, as UTF-8.
std::string Decode(UConverter* converter, const std::string& bytes) {
  // 32 units is ample for the few bytes each case decodes.
  UChar units[32];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter, units, 32, bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  // Checked before encoding, so a decode failure reports its own status.
  if (U_FAILURE(status)) return Failure(status);
  char text[128];
  int32_t text_length = 0;
  // Re-encoded as UTF-8 so the result compares directly with the UTF-8 literals of the cases.
  u_strToUTF8(text, sizeof text, &text_length, units, length, &status);
  if (U_FAILURE(status)) return Failure(status);
  return std::string(text, text_length);
}

// What each index must convert as, written from the code pages' own tables
// rather than from the converter names: bytes that set each code page apart
// from every other code page here that differs from it, and the characters
// they stand for. An index given another code page's converter, or a
// converter built from the wrong code page, reads them otherwise.
TEST(UnicodeConvertor, OpensEachIndexOnceAsItsCodePage) {
  using std::string_literals::operator""s;
  struct Case {
    int index;
    const char* setting;  // the device's code-page setting that selects the index
    std::string bytes;
    const char* characters;
  };
  const Case cases[] = {
      {0, "8", "\xC3\x84", "Ä"},
      {1, "437", "\x80\x9B\xE0", "Ç¢α"},
      {2, "737", "\x80\x97\xE0", "ΑΩω"},
      {3, "850", "\x9B\x9D\xD5", "øØı"},
      {4, "852", "\x9D\x88\x8B", "Łłő"},
      {5, "861", "\x8B\x8C\x8D", "ÐðÞ"},
      {6, "866", "\x8F\xF0\xF1", "ПЁё"},
      {7, "932", "\x93\xFA\x87\x40\x81\x60", "日①～"},
      {8, "936", "\xD6\xD0\x80", "中€"},
      {9, "949", "\xC7\xD1\x81\x41", "한갂"},
      {10, "950", "\xA4\xA4\xA3\xE1", "中€"},
      {11, "1250", "\xA3\x9F\x80", "Łź€"},
      {12, "1251", "\xCF\xA8\x88", "ПЁ€"},
      {13, "1252", "\x80\xA4\x9C", "€¤œ"},
      {14, "1253", "\xD9\xA2\x80", "ΩΆ€"},
      {15, "1437", "\x80\x8E\xDB", "Äé€"},
      {16, "1737", "\xE1\xE2\xE7\xE4", "αβγδ"},
      {17, "1850", "\x80\x8E\xDB", "Äé€"},
      {18, "1852", "\x80\x8E\xDB", "Äé€"},
      {19, "1861", "\x80\x8E\xDB", "Äé€"},
      {20, "1866", "\x8F\xDF\xFF", "Пя€"},
      {21, "1932", "\x93\xFA\x96\x7B", "日本"},
      {22, "1936", "\xD6\xD0\xCE\xC4", "中文"},
      {23, "1949", "\xC7\xD1\xB1\xB9", "한국"},
      {24, "1950", "\xA4\xA4\xA4\xE5", "中文"},
      {25, "11250", "\x80\x8E\xDB", "Äé€"},
      {26, "11251", "\x8F\xDF\xFF", "Пя€"},
      {27, "11252", "\x80\x8E\xDB", "Äé€"},
      {28, "11253", "\xE1\xE2\xE7\xE4", "αβγδ"},
      {29, "2932", "\xC6\xFC\x8E\xB1", "日ｱ"},
      {30, "2936", "\xD6\xD0\xCE\xC4", "中文"},
      {31, "2949", "\xC7\xD1\xB1\xB9", "한국"},
      {32, "2950", "\xC4\xE3\xC5\xC6", "中文"},
      {33, "none", "\xFF\xFE\x61\x00"s, "a"},
  };
  // Fails the build if an index is added without a case, or a case is left over.
  static_assert(std::size(cases) == VLIB_UNICODE_CP_COUNT);
  // Each index's pointer is kept so entries can be compared across indexes after the loop.
  UConverter* opened[VLIB_UNICODE_CP_COUNT] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " (" << c.setting << ")");
    opened[c.index] = VLIBUnicodeOpenConvertor(c.index);
    ASSERT_NE(opened[c.index], nullptr);
    EXPECT_EQ(Decode(opened[c.index], c.bytes), c.characters);
    // A second open must return the cached converter, not a new one.
    EXPECT_EQ(VLIBUnicodeOpenConvertor(c.index), opened[c.index]);
  }
  // Indexes that share a converter still have a cache entry each.
  EXPECT_NE(opened[15], opened[17]);
  // One past the last index, a negative one, and a far one must each fail with ERR_BAD_PARAMETER
  // and no converter.
  for (int index : {VLIB_UNICODE_CP_COUNT, -1, 1000}) {
    SCOPED_TRACE(index);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBUnicodeOpenConvertor(index), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
}

// The device's converter folder joins ICU's data path behind what the
// program had (here the converters of this build), once.
TEST(UnicodeConvertor, AddsTheDeviceConverterFolderBehindIcusDataPath) {
  // The first open adds the device folder to the path, and the second must not add it again.
  ASSERT_NE(VLIBUnicodeOpenConvertor(1), nullptr);
  ASSERT_NE(VLIBUnicodeOpenConvertor(2), nullptr);
  const std::string path = u_getDataDirectory();
  // The expected tail is a separator followed by the device folder, which is what appending behind
  // an existing path produces.
  const std::string device_folder = std::string(1, U_PATH_SEP_CHAR) + "/usr/valt/share/icu";
  // Longer than the tail means an earlier path stands in front of it.
  ASSERT_GT(path.size(), device_folder.size());
  EXPECT_EQ(path.substr(path.size() - device_folder.size()), device_folder);
  // The first occurrence being the tail shows the folder appears only once.
  EXPECT_EQ(path.find(device_folder), path.size() - device_folder.size());
}

// The device's converters are built from code pages that ICU ships; every
// BMP character, and every other one the source maps, must come out of them
// as it comes out of their source.
TEST(UnicodeConvertor, EncodesEveryCharacterAsItsSourceCodePage) {
  struct Case {
    int index;
    const char* source;
  };
  // Indexes 0 and 33 are left out: they use ICU's built-in UTF-8 and UTF-16 converters, which have
  // no separate source to compare with.
  const Case cases[] = {
      {1, "ibm-437"},         {2, "ibm-737"},         {3, "ibm-850"},
      {4, "ibm-852"},         {5, "ibm-861"},         {6, "ibm-866"},
      {7, "windows-932"},     {8, "windows-936"},     {9, "windows-949"},
      {10, "windows-950"},    {11, "windows-1250"},   {12, "windows-1251"},
      {13, "windows-1252"},   {14, "windows-1253"},   {15, "macos-0_2-10.2"},
      {16, "macos-6_2-10.4"}, {17, "macos-0_2-10.2"}, {18, "macos-0_2-10.2"},
      {19, "macos-0_2-10.2"}, {20, "macos-7_3-10.2"}, {21, "Shift_JIS"},
      {22, "GB2312"},         {23, "EUC-KR"},         {24, "Big5"},
      {25, "macos-0_2-10.2"}, {26, "macos-7_3-10.2"}, {27, "macos-0_2-10.2"},
      {28, "macos-6_2-10.4"}, {29, "EUC-JP"},         {30, "EUC-CN"},
      {31, "EUC-KR"},         {32, "EUC-TW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " / " << c.source);
    UConverter* device = VLIBUnicodeOpenConvertor(c.index);
    ASSERT_NE(device, nullptr);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* source = ucnv_open(c.source, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The characters the source maps, plus the whole BMP, minus the surrogate range, since a lone
    // surrogate is no character to encode.
    USet* mapped = uset_openEmpty();
    ucnv_getUnicodeSet(source, mapped, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
    uset_addRange(mapped, 0, 0xFFFF);
    uset_removeRange(mapped, 0xD800, 0xDFFF);
    int differences = 0;
    for (int32_t r = 0; r < uset_getRangeCount(mapped); ++r) {
      UChar32 first = 0;
      UChar32 last = 0;
      uset_getItem(mapped, r, &first, &last, nullptr, 0, &status);
      for (UChar32 cp = first; cp <= last; ++cp) {
        // Room for the two units a character above the BMP needs.
        UChar units[3] = {};
        int32_t length = 0;
        // Writes one unit for a BMP character or a surrogate pair otherwise, advancing length to
        // match.
        U16_APPEND_UNSAFE(units, length, cp);
        char expected[8];
        char actual[8];
        UErrorCode s1 = U_ZERO_ERROR;
        UErrorCode s2 = U_ZERO_ERROR;
        const int32_t n1 = ucnv_fromUChars(source, expected, sizeof expected, units, length, &s1);
        const int32_t n2 = ucnv_fromUChars(device, actual, sizeof actual, units, length, &s2);
        // A character counts as different when the byte count or any byte differs, including
        // substitution output.
        if (n1 != n2 || std::memcmp(expected, actual, n1) != 0) {
          // Only the first four differences are printed to keep output short, but every one is
          // counted.
          if (++differences < 5) ADD_FAILURE() << "U+" << std::hex << cp;
        }
      }
    }
    EXPECT_EQ(differences, 0);
    uset_close(mapped);
    ucnv_close(source);
  }
}

}  // namespace
