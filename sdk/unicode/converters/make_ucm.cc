// Writes the ICU mapping table (.ucm) of one of the device's code-page
// converters, copied from a code page that ICU ships, for makeconv to compile:
// every from-Unicode mapping (round trip and fallback), every byte sequence
// that only decodes (reverse fallback), the substitution bytes with the
// characters that get the single substitution byte, and, for
// multi-byte pages, the state table by which makeconv knows which byte
// sequences are characters.
//
//   make_ucm SOURCE NAME OUTPUT.ucm
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// One line of the table: |0 round trip, |1 from Unicode only (fallback), |2
// from Unicode to the single substitution byte, |3 to Unicode only.
struct Mapping {
  UChar32 code_point;
  std::string bytes;
  int flag;
};

struct ConverterCloser {
  void operator()(UConverter* cnv) const { ucnv_close(cnv); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};
using Set = std::unique_ptr<USet, SetCloser>;

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "make_ucm: %s\n", message.c_str());
  std::exit(1);
}

Converter Open(const char* name, bool stop_on_unmappable, bool use_fallbacks = true) {
  UErrorCode status = U_ZERO_ERROR;
  Converter cnv(ucnv_open(name, &status));
  if (U_FAILURE(status)) Die(std::string("cannot open ") + name + ": " + u_errorName(status));
  if (stop_on_unmappable) {
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  ucnv_setFallback(cnv.get(), static_cast<UBool>(use_fallbacks));
  if (U_FAILURE(status)) Die(std::string("cannot set up ") + name);
  return cnv;
}

// The bytes of one code point, or false when the converter has none.
bool Encode(UConverter* cnv, UChar32 code_point, std::string* bytes) {
  UChar units[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(units, length, code_point);
  char out[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t size = ucnv_fromUChars(cnv, out, sizeof out, units, length, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return false;
  bytes->assign(out, size);
  return true;
}

// The one code point that a complete byte sequence decodes to, or -1.
UChar32 Decode(UConverter* cnv, const std::string& bytes) {
  UChar units[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_toUChars(cnv, units, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) || length == 0 || length > 2) return -1;
  int32_t i = 0;
  UChar32 code_point;
  U16_NEXT(units, i, length, code_point);
  return i == length && !U_IS_SURROGATE(code_point) ? code_point : -1;
}

std::map<UChar32, Mapping> FromUnicodeMappings(UConverter* cnv) {
  UErrorCode status = U_ZERO_ERROR;
  Set round_trip(uset_openEmpty());
  Set all(uset_openEmpty());
  ucnv_getUnicodeSet(cnv, round_trip.get(), UCNV_ROUNDTRIP_SET, &status);
  ucnv_getUnicodeSet(cnv, all.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
  if (U_FAILURE(status)) Die(std::string("cannot list the mappings: ") + u_errorName(status));
  std::map<UChar32, Mapping> mappings;
  const int32_t ranges = uset_getRangeCount(all.get());
  for (int32_t r = 0; r < ranges; ++r) {
    UChar32 first = 0;
    UChar32 last = 0;
    uset_getItem(all.get(), r, &first, &last, nullptr, 0, &status);
    for (UChar32 c = first; c <= last; ++c) {
      std::string bytes;
      if (!Encode(cnv, c, &bytes)) Die("no bytes for U+" + std::to_string(c));
      mappings[c] = {c, bytes, uset_contains(round_trip.get(), c) ? 0 : 1};
    }
  }
  return mappings;
}

// How the source decoder takes a byte sequence: a character (assigned or
// not), the start of a longer one, or an illegal sequence.
enum class Take { kCharacter, kPrefix, kIllegal };

Take Probe(UConverter* cnv, const std::string& bytes) {
  UChar units[8];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUChars(cnv, units, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status == U_TRUNCATED_CHAR_FOUND) return Take::kPrefix;
  if (status == U_ILLEGAL_CHAR_FOUND) return Take::kIllegal;
  return Take::kCharacter;
}

// The byte-sequence grammar of a multi-byte page, as its decoder takes bytes:
// a lead byte starts sequences of one length, and each later position allows
// the bytes that it allows after any earlier bytes of that lead. Leads that
// allow the same bytes share their states. Single bytes that are neither
// leads nor illegal are characters, assigned or not.
class StateTable {
 public:
  StateTable(UConverter* cnv, const std::set<size_t>& supplementary_lengths) {
    using Positions = std::vector<std::array<bool, 256>>;
    std::array<Positions, 256> lead_positions;
    std::array<bool, 256> illegal{};
    for (int lead = 0; lead < 256; ++lead) {
      const std::string first(1, static_cast<char>(lead));
      const Take take = Probe(cnv, first);
      illegal[lead] = take == Take::kIllegal;
      if (take != Take::kPrefix) continue;
      if (Explore(cnv, first, &lead_positions[lead]) == 0) {
        Die("lead byte " + std::to_string(lead) + " starts sequences of two lengths");
      }
    }
    states_.push_back({});
    std::map<Positions, int> first_state;
    for (int lead = 0; lead < 256; ++lead) {
      const Positions& allowed = lead_positions[lead];
      if (allowed.empty()) {
        states_[0][lead] = illegal[lead] ? kIllegal : kFinal;
        continue;
      }
      const auto known = first_state.find(allowed);
      if (known != first_state.end()) {
        states_[0][lead] = known->second;
        continue;
      }
      const int first = static_cast<int>(states_.size());
      first_state[allowed] = first;
      states_[0][lead] = first;
      // Sequences that decode beyond U+FFFF end in a state that may yield a
      // surrogate pair.
      const bool pairs = supplementary_lengths.count(allowed.size() + 1) != 0;
      for (size_t k = 0; k < allowed.size(); ++k) {
        const bool last = k + 1 == allowed.size();
        const int next = !last ? static_cast<int>(states_.size()) + 1 : pairs ? kFinalPair : kFinal;
        std::array<int, 256> state;
        for (int b = 0; b < 256; ++b) state[b] = allowed[k][b] ? next : kIllegal;
        states_.push_back(state);
      }
    }
    if (states_.size() > 128) Die("too many states");
  }

  bool Allows(const std::string& bytes) const {
    int state = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int next = states_[state][static_cast<unsigned char>(bytes[i])];
      if (next == kIllegal) return false;
      if (next == kFinal || next == kFinalPair) return i + 1 == bytes.size();
      state = next;
    }
    return false;
  }

  // One "<icu:state>" line per state: runs of bytes with the same action.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& state : states_) {
      std::string line;
      for (int b = 0; b < 256;) {
        int e = b;
        while (e + 1 < 256 && state[e + 1] == state[b]) ++e;
        if (state[b] != kIllegal) {
          char run[32];
          if (e == b) {
            std::snprintf(run, sizeof run, "%x", b);
          } else {
            std::snprintf(run, sizeof run, "%x-%x", b, e);
          }
          if (!line.empty()) line += ", ";
          line += run;
          if (state[b] == kFinalPair) {
            line += ".p";
          } else if (state[b] != kFinal) {
            line += ':';
            line += std::to_string(state[b]);
          }
        }
        b = e + 1;
      }
      lines.push_back(line);
    }
    return lines;
  }

  // Calls `visit` with every complete byte sequence the grammar allows.
  void ForEachSequence(const std::function<void(const std::string&)>& visit) const {
    std::string prefix;
    Walk(0, &prefix, visit);
  }

 private:
  static constexpr int kFinal = -1;
  static constexpr int kFinalPair = -2;
  static constexpr int kIllegal = -3;

  // Marks the bytes each later position allows after `prefix` and returns the
  // sequences' length, or 0 when they end at different lengths.
  static size_t Explore(UConverter* cnv, const std::string& prefix,
                        std::vector<std::array<bool, 256>>* allowed) {
    const size_t position = prefix.size() - 1;
    if (allowed->size() <= position) allowed->resize(position + 1);
    size_t length = 0;
    for (int b = 0; b < 256; ++b) {
      const std::string bytes = prefix + static_cast<char>(b);
      const Take take = Probe(cnv, bytes);
      if (take == Take::kIllegal) continue;
      (*allowed)[position][b] = true;
      const size_t here = take == Take::kPrefix ? Explore(cnv, bytes, allowed) : bytes.size();
      if (here == 0 || (length != 0 && here != length)) return 0;
      length = here;
    }
    return length;
  }

  void Walk(int state, std::string* prefix,
            const std::function<void(const std::string&)>& visit) const {
    for (int b = 0; b < 256; ++b) {
      const int next = states_[state][b];
      if (next == kIllegal) continue;
      prefix->push_back(static_cast<char>(b));
      if (next == kFinal || next == kFinalPair) {
        visit(*prefix);
      } else {
        Walk(next, prefix, visit);
      }
      prefix->pop_back();
    }
  }

  std::vector<std::array<int, 256>> states_;
};

// Byte sequences that decode to a code point whose own bytes differ.
std::vector<Mapping> ToUnicodeOnlyMappings(
    UConverter* cnv, const std::map<UChar32, Mapping>& from,
    const std::function<void(const std::function<void(const std::string&)>&)>& for_each) {
  std::vector<Mapping> extra;
  for_each([&](const std::string& bytes) {
    const UChar32 c = Decode(cnv, bytes);
    if (c < 0) return;
    const auto it = from.find(c);
    if (it != from.end() && it->second.bytes == bytes) return;
    extra.push_back({c, bytes, 3});
  });
  return extra;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  for (const unsigned char b : bytes) {
    char one[8];
    std::snprintf(one, sizeof one, "\\x%02X", b);
    text += one;
  }
  return text;
}

// The substitution bytes, then the single byte that replaces an unmappable
// Latin-1 character when a multi-byte page has one (as the page converts by
// default, without fallbacks).
std::vector<std::string> Substitution(const char* source, UConverter* cnv) {
  char sub[8];
  int8_t length = sizeof sub;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_getSubstChars(cnv, sub, &length, &status);
  if (U_FAILURE(status)) Die("no substitution bytes");
  std::vector<std::string> bytes = {std::string(sub, length)};
  if (length < 2) return bytes;
  Converter strict = Open(source, true, false);
  Converter substituting = Open(source, false, false);
  for (UChar32 c = 0; c <= 0xFF; ++c) {
    std::string one;
    if (Encode(strict.get(), c, &one)) continue;
    if (Encode(substituting.get(), c, &one) && one.size() == 1) bytes.push_back(one);
    break;
  }
  return bytes;
}

// The BMP characters that the page, converting by default, replaces with the
// single substitution byte rather than the full one (|2 lines).
std::vector<Mapping> SubChar1Mappings(const char* source, const std::string& sub1) {
  Converter strict = Open(source, true, false);
  Converter substituting = Open(source, false, false);
  std::vector<Mapping> mappings;
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    std::string bytes;
    if (Encode(strict.get(), c, &bytes)) continue;
    if (Encode(substituting.get(), c, &bytes) && bytes == sub1) mappings.push_back({c, sub1, 2});
  }
  return mappings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Die("usage: make_ucm SOURCE NAME OUTPUT.ucm");
  const char* source = argv[1];
  const std::string name = argv[2];
  const std::string output = argv[3];
  Converter cnv = Open(source, true);
  const int max_bytes = ucnv_getMaxCharSize(cnv.get());
  const int min_bytes = ucnv_getMinCharSize(cnv.get());
  const auto from = FromUnicodeMappings(cnv.get());

  const std::vector<std::string> substitution = Substitution(source, cnv.get());
  std::vector<Mapping> table;
  std::vector<std::string> state_lines;
  if (max_bytes == 1) {
    table = ToUnicodeOnlyMappings(cnv.get(), from, [](const auto& visit) {
      for (int b = 0; b < 256; ++b) visit(std::string(1, static_cast<char>(b)));
    });
  } else {
    std::set<size_t> supplementary_lengths;
    for (const auto& [code_point, m] : from) {
      if (code_point > 0xFFFF) supplementary_lengths.insert(m.bytes.size());
    }
    const StateTable states(cnv.get(), supplementary_lengths);
    table = ToUnicodeOnlyMappings(cnv.get(), from,
                                  [&](const auto& visit) { states.ForEachSequence(visit); });
    for (const std::string& bytes : substitution) {
      if (!states.Allows(bytes)) Die("the substitution bytes are no sequence of the page");
    }
    state_lines = states.Lines();
  }
  for (const auto& [code_point, m] : from) table.push_back(m);
  if (substitution.size() > 1) {
    const std::vector<Mapping> sub1 = SubChar1Mappings(source, substitution[1]);
    table.insert(table.end(), sub1.begin(), sub1.end());
  }
  std::sort(table.begin(), table.end(), [](const Mapping& a, const Mapping& b) {
    return a.code_point != b.code_point ? a.code_point < b.code_point : a.bytes < b.bytes;
  });

  UErrorCode status = U_ZERO_ERROR;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << "# " << name << ": generated by make_ucm from ICU's \"" << source << "\" ("
      << ucnv_getName(cnv.get(), &status) << "); do not edit.\n";
  out << "<code_set_name>               \"" << name << "\"\n";
  out << "<mb_cur_max>                  " << max_bytes << "\n";
  out << "<mb_cur_min>                  " << min_bytes << "\n";
  out << "<uconv_class>                 \"" << (max_bytes == 1 ? "SBCS" : "MBCS") << "\"\n";
  out << "<subchar>                     " << Hex(substitution[0]) << "\n";
  if (substitution.size() > 1)
    out << "<subchar1>                    " << Hex(substitution[1]) << "\n";
  out << "<icu:charsetFamily>           \"ASCII\"\n";
  for (const std::string& line : state_lines)
    out << "<icu:state>                   " << line << "\n";
  out << "\nCHARMAP\n";
  for (const Mapping& m : table) {
    char code_point[16];
    std::snprintf(code_point, sizeof code_point, "<U%04X>", static_cast<unsigned>(m.code_point));
    out << code_point << " " << Hex(m.bytes) << " |" << m.flag << "\n";
  }
  out << "END CHARMAP\n";
  out.close();
  if (!out) {
    std::remove(output.c_str());
    Die("cannot write " + output);
  }
  return 0;
}
