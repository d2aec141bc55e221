// The secret of a net-backup account.
#include "netbkp/netbkp_secret.h"

#include <valt/base64.h>
#include <valt/netbkp.h>

#include <cstring>

namespace valt::netbkp {

namespace {

// The cipher text of a password of up to 768 bytes and at least one zero
// byte; the hash's buffer has the same size.
constexpr int kPartSize = 769;

// Clears the cipher text, which gives the password back, however the call ends.
class ClearedOnExit {
 public:
  explicit ClearedOnExit(char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  ~ClearedOnExit() { explicit_bzero(bytes_, size_); }
  ClearedOnExit(const ClearedOnExit&) = delete;
  ClearedOnExit& operator=(const ClearedOnExit&) = delete;

 private:
  char* bytes_;
  size_t size_;
};

}  // namespace

bool MakeSecret(const char* password, std::string* secret) {
  char hash[kPartSize];
  if (VALTNetBkpCryptPass(password, hash, sizeof hash) != 0) return false;
  char cipher[kPartSize];
  const ClearedOnExit cleared(cipher, sizeof cipher);
  if (VALTStrCrypt(password, cipher, sizeof cipher) != 0) return false;
  const char* text = SzBase64EncodeOneLine(cipher, sizeof cipher);
  if (text == nullptr) return false;
  *secret = std::string(hash) + '|' + text;
  return true;
}

}  // namespace valt::netbkp
