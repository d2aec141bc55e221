// The secret of a net-backup account, made from its clear password the way
// "/etc/rsyncd.secrets" stores it and the rsync client sends it.
#ifndef VALT_SDK_NETBKP_NETBKP_SECRET_H_
#define VALT_SDK_NETBKP_NETBKP_SECRET_H_

#include <string>

namespace valt::netbkp {

// The password's DES crypt text, '|', and the Base64 text of the password
// enciphered into a zero-filled buffer of 769 bytes (the encoder stops at a
// group that begins with a zero byte). False when the password is refused: by
// crypt (512 bytes or more), or by the cipher (769 bytes or more).
bool MakeSecret(const char* password, std::string* secret);

}  // namespace valt::netbkp

#endif  // VALT_SDK_NETBKP_NETBKP_SECRET_H_
