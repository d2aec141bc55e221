// The one-time migrations and the media database step of a real update, one
// simulated device for every build window of the installed firmware that the
// package analysis knows: the migrations the window selects ran and changed
// what they change (the FIS directory byte for byte, the FTP passive range,
// the rsync daemon's files with their modes and owners, the smmsp group), and
// the media database's commands ran in their order on a real PostgreSQL
// server. The others left their files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "devsim/flash/fis_directory.h"
#include "tests/support/file_state.h"
#include "tests/support/pgsql_device.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

using valt::test::FileState;

// Every window's update, the configuration migration after these steps
// included, ends with 0 and the last progress record "R:0:      ".
constexpr int kUpdateResult = 0;
const std::string kLastRecord = "R:0:      ";

// One build window: the installed version and the one-time migrations and
// media database commands that it selects (the configuration migration's
// flags differ between some windows that select the same ones here).
struct Window {
  const char* name;
  const char* board;
  const char* phase;
  const char* build;
  bool recover_fis;
  bool ftp_range;
  bool rsyncd_conf;
  bool rsyncd_secrets;
  bool smmsp;
  int photo;  // bit 0: photo tables altered, bit 1: video tables created
  bool drop_mediaserver;
  bool dump;
};

void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }

const Window kWindows[] = {
    // name, board, phase, build, FIS, FTP, conf, secrets, smmsp, photo, drop, dump
    {"phase 0", "full", "0", "90", false, true, true, true, true, 0, true, true},
    {"phase 1 to build 107", "full", "1", "107", false, true, true, true, true, 0, true, true},
    {"phase 1 after build 107", "full", "1", "108", false, true, true, true, true, 0, true, true},
    {"phase 2", "full", "2", "300", false, true, true, true, true, 0, true, true},
    {"to build 210", "full", "3", "210", false, true, true, true, true, 0, true, true},
    {"to build 229", "full", "3", "229", false, true, true, true, true, 0, true, true},
    {"to build 250", "full", "3", "250", false, true, true, true, true, 0, true, true},
    {"build 251", "full", "3", "251", false, true, true, true, true, 0, true, true},
    {"to build 261", "full", "3", "261", false, true, true, true, true, 0, true, true},
    {"build 284 of the M2G+ junior board", "junior", "3", "284", true, true, true, true, true, 0,
     true, true},
    {"to build 308", "full", "3", "308", false, true, true, true, true, 0, true, true},
    {"to build 350", "full", "3", "350", false, true, true, true, true, 0, true, true},
    {"to build 400", "full", "3", "400", false, true, true, true, true, 0, true, true},
    {"to build 421", "full", "3", "421", false, true, true, true, true, 3, true, true},
    {"to build 424", "full", "3", "424", false, false, true, true, true, 3, true, true},
    {"to build 481", "full", "3", "481", false, false, true, true, true, 2, true, true},
    {"to build 483", "full", "3", "483", false, false, true, true, true, 0, true, true},
    {"to build 537", "full", "3", "537", false, false, false, true, true, 0, true, true},
    {"to build 547", "full", "3", "547", false, false, false, true, true, 0, true, false},
    {"to build 552", "full", "3", "552", false, false, false, true, true, 0, true, false},
    {"to build 555", "full", "3", "555", false, false, false, false, true, 0, true, false},
    {"to build 620", "full", "3", "620", false, false, false, false, false, 0, true, false},
    {"after build 620", "full", "3", "621", false, false, false, false, false, 0, false, false},
};

// ---------------------------------------------------------------------------
// The device's files before and after the migrations.

const std::string kInfoBefore = "ftplowport=\"55000\"\nftphighport=\"64999\"\nftpmaxconn=\"10\"\n";
const std::string kInfoAfter = "ftplowport=\"55000\"\nftphighport=\"56023\"\nftpmaxconn=\"10\"\n";

const std::string kConfBefore =
    "uid = root\ngid = root\npid file = /var/run/rsyncd.pid\nlock file = /var/run/rsyncd.lock\n"
    "auth users = root,rsync\nsecrets file = /etc/rsyncd.secrets\n";
