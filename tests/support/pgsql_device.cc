/*
 * Sets up a simulated device with a real database server behind the device's service script, links
 * to the real client programs, account files with an added account, and an indexer stub that logs
 * its runs, then reads back what the server logged and runs queries against it.
 * PrepareMediaDatabase has to run first: it writes the service script that QueryDatabases starts,
 * and that script's server writes the server.log that ServerStatements reads. All state is shared
 * through the device tree, mainly the data directory at kPgsqlData.
 */
#include "tests/support/pgsql_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/temp_dir.h"
#include "updater/shell.h"

namespace updater_e2e {
namespace {

// On start it makes the cluster only when PG_VERSION is missing or empty, and only then creates
// the databases. A later start skips that step, so fixture rows are made once. It removes a
// leftover lock file only when the process named in its first line is not a running postgres. The
// prefix "%u@%d:" puts user and database at the front of each log line, and log_statement=none
// keeps the fixture's own SQL out of the log.
constexpr char kServiceScript[] = R"sh(#!/bin/sh
# Test fixture at the device's database service script: a real PostgreSQL 15
# server for the media databases (tests/support/pgsql_device.h).
bin=/usr/lib/postgresql/15/bin
data=/volume1/@database/pgsql
sockets=/var/run/postgresql
owner=admin
as_owner() { setpriv --reuid="$owner" --regid="$(id -g "$owner")" --clear-groups -- "$@"; }
case "$1" in
start)
  mkdir -p "$sockets" && chown "$owner" "$sockets" || exit 1
  fresh=
  if [ ! -s "$data/PG_VERSION" ]; then
    mkdir -p "$data" && chown "$owner" "$data" && chmod 700 "$data" || exit 1
    as_owner "$bin/initdb" -D "$data" -U "$owner" -A trust -E UTF8 --locale=C --no-sync \
      >/dev/null || exit 1
    fresh=1
  fi
  # A server killed with its device left its lock files behind; no process
  # of this device holds them.
  for lock in "$data/postmaster.pid" "$sockets/.s.PGSQL.5432.lock"; do
    [ -f "$lock" ] || continue
    pid=$(head -n 1 "$lock")
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = postgres ] || rm -f "$lock"
  done
  as_owner "$bin/pg_ctl" -D "$data" -w -s -l "$data/server.log" -o "-c listen_addresses= \
-c unix_socket_directories=$sockets -c fsync=off -c log_statement=all \
-c log_line_prefix=%u@%d:" start || exit 1
  [ -z "$fresh" ] && exit 0
  PGOPTIONS='-c log_statement=none' "$bin/psql" -X -q -v ON_ERROR_STOP=1 -U "$owner" -d postgres <<'SQL' || exit 1
CREATE DATABASE photo;
CREATE DATABASE download;
CREATE DATABASE mediaserver;
\c photo
CREATE TABLE photo_image(id serial PRIMARY KEY, path text NOT NULL, timetaken timestamp);
INSERT INTO photo_image(path, timetaken) VALUES ('/volume1/photo/a.jpg', '2006-05-04 03:02:01');
CREATE TABLE photo_user(id serial PRIMARY KEY, name varchar(64));
INSERT INTO photo_user(name) VALUES ('guest');
\c download
CREATE TABLE download_queue(id serial PRIMARY KEY, url text);
INSERT INTO download_queue(url) VALUES ('http://download.invalid/a');
\c mediaserver
CREATE TABLE media(id serial PRIMARY KEY, path text);
SQL
  ;;
stop)
  as_owner "$bin/pg_ctl" -D "$data" -w -s -m fast stop
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 1
  ;;
esac
)sh";

// Records its arguments and how many client statements the server had
// logged by then, so that a test sees it ran after the database commands.
constexpr char kIndexerScript[] = R"sh(#!/bin/sh
# Test fixture at the device's media indexer path.
printf '%s\n' "$*" >> /tmp/valtindex.runs
n=$(grep -c '^[a-z][a-z]*@[a-z][a-z]*:' /volume1/@database/pgsql/server.log 2>/dev/null)
printf 'after %s statements\n' "${n:-0}" >> /tmp/valtindex.runs
)sh";

// su's PAM services: root may become anyone without a password.
constexpr char kSuPam[] =
    "auth sufficient pam_rootok.so\nauth required pam_deny.so\naccount required pam_permit.so\n"
    "session required pam_permit.so\n";

// Directory of the client programs, joined with a program name and linked into
// /usr/valt/pgsql/bin.
constexpr char kPostgresBin[] = "/usr/lib/postgresql/15/bin/";

// Replaces whatever is at device_path with a symbolic link. The target is written as given,
// without going through Host, and a failed unlink (for example, nothing there yet) is ignored.
void Link(const SimDevice& device, const std::string& target, const std::string& device_path) {
  const std::string host = device.Host(device_path);
  unlink(host.c_str());
  EXPECT_EQ(symlink(target.c_str(), host.c_str()), 0) << host;
}

