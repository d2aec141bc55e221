// The string cipher's tables, open to the tests of its set-up.
#ifndef VALT_SDK_NETBKP_CRYPT_STR_CRYPT_H_
#define VALT_SDK_NETBKP_CRYPT_STR_CRYPT_H_

#include <array>
#include <cstdint>

namespace valt::netbkp {

struct CipherTables {
  std::array<uint8_t, 256> rotor;      // a permutation of 0 to 255
  std::array<uint8_t, 256> reflector;  // pairs every value with another
  std::array<uint8_t, 256> inverse;    // the rotor's inverse
};

// The tables as the last set-up left them.
const CipherTables& CurrentCipherTables();

}  // namespace valt::netbkp

#endif  // VALT_SDK_NETBKP_CRYPT_STR_CRYPT_H_