const std::string kConfAfter =
    "uid = root\ngid = root\npid file = /var/run/rsyncd.pid\nlock file = /var/run/rsyncd.lock\n"
    "use chroot = no\nauth users = root,rsync\nsecrets file = /etc/rsyncd.secrets\n";

const std::string kSecretsBefore = "root:wpq1EeLqLVFlA|YWJj\nrsync:wpgzPz8UrmfJQ|plainsecret\n\n";
const std::string kSecretsAfter = "root:wpq1EeLqLVFlA|YWJj\nrsync:wpgzPz8UrmfJQ|cGxhaW5zZWNyZXQA\n";

const std::string kGroup = "root:x:0:\nmail:x:8:\nsmmsp:x:25:nobody\nusers:x:100:\n";

// The lines of the text that start with the prefix, each with its LF.
std::string LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, prefix.size(), prefix) == 0) kept.append(text, start, end - start);
    start = end;
  }
  return kept;
}

std::optional<FileState> StateOf(const SimDevice& device, const std::string& path) {
  return valt::test::StateOf(device.Host(path));
}

void SetState(const SimDevice& device, const std::string& path, const FileState& state) {
  EXPECT_EQ(chmod(device.Host(path).c_str(), state.mode), 0);
  EXPECT_EQ(chown(device.Host(path).c_str(), state.uid, state.gid), 0);
}

// ---------------------------------------------------------------------------
// The FIS directory of the junior board.

constexpr size_t kJuniorFisOffset = 0x1f0000;  // in the flash image
constexpr size_t kFisPartitionSize = 0x10000;

// The directory as the recovery writes it: six entries, memory base equal
// to flash base, then erased flash.
std::string RecoveredDirectory() {
  const devsim::FisEntry rows[] = {
      {"RedBoot", 0xfff00000, 0xfff00000, 0x40000, 0, 0x3a448},
      {"zImage", 0xffe00000, 0xffe00000, 0xd0000, 0, 0xc5eda},
      {"rd.gz", 0xfff40000, 0xfff40000, 0xb0000, 0, 0xaee2c},
      {"vendor", 0xffed0000, 0xffed0000, 0x10000, 0, 0x10000},
      {"RedBoot Config", 0xffee0000, 0xffee0000, 0x10000, 0, 0x10000},
      {"FIS Directory", 0xffff0000, 0xffff0000, 0x10000, 0, 0x600},
  };
  std::string directory(kFisPartitionSize, '\xff');
  for (size_t i = 0; i < 6; ++i) {
    devsim::EncodeFisEntry(rows[i], reinterpret_cast<uint8_t*>(directory.data()) + i * 256);
  }
  return directory;
}

