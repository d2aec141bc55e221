/* Password hashes of the Samba password file: the LM hash and the NT hash.
 *
 * Both take a UTF-8 password and write exactly 16 raw bytes into the caller's
 * buffer, which must have room for at least 16; nothing else is written, and
 * a call that fails leaves the buffer as it was. The user database stores
 * each as 32 upper-case hexadecimal digits in the user's smbpasswd line.
 *
 * The LM hash upper-cases the password, converts it into the DOS code page
 * that the device's "codepage" setting names (valt/conf.h), cuts or pads it to
 * 14 bytes and encrypts the constant "KGS!@#$%" under each 7-byte half as a
 * DES key. The NT hash is the MD4 digest of the password in UTF-16
 * little-endian, cut after its 127th unit; a character above U+FFFF is one
 * surrogate pair, as SMB clients hash it, and a pair that does not fit whole
 * is left out.
 *
 * Failures return -1 and record their code in the error state (valt/error.h):
 * ERR_BAD_PARAMETER for a null argument, ERR_BUFFER_TOO_SMALL for an output
 * size below 16; the LM hash passes on the codes of the upper-casing, the
 * code-page setting and the conversion, and fails without a code of its own
 * when the password's upper-cased or converted form does not fit into 127
 * bytes. The NT hash never fails on the password's length or content: it
 * hashes a text up to its first ill-formed UTF-8 character and logs that
 * character's position (never the password) at LOG_ERR. */
#ifndef VALT_CRYPT_H_
#define VALT_CRYPT_H_

#include <valt/base.h>

VALT_BEGIN_DECLS

/* The LM hash of szPasswd into pOut (cbOut bytes). 0, or -1. */
VALT_API int VALTEncodingSmbLMHash(const char* szPasswd, unsigned char* pOut,
                                   int cbOut) VALT_NOEXCEPT;

/* The NT hash of szPasswd into pOut (cbOut bytes). 0, or -1. */
VALT_API int VALTEncodingSmbMD4Hash(const char* szPasswd, unsigned char* pOut,
                                    int cbOut) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_CRYPT_H_ */
