// The one-time migrations' decisions, called directly: the recovered FIS
// directory, the FTP passive range, the smmsp line, the secrets lines and the
// media database's command lines.
#include "migrations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

TEST(RecoveredFisDirectory, HoldsTheSixEntriesOfTheJuniorBoardAndZerosElsewhere) {
  struct Row {
    const char* name;
    uint32_t flash_base;
    uint32_t size;
    uint32_t data_length;
  };
  const Row rows[] = {
      {"RedBoot", 0xfff00000, 0x40000, 0x3a448},
      {"zImage", 0xffe00000, 0xd0000, 0xc5eda},
      {"rd.gz", 0xfff40000, 0xb0000, 0xaee2c},
      {"vendor", 0xffed0000, 0x10000, 0x10000},
      {"RedBoot Config", 0xffee0000, 0x10000, 0x10000},
      {"FIS Directory", 0xffff0000, 0x10000, 0x600},
  };
  const RecoveredFisImage image = RecoveredFisDirectoryImage();
  ASSERT_EQ(image.size(), 1536u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].name);
    const unsigned char* entry = image.data() + i * 256;
    // The name, NUL-padded to 16 bytes; then flash base, memory base (the
    // same), size, entry point (0) and data length, little-endian.
    std::string name(reinterpret_cast<const char*>(entry), 16);
    EXPECT_EQ(name, std::string(rows[i].name) + std::string(16 - strlen(rows[i].name), '\0'));
    EXPECT_EQ(Le32(entry + 16), rows[i].flash_base);
    EXPECT_EQ(Le32(entry + 20), rows[i].flash_base);
    EXPECT_EQ(Le32(entry + 24), rows[i].size);
    EXPECT_EQ(Le32(entry + 28), 0u);
    EXPECT_EQ(Le32(entry + 32), rows[i].data_length);
    // Reserved bytes and both checksums.
    for (size_t b = 36; b < 256; ++b) ASSERT_EQ(entry[b], 0) << "byte " << b;
  }
}

TEST(NarrowedFtpHighPort, NarrowsOnlyARangeOfTwoReadablePortsWiderThan1024) {
  struct Case {
    const char* low;
    const char* high;
    long new_high;  // -1: nothing changes
  };
  const Case cases[] = {
      {"55000", "64999", 56023},  // L and L + 9999
      {"55000", "56023", -1},     // exactly 1024 ports
      {"55000", "56024", 56023},  // one port too many
      {"0", "1024", 1023},
      {"2000", "1000", -1},  // an upside-down range is no wide one
      // No low port, or one that is not a number: the range stays.
      {"", "2000", -1},
      {"abc", "2000", -1},
      {"21x", "5000", -1},
      {"-5", "5000", -1},
      {"+5", "5000", -1},
      {" 5", "5000", -1},
      {"65536", "70000", -1},
      {"99999999999999999999", "1", -1},
      // The same for the high port.
      {"1000", "", -1},
      {"1000", "9000x", -1},
      {"1000", "65536", -1},
      {"1000", "65535", 2023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + ".." + c.high);
    const std::optional<long> got = NarrowedFtpHighPort(c.low, c.high);
    EXPECT_EQ(got.value_or(-1), c.new_high);
  }
}

TEST(SmmspLineWithAdmin, InsertsAdminBeforeATrailingNobodyAndAppendsItOtherwise) {
  struct Case {
    const char* line;
    const char* edited;  // null: the line stays
  };
  const Case cases[] = {
      {"smmsp:x:25:nobody", "smmsp:x:25:admin,nobody"},
      {"smmsp:x:25:mail,nobody", "smmsp:x:25:mail,admin,nobody"},
      {"smmsp:x:25:,nobody", "smmsp:x:25:,admin,nobody"},
      // nobody that is not the last member, or a name that merely contains it.
      {"smmsp:x:25:nobody,mail", "smmsp:x:25:nobody,mail,admin"},
      {"smmsp:x:25:mail,nobody2", "smmsp:x:25:mail,nobody2,admin"},
      {"smmsp:x:25:xnobody", "smmsp:x:25:xnobody,admin"},
      {"smmsp:x:25:nobodyx", "smmsp:x:25:nobodyx,admin"},
      {"smmsp:nobody:25:mail", "smmsp:nobody:25:mail,admin"},
      // No members: the empty first member stays in front.
      {"smmsp:x:25:", "smmsp:x:25:,admin"},
      {"smmsp:x:25:mail", "smmsp:x:25:mail,admin"},
      // The administrator is there, or a name that contains the text.
      {"smmsp:x:25:admin", nullptr},
      {"smmsp:x:25:admin,nobody", nullptr},
      {"smmsp:x:25:sysadmin", nullptr},
      // No member field to add to.
      {"smmsp:x:25", nullptr},
      {"smmsp", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<std::string> got = SmmspLineWithAdmin(c.line);
    if (c.edited == nullptr) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.edited);
    }
  }
}

