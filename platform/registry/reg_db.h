// The registry database: one SQLite file in the device root, shared by
// every process of the device. Each process opens one connection on first
// use and serialises its threads on it; every registry call is one
// transaction, so a change is either wholly visible to the other processes
// or not at all.
//
// Internal to the platform library.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "platform/base/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pl {

// Row ids of the three root keys; they exist in every database.
enum RegRootId : int64_t {
  kRegClassesRoot = 1,
  kRegCurrentUser = 2,
  kRegLocalMachine = 3,
};

// A prepared statement of the connection, reset and unbound when it goes
// out of scope so that the cached statement can be used again.
class RegStmt {
 public:
  explicit RegStmt(sqlite3_stmt* stmt) : m_stmt(stmt) {}
  ~RegStmt();
  RegStmt(const RegStmt&) = delete;
  RegStmt& operator=(const RegStmt&) = delete;

  bool Ok() const { return m_stmt != nullptr; }
  // Parameters are numbered from 1.
  void BindInt(int index, int64_t value);
  // Binds a byte string; an empty one is a zero-length blob, never NULL.
  void BindBytes(int index, const void* data, size_t size);
  void BindText16(int index, std::u16string_view text) {
    BindBytes(index, text.data(), text.size() * sizeof(char16_t));
  }

  // Runs one step: SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Steps a statement that returns no rows; ERROR_SUCCESS or a mapped error.
  DWORD Exec(DWORD failure);

  int64_t ColumnInt(int column) const;
  bool ColumnIsNull(int column) const;
  // Column bytes; valid until the next step. Empty for NULL.
  std::span<const BYTE> ColumnBytes(int column) const;
  std::u16string ColumnText16(int column) const;

 private:
  sqlite3_stmt* m_stmt;
};

class RegDb {
 public:
  // Runs `work` with the process's connection held, inside one transaction
  // (a write transaction takes the database's write lock at once). Commits
  // when `work` answers ERROR_SUCCESS, rolls back otherwise. Opens the
  // database first when needed; ERROR_CANTOPEN when that fails.
  static DWORD Run(bool write, const std::function<DWORD(RegDb&)>& work);
  // Copies the journal into the database file and syncs it.
  static DWORD Checkpoint();

  // A cached statement; `sql` must be a string literal (the cache key).
  RegStmt Prepare(const char* sql);
  // Id of the row the last INSERT added.
  int64_t LastInsertId() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t Changes() const;

 private:
  explicit RegDb(sqlite3* db) : m_db(db) {}
  static RegDb* OpenLocked(DWORD* error);
  DWORD ExecSql(const char* sql, DWORD failure);

  sqlite3* m_db;
  std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

// Maps an SQLite result code to a registry error; `failure` is used for
// the codes that only say the operation failed (read or write).
DWORD RegDb_Error(int sqliteCode, DWORD failure);

}  // namespace pl
