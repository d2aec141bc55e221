// The device's media database for end-to-end runs of the updater: a real
// PostgreSQL 15 server behind the device's service script, the real client
// programs at the device's paths, the device user "admin" as a real account
// (added through the SDK) with what `su -l admin` needs, and a media indexer
// that records its runs. Everything is placed into the device root as test
// fixtures; the product installs none of it.
//
// The service script ("/usr/valt/etc/rc.d/S20pgsql.sh start") makes the
// cluster under the volume on its first start (trust authentication on the
// client programs' built-in socket directory "/var/run/postgresql", owned by
// admin) with the databases the installed firmware had: photo (photo_image
// with a timestamp timetaken, photo_user), download and mediaserver, one row
// each. The server logs every statement of a client but the fixture's own.
#ifndef VALT_TESTS_SUPPORT_PGSQL_DEVICE_H_
#define VALT_TESTS_SUPPORT_PGSQL_DEVICE_H_

#include <string>
#include <utility>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {

inline constexpr char kPgsqlService[] = "/usr/valt/etc/rc.d/S20pgsql.sh";
inline constexpr char kPgsqlData[] = "/volume1/@database/pgsql";
// One line per run of the media indexer: its arguments, then "after N
// statements" with the number of client statements the server had logged.
inline constexpr char kIndexerRuns[] = "/tmp/valtindex.runs";

// Places the fixtures and adds admin (uid 1024, group 100) to the account
// files, which it writes with root alone first.
void PrepareMediaDatabase(SimDevice& device);

// The server log's lines of client statements and their errors, in order,
// each as "user@database:LOG:  statement: ...", or "...:ERROR:  ..." and the
// failed text as "...:STATEMENT:  ...".
std::vector<std::string> ServerStatements(const SimDevice& device);

// Starts the service in a fresh run and runs each query (database, SQL) as
// admin: what psql prints unaligned and tuples only, one text per query.
std::vector<std::string> QueryDatabases(
    const SimDevice& device, const std::vector<std::pair<std::string, std::string>>& queries);

}  // namespace updater_e2e

#endif  // VALT_TESTS_SUPPORT_PGSQL_DEVICE_H_
