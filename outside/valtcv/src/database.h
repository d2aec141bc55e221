// The camera database: one SQLite connection per process, opened at first use,
// with its prepared statements kept for the process's life.
#ifndef VALTCV_SRC_DATABASE_H_
#define VALTCV_SRC_DATABASE_H_

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace valtcv {

// Where the camera application keeps its database on the volume.
inline constexpr char kDatabasePath[] = "/volume1/@camvara/cv.db";

// Makes the process use the database at `path` from now on (tests and the
// fixture tool); `create` makes it create the file and its tables when missing.
// Closes the current connection.
void UseDatabase(const std::string& path, bool create);

// One use of a prepared statement of the process's connection. `sql` must be a
// string literal: statements are kept by its address. When the database
// cannot be opened or the statement prepared, ok() is false and Step fails.
class Query {
 public:
  explicit Query(const char* sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ok() const { return statement_ != nullptr; }
  Query& Bind(int index, long long value);
  Query& Bind(int index, std::string_view value);
  Query& BindBlob(int index, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE or an SQLite error code.
  int Step();
  // Runs a statement that returns no rows: true on success.
  bool Run() { return Step() == SQLITE_DONE; }

  long long Int(int column) const;
  std::string Text(int column) const;
  // Valid until the next Step or the end of the query.
  std::string_view Blob(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool* in_use_ = nullptr;  // the cache's mark, when the statement is a cached one
};

// Rows changed by the last statement that changed rows.
int ChangedRows();

// BEGIN IMMEDIATE on construction, ROLLBACK on destruction unless committed:
// a change of several rows is all or nothing.
class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return open_; }
  bool Commit();

 private:
  bool open_ = false;
};

}  // namespace valtcv

#endif  // VALTCV_SRC_DATABASE_H_
