// Fuzz target: a sequence of set, remove, get, clear and enumeration calls on
// one hash, checked after every step against std::unordered_map. Keys are
// short so that they collide, values vary in length so that values are
// replaced in place and elsewhere, and keys and values are sometimes taken
// from the hash itself.
#include <valt/hash.h>
#include <valt/list.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Hands out the input byte by byte; once it is used up every read gives 0, so a step can still
// draw its key and value at the very end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The length is the first byte modulo max_length + 1, e.g. max 3 and byte 7 gives 7 % 4 = 3;
  // zero bytes become 'a' so no text holds an inner NUL and c_str() matches the model's key.
  std::string Text(size_t max_length) {
    const size_t length = Byte() % (max_length + 1);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
      const uint8_t b = Byte();
      text.push_back(static_cast<char>(b == 0 ? 'a' : b));
    }
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  // The first byte sets the hash's starting size; HashSetValue takes the pointer's address, so
  // later steps use whatever it leaves there.
  PVLIBSZHASH hash = PslVLIBSzHashAlloc(in.Byte());
  Check(hash != nullptr);
  std::unordered_map<std::string, std::string> model;
  while (!in.empty()) {
    const uint8_t op = in.Byte();
    const std::string key = in.Text(3);
    // op % 6: 0 and 1 set, 2 sets from the hash's own texts, 3 removes, 4 may clear, 5 gets.
    switch (op % 6) {
      case 0:
      case 1: {
        // op % 2 equals op % 6 % 2 here, so case 0 sets values up to 8 bytes and case 1 up to 255.
        const std::string value = in.Text(op % 2 == 0 ? 8 : 255);
        const int index = HashSetValue(&hash, key.c_str(), value.c_str());
        Check(index >= 0 && index < hash->nSlot && hash->slot[index].pszKey == key);
        model[key] = value;
        break;
      }
      case 2: {  // a key and a value that lie in the hash itself
        if (model.empty()) break;
        const std::string some_key = model.begin()->first;
        const std::string some_value = model.begin()->second;
        const char* stored_key = nullptr;
        for (int i = 0; i < hash->nSlot; ++i) {
          // The stored pointer itself is wanted, not the model's copy, so the set receives
          // arguments lying inside the hash's storage.
          if (hash->slot[i].pszKey != nullptr && hash->slot[i].pszKey == some_key)
            stored_key = hash->slot[i].pszKey;
        }
        const char* stored_value = SzVLIBSzHashGetValue(hash, some_key.c_str());
        Check(stored_key != nullptr && stored_value != nullptr);
        // Bit 8 picks the fresh key over the stored value as key; bit 16 picks the stored key over
        // the stored value as value, mirrored in the model.
        const std::string new_key = op & 8 ? key : std::string(stored_value);
        Check(HashSetValue(&hash, op & 8 ? key.c_str() : stored_value,
                           op & 16 ? stored_key : stored_value) >= 0);
        model[new_key] = op & 16 ? some_key : some_value;
        break;
      }
      case 3: {
        const char* removed = SzVLIBSzHashRemove(hash, key.c_str());
        const auto it = model.find(key);
        Check((removed != nullptr) == (it != model.end()));
        if (removed != nullptr) {
          Check(it->second == removed);
          model.erase(it);
        }
        break;
      }
      case 4:
        // Bit 64 decides, so only about half of these steps clear.
        if (op & 64) {
          Check(HashClear(hash) == hash);
          model.clear();
        }
        break;
      default: {
        const char* value = SzVLIBSzHashGetValue(hash, key.c_str());
        const auto it = model.find(key);
        Check((value != nullptr) == (it != model.end()));
        if (value != nullptr) Check(it->second == value);
      }
    }
    Check(hash->nUsed == static_cast<int>(model.size()));
    // The free pointer plus the free bytes must end exactly cbStr bytes past the slot array.
    Check(hash->cbFree >= 0 && hash->pszNext + hash->cbFree ==
                                   reinterpret_cast<char*>(&hash->slot[hash->nSlot]) + hash->cbStr);
  }
  for (const auto& [key, value] : model) {
    const char* stored = SzVLIBSzHashGetValue(hash, key.c_str());
    Check(stored != nullptr && value == stored);
  }
  PVLIBSZLIST keys = PslVLIBSzListAlloc(0);
  // With unique model keys and equal counts, the membership checks prove each key is listed once.
  Check(VLIBSzHashEnumKey(hash, &keys) == static_cast<int>(model.size()));
  Check(keys->nItem == static_cast<int>(model.size()));
  for (int i = 0; i < keys->nItem; ++i) Check(model.count(keys->pszItem[i]) == 1);
  VLIBSzListFree(keys);
  VLIBSzHashFree(hash);
  return 0;
}
