/*
 * Keeps one process-wide SQLite connection, opened lazily at the configured path, and a cache of
 * prepared statements keyed by the SQL literal's address. A Query borrows a cached statement and
 * marks it in use. A nested Query on the same SQL prepares a private copy, which its destructor
 * finalizes; a borrowed statement is instead reset and unbound for the next user. Transaction
 * wraps BEGIN IMMEDIATE and rolls back in its destructor unless Commit succeeded. UseDatabase
 * destroys the connection and every cached statement, so no Query may be alive across it.
 */
#include "database.h"

#include <syslog.h>

#include <memory>
#include <unordered_map>

#include "schema.h"

namespace valtcv {
namespace {

// Milliseconds SQLite keeps retrying a locked database before a statement fails with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;  // the recorder writes while pages read

struct CachedStatement {
  sqlite3_stmt* statement = nullptr;
  bool in_use = false;
};

struct Connection {
  sqlite3* db = nullptr;
  // Keyed by pointer, not contents: two equal literals at different addresses get separate
  // statements.
  std::unordered_map<const char*, CachedStatement> statements;

  ~Connection() {
    // Statements are finalized before the close, so the connection has nothing left open when it
    // closes.
    for (auto& [sql, cached] : statements) sqlite3_finalize(cached.statement);
    sqlite3_close(db);
  }
};

struct State {
  std::string path = kDatabasePath;
  std::unique_ptr<Connection> connection;
};

State& GetState() {
  static State state;
  return state;
}

// A null db means sqlite3_open_v2 could not even allocate a handle, so there is no error message
// to ask for.
void LogFailure(const char* what, sqlite3* db) {
  syslog(LOG_ERR, "camera database %s: %s: %s", GetState().path.c_str(), what,
         db == nullptr ? "out of memory" : sqlite3_errmsg(db));
}

std::unique_ptr<Connection> OpenConnection(const std::string& path, bool create) {
  auto connection = std::make_unique<Connection>();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // On failure the handle may still be set; returning null destroys `connection`, whose destructor
  // closes it.
  if (sqlite3_open_v2(path.c_str(), &connection->db, flags, nullptr) != SQLITE_OK) {
    LogFailure("open", connection->db);
    return nullptr;
  }
  sqlite3_busy_timeout(connection->db, kBusyTimeoutMs);
  if (create && sqlite3_exec(connection->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogFailure("create tables", connection->db);
    return nullptr;
  }
  return connection;
}

Connection* CurrentConnection() {
  State& state = GetState();
  // Opened without CREATE. A failed open leaves the connection unset, so the next query tries
  // again.
  if (!state.connection) state.connection = OpenConnection(state.path, false);
  return state.connection.get();
}

}  // namespace

void UseDatabase(const std::string& path, bool create) {
  State& state = GetState();
  state.connection.reset();
  state.path = path;
  if (create) state.connection = OpenConnection(path, true);
}

Query::Query(const char* sql) {
  Connection* connection = CurrentConnection();
  if (connection == nullptr) return;
  // operator[] adds an empty entry on first use, which the prepare below fills.
  CachedStatement& cached = connection->statements[sql];
  if (cached.statement == nullptr &&
      sqlite3_prepare_v3(connection->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached.statement,
                         nullptr) != SQLITE_OK) {
    LogFailure("prepare", connection->db);
    // Cleared so that a failed prepare is tried again by the next Query, not cached.
    cached.statement = nullptr;
    return;
  }
  // A statement is used by one query at a time; a nested use gets its own.
  if (cached.in_use) {
    // This copy is not persistent and in_use_ stays null, so the destructor finalizes it.
    if (sqlite3_prepare_v2(connection->db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
    return;
  }
  cached.in_use = true;
  in_use_ = &cached.in_use;
  statement_ = cached.statement;
}

Query::~Query() {
  if (statement_ == nullptr) return;
  if (in_use_ == nullptr) {
    sqlite3_finalize(statement_);
    return;
  }
  // Reset and unbound, so the next borrower starts from the first row with no parameters left from
  // this use.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  *in_use_ = false;
}

Query& Query::Bind(int index, long long value) {
  if (statement_ != nullptr) sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Query& Query::Bind(int index, std::string_view value) {
  if (statement_ != nullptr) {
    sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
  }
  return *this;
}

Query& Query::BindBlob(int index, std::string_view bytes) {
  if (statement_ != nullptr) {
    sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }
  return *this;
}

int Query::Step() {
  if (statement_ == nullptr) return SQLITE_ERROR;
  const int result = sqlite3_step(statement_);
  if (result != SQLITE_ROW && result != SQLITE_DONE) {
    LogFailure("query", sqlite3_db_handle(statement_));
  }
  return result;
}

long long Query::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Query::Text(int column) const {
  // The byte count is read after sqlite3_column_text so it matches the text returned. An SQL NULL
  // gives an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return text == nullptr
             ? std::string()
             : std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string_view Query::Blob(int column) const {
  const void* bytes = sqlite3_column_blob(statement_, column);
  return bytes == nullptr
             ? std::string_view()
             : std::string_view(static_cast<const char*>(bytes),
                                static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

int ChangedRows() {
  Connection* connection = CurrentConnection();
  return connection == nullptr ? 0 : sqlite3_changes(connection->db);
}

// open_ is true only when BEGIN IMMEDIATE succeeded, which takes the write lock at once.
Transaction::Transaction() { open_ = Query("BEGIN IMMEDIATE").Run(); }

// Without a cached statement, whose lookup may allocate: the destructor also
// runs while an exception leaves a change, and must not throw then.
Transaction::~Transaction() {
  if (!open_) return;
  // Reads the connection without opening one: with no connection there is nothing to roll back.
  Connection* connection = GetState().connection.get();
  if (connection != nullptr &&
      sqlite3_exec(connection->db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogFailure("rollback", connection->db);
  }
}

bool Transaction::Commit() {
  // A failed COMMIT leaves open_ set, so the destructor still rolls back.
  if (!open_ || !Query("COMMIT").Run()) return false;
  open_ = false;
  return true;
}

}  // namespace valtcv