// The build-284 directory that the new firmware cannot use: entry points and
// checksums that are no longer 0, and a stray seventh entry.
void DamageFisDirectory(const SimDevice& device) {
  std::fstream image(device.dir() + "/flash/image",
                     std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(image.good());
  auto put = [&](size_t offset, const std::string& bytes) {
    image.seekp(static_cast<std::streamoff>(kJuniorFisOffset + offset));
    image.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  put(256 + 28, "\x78\x56\x34\x12");  // zImage's entry point
  put(248, "\x01\x02\x03\x04");       // RedBoot's descriptor checksum
  std::string stray(256, '\0');
  stray.replace(0, 5, "stray");
  put(6 * 256, stray);
  ASSERT_TRUE(image.good());
}

// The flash requests on the FIS directory's partition before it was first
// read, without the size queries.
std::vector<std::string> FisRequestsBeforeRead(const SimDevice& device, const std::string& mtd) {
  std::vector<std::string> requests;
  std::ifstream journal(device.dir() + "/journal.log");
  for (std::string line; std::getline(journal, line);) {
    if (line.find(" " + mtd + " ") == std::string::npos || line.starts_with("MEMGETINFO")) continue;
    if (line.starts_with("read ")) break;
    requests.push_back(line);
  }
  return requests;
}

// ---------------------------------------------------------------------------
// The media database.

const std::string kAlterTimeTaken = "ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)";
const std::string kAddUserAdmin = "ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false";
// The shell that runs the command takes the double quotes around "comment".
const std::string kCreateVideoComment =
    "CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email "
    "varchar(128),comment text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey "
    "PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;";
const std::string kCreateVideoDesc =
    "CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description "
    "text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE "
    "(path)) WITH OIDS;ALTER TABLE video_desc OWNER TO admin;";

// The commands' lines in the server log, in their order. The video tables'
// statements fail on this server, as on any server after version 11, in the
// parser: nothing of them runs, not even the owner change.
std::vector<std::string> ExpectedStatements(const Window& w) {
  std::vector<std::string> lines;
  if ((w.photo & 1) != 0) {
    lines.push_back("admin@photo:LOG:  statement: " + kAlterTimeTaken);
    lines.push_back("admin@photo:LOG:  statement: " + kAddUserAdmin);
  }
  if ((w.photo & 2) != 0) {
    lines.push_back("admin@photo:ERROR:  syntax error at or near \"OIDS\" at character 200");
    lines.push_back("admin@photo:STATEMENT:  " + kCreateVideoComment);
    lines.push_back("admin@photo:ERROR:  syntax error at or near \"OIDS\" at character 194");
    lines.push_back("admin@photo:STATEMENT:  " + kCreateVideoDesc);
  }
  if (w.drop_mediaserver) {
    lines.push_back(
        "admin@postgres:LOG:  statement: SELECT pg_catalog.set_config('search_path', '', false);");
    lines.push_back("admin@postgres:LOG:  statement: DROP DATABASE mediaserver;");
  }
  return lines;
}

// The command lines that fail, as the updater logs them.
std::vector<std::string> ExpectedFailedCommands(const Window& w) {
  const std::string psql = R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c ')";
  std::vector<std::string> lines;
  auto failed = [&](const std::string& command) {
    lines.push_back("UPDTExecute(N): failed to execute cmd=[" + command + "], ret = 1");
  };
  if ((w.photo & 2) != 0) {
    failed(psql +
           "CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),"
           "email varchar(128),\"comment\" text,date timestamp,updated char(1),CONSTRAINT "
           "video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO "
           "admin;'\"");
    failed(psql + kCreateVideoDesc + "'\"");
  }
  if (w.dump) {
    failed("/usr/valt/pgsql/bin/pg_dump -C -o -U admin photo > /volume1/@pgsql_upgrade/photo.sql");
    failed(
        "/usr/valt/pgsql/bin/pg_dump -C -o -U admin download > "
        "/volume1/@pgsql_upgrade/download.sql");
  }
  return lines;
}

// ---------------------------------------------------------------------------

class Migrations : public testing::TestWithParam<Window> {};

TEST_P(Migrations, TheWindowsMigrationsRunAndChangeWhatTheyChange) {
  const Window& w = GetParam();
  SimDevice device(w.board);
  device.SetInstalledVersion("2", "0", w.phase, w.build);
  // An image of the installed kernel's length: the directory keeps its
  // entries whether the update ends written or rolled back.
  device.MakePackage({{"majorversion", "2"},
                      {"minorversion", "0"},
                      {"buildphase", "3"},
                      {"buildnumber", "700"},
                      {"unique", device.DeviceModel()}},
                     {{"zImage", ImageBytes("zImage", 0xc5eda)}});
  PrepareMediaDatabase(device);
  const std::string info_head = "unique=\"" + device.DeviceModel() + "\"\n";
  device.Write("/etc/valtinfo.conf", info_head + kInfoBefore);
  device.Write("/etc/rsyncd.conf", kConfBefore);
  SetState(device, "/etc/rsyncd.conf", {0600, 0, 0});
  device.Write("/etc/rsyncd.secrets", kSecretsBefore);
  SetState(device, "/etc/rsyncd.secrets", {0644, 1000, 1000});
  device.Write("/etc/group", kGroup);
  if (w.recover_fis) DamageFisDirectory(device);
  const std::string directory_before =
      device.FlashImage().substr(w.recover_fis ? kJuniorFisOffset : 0, kFisPartitionSize);

  const RunResult run = device.RunUpdater();
  ASSERT_EQ(run.status, kUpdateResult) << run.err << device.RawSyslog();
  // The last record, over the tail of a longer one.
  const std::string progress = device.Progress();
  EXPECT_EQ(progress.substr(0, kLastRecord.size()), kLastRecord);
  EXPECT_EQ(progress.find_first_not_of(' ', kLastRecord.size()), std::string::npos) << progress;
  const std::vector<std::string> log = device.UpdaterSyslog();

  // The FIS directory, written afresh before anything else on the flash.
  if (w.recover_fis) {
    EXPECT_NE(directory_before, RecoveredDirectory());
    EXPECT_TRUE(device.PartitionBytes("FIS Directory") == RecoveredDirectory());
    EXPECT_EQ(
        FisRequestsBeforeRead(device, "mtd5"),
        (std::vector<std::string>{"MEMUNLOCK mtd5 0x0 0x10000 0", "MEMERASE mtd5 0x0 0x10000 0",
                                  "write mtd5 0x0 0x600 1536", "MEMLOCK mtd5 0x0 0x10000 0"}));
  } else {
    EXPECT_TRUE(
        FisRequestsBeforeRead(device, w.board == std::string("junior") ? "mtd5" : "mtd7").empty());
  }

  // Other steps may add keys of their own (defaultfs); the FTP keys are these.
  EXPECT_EQ(LinesStartingWith(device.Read("/etc/valtinfo.conf"), "ftp"),
            w.ftp_range ? kInfoAfter : kInfoBefore);

  EXPECT_EQ(device.Read("/etc/rsyncd.conf"), w.rsyncd_conf ? kConfAfter : kConfBefore);
  EXPECT_EQ(StateOf(device, "/etc/rsyncd.conf"),
            (w.rsyncd_conf ? FileState{0644, 0, 0} : FileState{0600, 0, 0}));
  EXPECT_EQ(device.Read("/etc/rsyncd.secrets"), w.rsyncd_secrets ? kSecretsAfter : kSecretsBefore);
  // Both rsync steps give the secrets file its mode and owners.
  EXPECT_EQ(
      StateOf(device, "/etc/rsyncd.secrets"),
      (w.rsyncd_conf || w.rsyncd_secrets ? FileState{0640, 0, 25} : FileState{0644, 1000, 1000}));
  EXPECT_FALSE(device.Exists("/etc/rsyncd.secrets.tmp"));

  // The configuration migration has groups of its own to mend (ftp).
  EXPECT_EQ(LinesStartingWith(device.Read("/etc/group"), "smmsp:"),
            w.smmsp ? "smmsp:x:25:admin,nobody\n" : "smmsp:x:25:nobody\n");

  // The media database step: the service started, the commands in their
  // order, the indexer last.
  const bool database_step = w.photo != 0 || w.drop_mediaserver || w.dump;
  EXPECT_TRUE(Grep(log, "failed to start postgre database").empty());
  EXPECT_EQ(Grep(log, "Update photo db to add video tables").size(), (w.photo & 2) != 0 ? 1u : 0u);
  EXPECT_EQ(Grep(log, "UPDTExecute(N): failed to execute cmd=["), ExpectedFailedCommands(w));
  if (!database_step) {
    EXPECT_FALSE(device.Exists(kPgsqlData));
    EXPECT_FALSE(device.Exists(kIndexerRuns));
    return;
  }
  const std::vector<std::string> statements = ServerStatements(device);
  EXPECT_EQ(statements, ExpectedStatements(w));
  EXPECT_EQ(device.Read(kIndexerRuns),
            "-R all\nafter " + std::to_string(statements.size()) + " statements\n");
  // The dumps fail on this server: the shell made their files, nothing
  // went into them.
  if (w.dump) {
    EXPECT_EQ(valt::test::ListDir(device.Host("/volume1/@pgsql_upgrade")),
              "download.sql photo.sql");
    EXPECT_EQ(device.Read("/volume1/@pgsql_upgrade/photo.sql"), "");
    EXPECT_EQ(device.Read("/volume1/@pgsql_upgrade/download.sql"), "");
  } else {
    EXPECT_FALSE(device.Exists("/volume1/@pgsql_upgrade"));
  }

  // What the server holds now.
  const std::vector<std::string> answers = QueryDatabases(
      device,
      {{"postgres", "SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY 1"},
       {"photo",
        "SELECT table_name, column_name, data_type, character_maximum_length, column_default "
        "FROM information_schema.columns WHERE table_schema = 'public' AND column_name <> 'id' "
        "ORDER BY table_name, ordinal_position"},
       {"photo", "SELECT path, timetaken FROM photo_image"},
       {"photo", "SELECT * FROM photo_user"},
       {"download", "SELECT url FROM download_queue"}});
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], w.drop_mediaserver ? "download\nphoto\npostgres\n"
                                           : "download\nmediaserver\nphoto\npostgres\n");
  if ((w.photo & 1) != 0) {
    EXPECT_EQ(answers[1],
              "photo_image|path|text||\n"
              "photo_image|timetaken|character varying|64|\n"
              "photo_user|name|character varying|64|\n"
              "photo_user|admin|boolean||false\n");
    EXPECT_EQ(answers[3], "1|guest|f\n");
  } else {
    EXPECT_EQ(answers[1],
              "photo_image|path|text||\n"
              "photo_image|timetaken|timestamp without time zone||\n"
              "photo_user|name|character varying|64|\n");
    EXPECT_EQ(answers[3], "1|guest\n");
  }
  EXPECT_EQ(answers[2], "/volume1/photo/a.jpg|2006-05-04 03:02:01\n");
  EXPECT_EQ(answers[4], "http://download.invalid/a\n");
}

