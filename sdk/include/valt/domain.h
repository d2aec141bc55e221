/* Domain membership: whether the device belongs to a Windows domain.
 *
 * The answers come from the [global] section of the Samba configuration
 * "/usr/valt/etc/smb.conf": its "security" mode ("ads" for Active Directory,
 * "domain" for an RPC domain, anything else for none; compared with case), and
 * the domain's name, "realm" under "ads" and "workgroup" otherwise. Keys are
 * matched exactly as the file writes them (lower case). Whether a membership
 * actually works is asked of the Samba tool "/usr/valt/bin/net" through the
 * shell; only its exit status counts. Nothing here changes a file.
 *
 * The configuration readers record their own codes in the error state
 * (valt/error.h); missing keys and sections are reported to the system log
 * only. SmbIsSecurityAds and SmbTestJoin never record a code of their own. */
#ifndef VALT_DOMAIN_H_
#define VALT_DOMAIN_H_

#include <valt/base.h>

VALT_BEGIN_DECLS

/* 1 when the first "security" line of the configuration says exactly "ads",
 * else 0 (also when the file or the key is missing). */
VALT_API int SmbIsSecurityAds(void) VALT_NOEXCEPT;
/* Copies the domain's name (the realm under security "ads", else the
 * workgroup) into szBuf, which is zero-filled first, and sets *pfDomain to 1
 * for security "domain" or "ads", else to 0. Returns 0, or -1 with szBuf and
 * *pfDomain as they were: the configuration or its [global] section cannot
 * be read ("VLIBFileGetSection failed [%X]!!" at LOG_ERR with the reader's
 * code), a key is missing ("key [%s] not found or error!!" with its name),
 * ERR_BAD_PARAMETER (null szBuf or pfDomain, cbBuf not positive),
 * ERR_OUT_OF_MEMORY, or ERR_BUFFER_TOO_SMALL (a name of cbBuf bytes or more,
 * which is never cut). */
VALT_API int WinsQuery1(char* szBuf, int cbBuf, int* pfDomain) VALT_NOEXCEPT;
/* 0 when the configuration names a domain mode and "/usr/valt/bin/net ads
 * testjoin" (fAds not 0) or "/usr/valt/bin/net rpc testjoin" (fAds 0) exits with
 * status 0, its output dropped; -1 otherwise, the tool not run when no domain
 * mode is configured. Callers pass SmbIsSecurityAds() as fAds. */
VALT_API int SmbTestJoin(int fAds) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_DOMAIN_H_ */