// Splits on newlines: "a\n\nb\n" gives {"a", "", "b"}, with no empty element for the final
// newline, and "" gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The folders are made before the files and links placed into them, and the private folder gets
// mode 0700.
void PrepareMediaDatabase(SimDevice& device) {
  for (const char* dir : {"/usr/valt/etc", "/usr/valt/etc/rc.d", "/usr/valt/bin", "/usr/valt/pgsql",
                          "/usr/valt/pgsql/bin", "/etc/pam.d", "/etc/alternatives"}) {
    device.MakeDir(dir);
  }
  device.MakeDir("/usr/valt/etc/private", 0700);
  device.Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
  device.Write("/etc/shadow", "root:*:14000:0:99999:7:::\n", 0600);
  device.Write("/etc/mail", "# record user email\n");
  device.Write("/usr/valt/etc/private/smbpasswd", "", 0600);
  device.Write("/etc/pam.d/su", kSuPam);
  device.Write("/etc/pam.d/su-l", kSuPam);
  // The account's shell "/bin/csh" is the host's link through the
  // alternatives in /etc, which the device replaces.
  Link(device, "/usr/bin/bsd-csh", "/etc/alternatives/csh");
  for (const char* program : {"psql", "pg_dump", "dropdb"}) {
    Link(device, std::string(kPostgresBin) + program,
         std::string("/usr/valt/pgsql/bin/") + program);
  }
  // Mode 0755 so the script can be started as a program by its path.
  device.Write(kPgsqlService, kServiceScript, 0755);
  device.Write("/usr/valt/bin/valtindex", kIndexerScript, 0755);
  // Adds admin (uid 1024, group 100) through the device's account program, after the account files
  // above already hold root.
  const RunResult added =
      device.Run({}, {VALT_DEVICE_ACCOUNT_PATH, "admin", "1024", "100", "admin-password"});
  EXPECT_EQ(added.status, 0) << added.err;
}

// A missing log gives no lines.
std::vector<std::string> ServerStatements(const SimDevice& device) {
  std::vector<std::string> statements;
  for (const std::string& line :
       Lines(valt::test::Exists(device.Host(std::string(kPgsqlData) + "/server.log"))
                 ? valt::test::ReadFile(device.Host(std::string(kPgsqlData) + "/server.log"))
                 : "")) {
    // Lines of the server itself have no user.
    if (line.empty() || line[0] == '@' || line.find('@') == std::string::npos) continue;
    // The filter drops server lines, which start with "@:" because their user and database are
    // empty, and lines with no '@'. Only the first line of a statement spanning several lines is
    // kept. "admin@photo:LOG:  statement: SELECT 1" is kept; "@:LOG:  database system is ready" is
    // not.
    if (line.find(":LOG:  statement: ") != std::string::npos ||
        line.find(":ERROR:  ") != std::string::npos ||
        line.find(":STATEMENT:  ") != std::string::npos) {
      statements.push_back(line);
    }
  }
  return statements;
}

std::vector<std::string> QueryDatabases(
    const SimDevice& device, const std::vector<std::pair<std::string, std::string>>& queries) {
  // Printed after each query so that the combined output can be cut back into one answer per
  // query.
  constexpr char kEnd[] = "--end of query--";
  // The script exits with 1 when the service does not start. The run status then fails the check
  // below, and fewer answers come back.
  std::string script = std::string(kPgsqlService) + " start >/dev/null || exit 1\n";
  for (const auto& [database, sql] : queries) {
    // -X skips any startup file, and -At prints unaligned rows with no headers. 2>&1 makes an
    // error message the query's answer. log_statement=none keeps these queries out of
    // ServerStatements.
    script += "PGOPTIONS='-c log_statement=none' /usr/valt/pgsql/bin/psql -X -At -U admin -d " +
              ShellQuote(database) + " -c " + ShellQuote(sql) + " 2>&1\necho " + ShellQuote(kEnd) +
              "\n";
  }
  const RunResult run = device.Run({}, {"/bin/sh", "-c", script});
  EXPECT_EQ(run.status, 0) << run.err;
  // Starts with one open answer. Each marker closes the current answer and opens the next, so
  // output "1\n--end of query--\nx\n--end of query--\n" gives {"1\n", "x\n", ""} before the pop.
  std::vector<std::string> answers(1);
  for (const std::string& line : Lines(run.out)) {
    if (line == kEnd) {
      answers.emplace_back();
    } else {
      answers.back() += line + "\n";
    }
  }
  // Drops the empty answer opened by the last marker. The vector is never empty here because it
  // starts with one element.
  answers.pop_back();
  EXPECT_EQ(answers.size(), queries.size()) << run.out;
  return answers;
}

}  // namespace updater_e2e