INSTANTIATE_TEST_SUITE_P(InstalledBuilds, Migrations, testing::ValuesIn(kWindows), CaseName());

TEST(FisDirectoryRecovery, AFailedWriteEndsTheRunWithTheDirectoryErasedAndLockedAgain) {
  SimDevice device("junior");
  device.SetInstalledVersion("2", "0", "3", "284");
  device.MakeDefaultPackage();
  const RunResult run = device.RunUpdater({"--fail-write", "mtd5:1"});
  ASSERT_EQ(run.status, 20) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "A:-20:      ");
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(
      Grep(log, "RecoverFISDirTable_M2GPlus_V284"),
      std::vector<std::string>{"updater:N(RecoverFISDirTable_M2GPlus_V284) write(/dev/mtd5) fail"});
  EXPECT_TRUE(Grep(log, "number of partitions").empty());
  // Nothing is rolled back: the flash has not been written yet, and the
  // erased directory stays as it is.
  EXPECT_TRUE(device.FlashImage().substr(kJuniorFisOffset, kFisPartitionSize) ==
              std::string(kFisPartitionSize, '\xff'));
  EXPECT_EQ(FisRequestsBeforeRead(device, "mtd5"),
            (std::vector<std::string>{"MEMUNLOCK mtd5 0x0 0x10000 0", "MEMERASE mtd5 0x0 0x10000 0",
                                      "write mtd5 0x0 0x600 -EIO", "MEMLOCK mtd5 0x0 0x10000 0"}));
}

