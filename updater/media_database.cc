// The media database's migration on the device's PostgreSQL server, after
// main has started the database service. Every command runs as the device
// has always run it; none of their results is looked at.
#include <string>

#include "migrations.h"
#include "one_time_migrations.h"
#include "report.h"
#include "shell.h"

namespace {

// Each constant is one whole shell line for the executor. psql and dropdb run as the admin account
// through su -l against the photo database, and the ALTER here widens timetaken to varchar(64).
constexpr char kAlterTimeTaken[] =
    R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)'")";
constexpr char kAddUserAdmin[] =
    R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false'")";
// This is the only command built with first_video_table set. The caller logs the video-table
// message just before it, so the message appears once even though two tables follow.
constexpr char kCreateVideoComment[] =
    R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email varchar(128),"comment" text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;'")";
constexpr char kCreateVideoDesc[] =
    R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;ALTER TABLE video_desc OWNER TO admin;'")";
constexpr char kDropMediaserver[] = R"(su -l admin -c "/usr/valt/pgsql/bin/dropdb mediaserver")";
// Appended to the quoted volume, so the dumps land in a directory named @pgsql_upgrade directly
// under the volume.
constexpr char kDumpDir[] = "/@pgsql_upgrade";
// These prefixes end in a shell redirection, and the caller appends the target file path after the
// "> ".
constexpr char kDumpPhoto[] = "/usr/valt/pgsql/bin/pg_dump -C -o -U admin photo > ";
constexpr char kDumpDownload[] = "/usr/valt/pgsql/bin/pg_dump -C -o -U admin download > ";
constexpr char kReindex[] = "/usr/valt/bin/valtindex -R all";

// These are bits of MigrationPlan::iPhotoDBUpdate. A value of 3 runs both groups, with the
// photo-table alterations first.
constexpr int kAlterPhotoTables = 1;
constexpr int kCreateVideoTables = 2;

}  // namespace

// The commands come out in a fixed order: photo alterations, video tables, drop, dumps, reindex.
// For example, photo_update 2 with both flags false gives three commands: video_comment (flagged),
// video_desc, then the reindex.
std::vector<MediaDatabaseCommand> MediaDatabaseCommands(int photo_update, bool drop_mediaserver,
                                                        bool dump_databases,
                                                        std::string_view volume) {
  std::vector<MediaDatabaseCommand> commands;
  if ((photo_update & kAlterPhotoTables) != 0) {
    commands.push_back({kAlterTimeTaken, false});
    commands.push_back({kAddUserAdmin, false});
  }
  if ((photo_update & kCreateVideoTables) != 0) {
    commands.push_back({kCreateVideoComment, true});
    commands.push_back({kCreateVideoDesc, false});
  }
  if (drop_mediaserver) commands.push_back({kDropMediaserver, false});
  if (dump_databases) {
    const std::string dump_dir = ShellQuote(volume) + kDumpDir;
    commands.push_back({"mkdir " + dump_dir, false});
    commands.push_back({kDumpPhoto + dump_dir + "/photo.sql", false});
    commands.push_back({kDumpDownload + dump_dir + "/download.sql", false});
  }
  // The reindex is appended unconditionally. Even with photo_update 0 and both flags false, the
  // list holds exactly this one command.
  commands.push_back({kReindex, false});
  return commands;
}

// Only the value 1 counts as set for the drop and dump flags, while iPhotoDBUpdate is passed
// through and tested bit by bit.
void UPDTUpdateMediaDatabase(const MigrationPlan& plan, const char* szVolume) {
  for (const MediaDatabaseCommand& command : MediaDatabaseCommands(
           plan.iPhotoDBUpdate, plan.fDropMediaserverDB == 1, plan.fDumpPgsqlDB == 1, szVolume)) {
    if (command.first_video_table) UPDTSysLog("Update photo db to add video tables");
    UPDTExecute(command.text.c_str());
  }
}
