#include "platform/registry/reg_db.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/device/device.h"

namespace pl {

namespace {

constexpr const char* kDbFileName = "registry.db";
// How long a call waits while another process holds the write lock.
constexpr int kBusyTimeoutMs = 10000;

// keys: the tree; ids are never reused (AUTOINCREMENT), so a handle that
//   holds the id of a deleted key can tell. `folded` is the name as
//   compared, `name` as first created; both UTF-16 bytes. `written` is a
//   FILETIME count.
// vals: the values of each key; row ids keep creation order.
// changes: a journal of changed values (folded NULL = every value of the
//   key, which was deleted), read by the change notifications of every
//   process; only its newest rows are kept.
constexpr const char* kSchema = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  folded BLOB NOT NULL,
  name BLOB NOT NULL,
  class BLOB NOT NULL,
  written INTEGER NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  folded BLOB NOT NULL,
  name BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
CREATE TABLE IF NOT EXISTS changes(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  folded BLOB);
INSERT OR IGNORE INTO keys(id, parent, folded, name, class, written) VALUES
  (1, NULL, x'', x'', x'', 0),
  (2, NULL, x'', x'', x'', 0),
  (3, NULL, x'', x'', x'', 0);
COMMIT;
)sql";

struct Connection {
  std::mutex lock;
  RegDb* db = nullptr;
};

Connection& TheConnection() {
  static Connection* connection = new Connection;  // never closed: threads may outlive main
  return *connection;
}

int CaptureFirstColumn(void* out, int columns, char** values, char**) {
  if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
  return 0;
}

// WAL lets readers of other processes go on while one writes; with it,
// synchronous=NORMAL puts each commit into the journal file before the call
// returns, so a killed process loses nothing it committed.
bool Configure(sqlite3* db) {
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  std::string mode;
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", CaptureFirstColumn, &mode, nullptr) != SQLITE_OK) return false;
  if (mode != "wal") return false;
  if (sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

}  // namespace

// ---- RegStmt ----

RegStmt::~RegStmt() {
  if (!m_stmt) return;
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
}

void RegStmt::BindInt(int index, int64_t value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
}

void RegStmt::BindBytes(int index, const void* data, size_t size) {
  if (!m_stmt) return;
  if (size == 0)
    sqlite3_bind_zeroblob(m_stmt, index, 0);
  else
    sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT);
}

int RegStmt::Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }

DWORD RegStmt::Exec(DWORD failure) {
  const int rc = Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? static_cast<DWORD>(ERROR_SUCCESS) : RegDb_Error(rc, failure);
}

int64_t RegStmt::ColumnInt(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool RegStmt::ColumnIsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

std::span<const BYTE> RegStmt::ColumnBytes(int column) const {
  const void* data = sqlite3_column_blob(m_stmt, column);
  const int size = sqlite3_column_bytes(m_stmt, column);
  if (!data || size <= 0) return {};
  return {static_cast<const BYTE*>(data), static_cast<size_t>(size)};
}

std::u16string RegStmt::ColumnText16(int column) const {
  const std::span<const BYTE> bytes = ColumnBytes(column);
  std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  return text;
}

// ---- RegDb ----

RegDb* RegDb::OpenLocked(DWORD* error) {
  const std::string path = Device_Root() + "/" + kDbFileName;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK || !Configure(db)) {
    *error = db ? RegDb_Error(sqlite3_errcode(db), ERROR_CANTOPEN) : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
    sqlite3_close(db);
    return nullptr;
  }
  return new RegDb(db);
}

DWORD RegDb::Run(bool write, const std::function<DWORD(RegDb&)>& work) {
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!c.db) {
    DWORD error = ERROR_CANTOPEN;
    c.db = OpenLocked(&error);
    if (!c.db) return error;
  }
  RegDb& db = *c.db;
  const DWORD failure = write ? ERROR_CANTWRITE : ERROR_CANTREAD;
  DWORD result = db.ExecSql(write ? "BEGIN IMMEDIATE" : "BEGIN", failure);
  if (result != ERROR_SUCCESS) return result;
  result = work(db);
  if (result == ERROR_SUCCESS) {
    result = db.ExecSql("COMMIT", failure);
    if (result == ERROR_SUCCESS) return result;
  }
  db.ExecSql("ROLLBACK", failure);
  return result;
}

DWORD RegDb::Checkpoint() {
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!c.db) return ERROR_SUCCESS;  // nothing written by this process
  const int rc = sqlite3_wal_checkpoint_v2(c.db->m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return rc == SQLITE_OK ? static_cast<DWORD>(ERROR_SUCCESS) : RegDb_Error(rc, ERROR_CANTWRITE);
}

RegStmt RegDb::Prepare(const char* sql) {
  const auto it = m_statements.find(sql);
  if (it != m_statements.end()) return RegStmt(it->second);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return RegStmt(nullptr);
  }
  m_statements.emplace(sql, stmt);
  return RegStmt(stmt);
}

int64_t RegDb::LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

int64_t RegDb::Changes() const { return sqlite3_changes64(m_db); }

DWORD RegDb::ExecSql(const char* sql, DWORD failure) { return Prepare(sql).Exec(failure); }

DWORD RegDb_Error(int sqliteCode, DWORD failure) {
  switch (sqliteCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return ERROR_ACCESS_DENIED;
    default:
      return failure;
  }
}

}  // namespace pl
