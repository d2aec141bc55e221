/* The platform SDK: every public module at once. */
#ifndef VALT_SDK_H_
#define VALT_SDK_H_

#include <valt/base.h>
#include <valt/base64.h>
#include <valt/conf.h>
#include <valt/crypt.h>
#include <valt/db.h>
#include <valt/domain.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/hw.h>
#include <valt/list.h>
#include <valt/lock.h>
#include <valt/log.h>
#include <valt/mtd.h>
#include <valt/net.h>
#include <valt/netbkp.h>
#include <valt/proc.h>
#include <valt/share.h>
#include <valt/string.h>
#include <valt/unicode.h>
#include <valt/user.h>

#endif /* VALT_SDK_H_ */