TEST(MediaDatabase, AVolumeThatNeedsQuotingIsOneWordInTheDumpCommands) {
  const std::string volume = "/volume1/my vol's";
  SimDevice device("full");
  device.SetInstalledVersion("2", "0", "3", "537");
  device.MakeDefaultPackage();
  PrepareMediaDatabase(device);
  device.MakeDir(volume);
  const RunResult run = device.RunUpdater({}, {"-v", volume});
  ASSERT_EQ(run.status, kUpdateResult) << run.err << device.RawSyslog();
  EXPECT_EQ(valt::test::ListDir(device.Host(volume + "/@pgsql_upgrade")), "download.sql photo.sql");
  EXPECT_EQ(Grep(device.UpdaterSyslog(), "pg_dump"),
            (std::vector<std::string>{
                "UPDTExecute(N): failed to execute cmd=[/usr/valt/pgsql/bin/pg_dump -C -o -U admin "
                "photo > '/volume1/my vol'\\''s'/@pgsql_upgrade/photo.sql], ret = 1",
                "UPDTExecute(N): failed to execute cmd=[/usr/valt/pgsql/bin/pg_dump -C -o -U admin "
                "download > '/volume1/my vol'\\''s'/@pgsql_upgrade/download.sql], ret = 1"}));
  // Build 537 drops the mediaserver database too.
  Window window{};
  window.drop_mediaserver = true;
  EXPECT_EQ(ServerStatements(device), ExpectedStatements(window));
}

}  // namespace
}  // namespace updater_e2e
