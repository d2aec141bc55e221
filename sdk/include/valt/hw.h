/* The board test: which hardware the software runs on.
 *
 * Reads the model identifier `unique` of "/etc.defaults/valtinfo.conf" and the
 * kernel's hardware-version text "/proc/sys/kernel/valt_hw_version". Every
 * failure counts as "no"; nothing is recorded in the error state. */
#ifndef VALT_HW_H_
#define VALT_HW_H_

#include <valt/base.h>

VALT_BEGIN_DECLS

/* 1 for a "junior" board, else 0: a model identifier that begins with
 * "sdkdebug" or ends with "_junior" (case matters), or else a first
 * hardware-version line whose last character (the newline) dropped ends with
 * "-j". A missing identifier, or one shorter than 6 characters, is never a
 * junior board, whatever the kernel says. */
VALT_API int VALTHWIsJunior(void) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_HW_H_ */
