/* Ring-buffer event logs.
 *
 * The device records its events (system, connection, backup, copy,
 * network-backup and camera events) in binary files of bounded size, written
 * as ring buffers. The configuration "/etc/valtlog.conf" names each class's
 * file ("syslogfile", "connlogfile", ...) and its maximum size in bytes
 * ("syslogfilesize_MAX", ...); a key that is absent, has nothing after its
 * '=' or is too long (a file name of 32 bytes or more, a size of more than 10
 * characters) gives the class's default.
 *
 * A log file, little-endian: "VALT", 4 reserved bytes, the u32 offset of the
 * oldest record (start) and the u32 offset just past the newest (end), then
 * the records. Linear while start <= end (records from start to end); wrapped
 * while end < start (the oldest from start up to a wrap mark, a u16 0 where a
 * length would stand, then the newest from offset 16 up to end). A record: u16
 * total length (24 + the six text lengths), u16 level, u32 time (seconds since
 * 1970, UTC), u16 program name length, u16 user name length, u32 event code,
 * four u16 text lengths, then the program name, the user name and the four
 * texts back to back, without terminators.
 *
 * Writers of one log serialise on an exclusive flock of the log file itself,
 * waited for up to about ten seconds, after which the record is written
 * without it; trimming takes the same lock and replaces the file by rename,
 * and a writer that then holds the replaced file opens the new one. A record
 * reaches the disk before the end offset that covers it.
 *
 * Failures are reported by the result and the system log (LOG_ERR); the unit
 * records only ERR_OPEN_FAILED, when the configuration cannot be created,
 * beside what the key/value reader and the user look-up record. The process's
 * current maximum is one value, not reentrant: the device's programs are
 * single-threaded. */
#ifndef VALT_LOG_H_
#define VALT_LOG_H_

#include <valt/base.h>

/* The log configuration. */
#define VALT_LOG_CONF "/etc/valtlog.conf"

/* Log classes. */
typedef enum VALTLOGCLASS {
  VALT_LOG_SYS = 1,    /* "/var/log/valtsys.log", default maximum 131072 */
  VALT_LOG_MAN = 2,    /* written as VALT_LOG_SYS; VALTLogChangeSize trims "manlogfile"
                          ("/var/log/valtman1.log") */
  VALT_LOG_CONN = 3,   /* "/var/log/valtconn.log", 65536; so are the rest */
                       /* 4: no log */
  VALT_LOG_BKP = 5,    /* "/var/log/valtbackup.log" */
  VALT_LOG_COPY = 6,   /* "/var/log/valtcopy.log" */
  VALT_LOG_NETBKP = 7, /* "/var/log/valtnetbkp.log" */
  VALT_LOG_CAM = 8     /* "/var/log/valtcam.log" */
} VALTLOGCLASS;

VALT_BEGIN_DECLS

/* Appends one record to the log of the class (VALTLOGCLASS values): the
 * program's short name, the acting user (USERNAME when set, else the
 * effective uid's name, "" when it cannot be found; at most 255 characters,
 * "root" written as "admin"), the level, the event code and the four texts (a
 * null text is written empty, an empty one as a single blank). Creates a
 * missing configuration first (and trims the class's file to the class's
 * default maximum); trims the file to the maximum the configuration gives,
 * when it gives one. When the record would pass the maximum, it goes to
 * offset 16 and the oldest records in its way are dropped. A record longer
 * than 65535 bytes, or than the maximum less 18 (a maximum of 0 keeps only
 * the newest record), is refused before the file is touched. 0, or -1 (a
 * class outside 1 to 8 is also logged, class 4 is not). */
VALT_API int VALTLogSet1(int logClass, unsigned short level, unsigned int eventCode,
                         const char* szText1, const char* szText2, const char* szText3,
                         const char* szText4) VALT_NOEXCEPT;

/* Writes the default configuration (fourteen lines: each class's file and
 * maximum, 65536 bytes for all) over "/etc/valtlog.conf". 0, or -1
 * (ERR_OPEN_FAILED when the file cannot be created). */
VALT_API int VALTLogSetLogConf(void) VALT_NOEXCEPT;

/* Trims the file that the configuration names for the class (VALT_LOG_MAN:
 * "manlogfile") to at most newSize bytes, keeping the newest records that
 * fit: they are copied, oldest first, into a fresh linear log that replaces
 * the file. 0 when the class has no file, the file does not exist (logged),
 * is small enough, or was trimmed; -1 when trimming failed, the old file left
 * as it was. */
VALT_API int VALTLogChangeSize(int newSize, int logClass) VALT_NOEXCEPT;

/* One write() of count bytes to fd; its result, a failure also logged. */
VALT_API int VALTLogWriteByte(int fd, const void* pBuf, int count) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_LOG_H_ */
