// Fuzzes the reader of smb.conf's sections that builds the share cache,
// checked against a plain model of the rules: lines end at a LF or their
// first NUL; a header is a line that begins with '[' and whose last byte that
// is no white space is a ']'; a reserved section keeps its trimmed lines; a
// share section keeps its "key = value" pairs (a later key wins), passes over
// empty and comment lines and is dropped whole for any other line; a user
// list keeps the quotes that hold its names.
#include <strings.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/share.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/share/share_internal.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Section {
  std::string name;
  int type = 0;
  std::vector<std::string> items;
  std::map<std::string, std::string> pairs;
  bool operator==(const Section&) const = default;
};

class Recorder : public valt::share::SectionSink {
 public:
  valt::share::Stored Store(const char* name, int type, const VLIBSZLIST* list,
                            const VLIBSZHASH* hash) override {
    Section section{name, type, {}, {}};
    for (int i = 0; i < list->nItem; ++i) section.items.emplace_back(list->pszItem[i]);
    for (int i = 0; i < hash->nSlot; ++i) {
      if (hash->slot[i].pszKey != nullptr) {
        section.pairs[hash->slot[i].pszKey] = hash->slot[i].pszValue;
      }
    }
    sections.push_back(section);
    return valt::share::Stored::kStored;
  }
  std::vector<Section> sections;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Blanks, then one pair of enclosing double quotes.
std::string Trim(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

bool IsHeader(std::string_view line) {
  if (line.empty() || line[0] != '[') return false;
  for (size_t i = line.size() - 1; i > 0; --i) {
    if (line[i] == ']') return true;
    if (!IsWhite(line[i])) return false;
  }
  return false;
}

std::string HeaderName(std::string_view line) {
  const size_t open = line.find('[');
  if (open != line.npos) line.remove_prefix(open + 1);
  line = line.substr(0, 494);
  const size_t close = line.rfind(']');
  if (close != line.npos) line = line.substr(0, close);
  return std::string(line);
}

bool IsReserved(const std::string& name) {
  for (const char* reserved : {"global", "homes", "home", "printers"}) {
    if (strcasecmp(name.c_str(), reserved) == 0) return true;
  }
  return false;
}

std::vector<Section> Model(std::string_view input) {
  std::vector<Section> sections;
  Section pending;
  bool open = false;
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const size_t lf = input.find('\n');
    lines.push_back(input.substr(0, lf == input.npos ? input.size() : lf + 1));
    input.remove_prefix(lf == input.npos ? input.size() : lf + 1);
  }
  for (std::string_view line : lines) {
    line = line.substr(0, line.find('\0'));
    if (IsHeader(line)) {
      if (open) sections.push_back(pending);
      pending = Section{HeaderName(line), 0, {}, {}};
      pending.type = IsReserved(pending.name) ? VALT_SECTION_RESERVED : VALT_SECTION_SHARE;
      if (pending.type == VALT_SECTION_RESERVED) pending.items.push_back(pending.name);
      open = true;
      continue;
    }
    if (!open) continue;
    const std::string text = Trim(line);
    if (pending.type == VALT_SECTION_RESERVED) {
      pending.items.push_back(text);
      continue;
    }
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    const size_t eq = text.find('=');
    const std::string key = eq == text.npos ? std::string() : Trim(text.substr(0, eq));
    if (key.empty()) {
      open = false;
      continue;
    }
    const bool list = key == "invalid users" || key == "write list" || key == "read list";
    pending.pairs[key] = list ? std::string(TrimBlanks(std::string_view(text).substr(eq + 1)))
                              : Trim(text.substr(eq + 1));
  }
  if (open) sections.push_back(pending);
  return sections;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  FILE* file = fmemopen(input.data(), input.size(), "r");
  if (file == nullptr) return 0;
  Recorder recorder;
  const int result = valt::share::ReadSections(file, &recorder);
  std::fclose(file);
  Check(result == 0);
  Check(recorder.sections == Model(input));
  return 0;
}