TEST(MigrateSecretsLine, KeepsBase64SecretsEncodesTheOthersAndDropsLinesWithoutOne) {
  using Kind = SecretsLine::Kind;
  const std::string hash = "wpXXXXXXXXXXX";
  struct Case {
    std::string line;
    Kind kind;
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {"rsync:" + hash + "|YWJj\n", Kind::kKept, "rsync:" + hash + "|YWJj\n", "rsync"},
      {"rsync:" + hash + "|YWI=\n", Kind::kKept, "rsync:" + hash + "|YWI=\n", "rsync"},
      {"rsync:" + hash + "|YQ==", Kind::kKept, "rsync:" + hash + "|YQ==\n", "rsync"},
      {"rsync:" + hash + "|\n", Kind::kKept, "rsync:" + hash + "|\n", "rsync"},
      // Not a multiple of 4, outside the alphabet, '=' before the last group.
      {"rsync:" + hash + "|plainsecret\n", Kind::kEncoded, "rsync:" + hash + "|cGxhaW5zZWNyZXQA\n",
       "rsync"},
      {"rsync:" + hash + "|abc\n", Kind::kEncoded, "rsync:" + hash + "|YWJj\n", "rsync"},
      {"rsync:" + hash + "|abcd*efg\n", Kind::kEncoded, "rsync:" + hash + "|YWJjZCplZmcA\n",
       "rsync"},
      {"rsync:" + hash + "|QUJD=A==\n", Kind::kEncoded, "rsync:" + hash + "|UVVKRD1BPT0A\n",
       "rsync"},
      // Only the first '|' splits.
      {"root:" + hash + "|a|b\n", Kind::kEncoded, "root:" + hash + "|YXxi\n", "root"},
      // Trimmed: blanks, tabs, CR and one pair of double quotes.
      {" \t\"admin:" + hash + "|YWJj\"\r\n", Kind::kKept, "admin:" + hash + "|YWJj\n", "admin"},
      // Without a secret.
      {"\n", Kind::kDropped, "", ""},
      {"   \n", Kind::kDropped, "", ""},
      {"rsync:plain\n", Kind::kDropped, "", "rsync"},
      // Too long for the encoder: kept as it was, never lost.
      {"rsync:" + hash + "|" + std::string(2000, '*') + "\n", Kind::kTooLong,
       "rsync:" + hash + "|" + std::string(2000, '*') + "\n", "rsync"},
  };
  SecretDecodeBuffer buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SecretsLine got = MigrateSecretsLine(c.line, &buffer);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.name, c.name);
    // A second run leaves what the first one wrote.
    if (c.kind == Kind::kEncoded || c.kind == Kind::kKept) {
      const SecretsLine again = MigrateSecretsLine(got.text, &buffer);
      EXPECT_EQ(again.kind, Kind::kKept);
      EXPECT_EQ(again.text, got.text);
    }
  }
}

TEST(MediaDatabaseCommands, RunInTheirOrderWithTheirExactTexts) {
  const std::string alter_time =
      R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)'")";
  const std::string add_admin =
      R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false'")";
  const std::string video_comment =
      R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email varchar(128),"comment" text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;'")";
  const std::string video_desc =
      R"(su -l admin -c "/usr/valt/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;ALTER TABLE video_desc OWNER TO admin;'")";
  const std::string drop = R"(su -l admin -c "/usr/valt/pgsql/bin/dropdb mediaserver")";
  const std::string reindex = "/usr/valt/bin/valtindex -R all";
  auto dump = [](const std::string& volume) {
    return std::vector<std::string>{"mkdir " + volume + "/@pgsql_upgrade",
                                    "/usr/valt/pgsql/bin/pg_dump -C -o -U admin photo > " + volume +
                                        "/@pgsql_upgrade/photo.sql",
                                    "/usr/valt/pgsql/bin/pg_dump -C -o -U admin download > " +
                                        volume + "/@pgsql_upgrade/download.sql"};
  };
  struct Case {
    int photo;
    bool drop;
    bool dump;
    const char* volume;
    std::vector<std::string> commands;
    int announced;  // the index of the command announced in the log, or -1
  };
  std::vector<std::string> all = {alter_time, add_admin, video_comment, video_desc, drop};
  for (const std::string& c : dump("/volume1")) all.push_back(c);
  all.push_back(reindex);
  std::vector<std::string> quoted = {drop};
  for (const std::string& c : dump("'/volume 2'\\'''")) quoted.push_back(c);
  quoted.push_back(reindex);
  const Case cases[] = {
      {3, true, true, "/volume1", all, 2},
      {0, false, false, "/volume1", {reindex}, -1},
      {1, false, false, "/volume1", {alter_time, add_admin, reindex}, -1},
      {2, false, false, "/volume1", {video_comment, video_desc, reindex}, 0},
      {0, true, true, "/volume 2'", quoted, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.photo << c.drop << c.dump << c.volume);
    const std::vector<MediaDatabaseCommand> got =
        MediaDatabaseCommands(c.photo, c.drop, c.dump, c.volume);
    std::vector<std::string> texts;
    int announced = -1;
    for (size_t i = 0; i < got.size(); ++i) {
      texts.push_back(got[i].text);
      if (got[i].first_video_table) announced = static_cast<int>(i);
    }
    EXPECT_EQ(texts, c.commands);
    EXPECT_EQ(announced, c.announced);
  }
}

}  // namespace
