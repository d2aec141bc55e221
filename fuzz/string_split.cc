// The string helpers that take texts apart over arbitrary bytes, each checked
// against a plain model of its rules: splitting with and without empty tokens,
// the key = value split, trimming in place and into another buffer, and the
// first-occurrence replacement in place and into another buffer. Input: the
// separator bytes, the text to find and its replacement, each ended by a NUL,
// then the text. Every buffer is a heap block of exactly the size the call may
// use, so ASan sees any write past it.
#include <valt/list.h>
#include <valt/string.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.h"

namespace {

using Tokens = std::vector<std::string>;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string NextField(std::string_view* input) {
  const size_t end = input->find('\0');
  std::string field(input->substr(0, end));
  input->remove_prefix(end == input->npos ? input->size() : end + 1);
  return field;
}

// Every token between separator bytes, empty ones included.
Tokens ModelSplit(const std::string& text, const std::string& separators) {
  Tokens tokens(1);
  for (const char c : text) {
    if (separators.find(c) != std::string::npos) {
      tokens.emplace_back();
    } else {
      tokens.back().push_back(c);
    }
  }
  return tokens;
}

// Blanks (TAB, LF, CR, space) off both ends, then one pair of enclosing
// double quotes.
std::string ModelTrim(std::string_view text) {
  const auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

// Runs a splitter on a fresh list; its result and the items it added.
template <typename Split>
int RunSplit(Split split, Tokens* items) {
  VLIBSZLIST* list = PslVLIBSzListAlloc(512);
  if (list == nullptr) return -2;
  const int result = split(&list);
  valt::Handle<VLIBSzListFree> owned(list);
  items->clear();
  for (int i = 0; i < list->nItem; ++i) items->emplace_back(SzVLIBSzListGet(list, i));
  return result;
}

std::unique_ptr<char[]> Block(const std::string& text, size_t size) {
  std::unique_ptr<char[]> block(new char[size]);
  std::memcpy(block.get(), text.c_str(), std::min(size, text.size() + 1));
  return block;
}

void CheckSplitters(const std::string& text, const std::string& separators) {
  Tokens items;
  const Tokens all = ModelSplit(text, separators);
  Check(RunSplit(
            [&](PVLIBSZLIST* list) { return VLIBStrSep(text.c_str(), separators.c_str(), list); },
            &items) == static_cast<int>(all.size()));
  Check(items == all);

  Tokens non_empty;
  for (const std::string& token : all) {
    if (!token.empty()) non_empty.push_back(token);
  }
  Check(RunSplit(
            [&](PVLIBSZLIST* list) { return VLIBStrTok(text.c_str(), separators.c_str(), list); },
            &items) == static_cast<int>(non_empty.size()));
  Check(items == non_empty);

  const size_t equals = text.find('=');
  const std::string key = ModelTrim(std::string_view(text).substr(0, equals));
  const int pair =
      RunSplit([&](PVLIBSZLIST* list) { return VLIBStrSepPair(text.c_str(), list); }, &items);
  if (key.empty()) {
    Check(pair == -1 && items.empty());
  } else if (equals == std::string::npos) {
    Check(pair == -1 && items == Tokens{key});
  } else {
    Check(pair == 0 && items == Tokens{key, ModelTrim(std::string_view(text).substr(equals + 1))});
  }
}

void CheckTrim(const std::string& text) {
  const std::string trimmed = ModelTrim(text);
  const int length = static_cast<int>(trimmed.size());
  auto in_place = Block(text, text.size() + 1);
  Check(VLIBStrTrimSpace(in_place.get(), nullptr) == length);
  Check(in_place.get() == trimmed);
  auto source = Block(text, text.size() + 1);
  auto destination = std::make_unique<char[]>(trimmed.size() + 1);
  Check(VLIBStrTrimSpace(source.get(), destination.get()) == length);
  Check(destination.get() == trimmed);
  Check(source.get() == text);
}

void CheckReplace(const std::string& text, const std::string& find, const std::string& replace) {
  const size_t at = text.find(find);
  const long long needed = static_cast<long long>(text.size()) -
                           static_cast<long long>(find.size()) +
                           static_cast<long long>(replace.size()) + 1;
  if (needed < 1) return;  // the text to find is longer than the text: never found
  const int size = static_cast<int>(needed);
  const std::string expected =
      at == std::string::npos ? text : text.substr(0, at) + replace + text.substr(at + find.size());
  const int found = at == std::string::npos ? 0 : 1;

  auto source = Block(text, text.size() + 1);
  auto destination = std::make_unique<char[]>(needed);
  Check(VLIBStrReplace(source.get(), find.c_str(), replace.c_str(), destination.get(), size) ==
        found);
  Check(source.get() == text);
  if (found == 1) Check(destination.get() == expected);
  // One byte short is refused before anything is written.
  Check(VLIBStrReplace(source.get(), find.c_str(), replace.c_str(), destination.get(), size - 1) ==
        -1);

  auto in_place = Block(text, std::max<size_t>(needed, text.size() + 1));
  Check(VLIBStrReplace(in_place.get(), find.c_str(), replace.c_str(), nullptr, size) == found);
  Check(in_place.get() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string separators = NextField(&input);
  const std::string find = NextField(&input);
  const std::string replace = NextField(&input);
  const std::string text = NextField(&input);
  CheckSplitters(text, separators);
  CheckTrim(text);
  CheckReplace(text, find, replace);
  return 0;
}
