/*
 * Keeps contacts and a queue of picked contacts in an SQLite database in the device's private
 * directory. Each function opens its own connection, runs its statements and closes again, so no
 * state is held in memory between calls and the database does the locking. A Db is declared before
 * the Stmt objects that use it, so the statements are finalised first, as sqlite3_close requires.
 * Failures to open or prepare show up as a null handle and come back to the caller as 0, false or
 * an empty optional.
 */
#include "platform/pim/contact_store.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/device/device.h"

namespace pl {

namespace {

// How long a call waits for another connection's lock before it fails, here ten seconds.
constexpr int kBusyTimeoutMs = 10000;
// Run on every open, so a new database is ready at once and an existing one is left as it is.
// AUTOINCREMENT keeps the id of a deleted contact from being given to a later one.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS contacts(oid INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL,"
    " picture BLOB NOT NULL DEFAULT x'');"
    "CREATE TABLE IF NOT EXISTS choices(seq INTEGER PRIMARY KEY AUTOINCREMENT, oid INTEGER NOT NULL);";

std::string StorePath() { return Device_PrivateDir() + "/contacts.db"; }

// One connection for one call; closed when it goes out of scope.
class Db {
 public:
  Db() {
    if (sqlite3_open_v2(StorePath().c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite may hand back a connection even when opening fails, and it still has to be closed.
      Close();
      return;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) Close();
  }
  ~Db() { Close(); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  bool Ok() const { return m_db != nullptr; }
  sqlite3* Get() const { return m_db; }
  bool Exec(const char* sql) { return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  void Close() {
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
  }
  sqlite3* m_db = nullptr;
};

// A statement of one call, finalised when it goes out of scope.
class Stmt {
 public:
  Stmt(const Db& db, const char* sql) {
    // With a failed Db the statement stays null, so callers need to test only the statement's
    // Ok(). Finalising a null statement does nothing.
    if (db.Ok() && sqlite3_prepare_v2(db.Get(), sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
  }
  ~Stmt() { sqlite3_finalize(m_stmt); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool Ok() const { return m_stmt != nullptr; }
  // Parameters are numbered from 1, while the columns read by Int and Bytes are numbered from 0.
  void BindInt(int index, sqlite3_int64 value) { sqlite3_bind_int64(m_stmt, index, value); }
  void BindBytes(int index, const void* data, size_t size) {
    // A zero-length blob, never NULL, for empty data.
    static const BYTE kNone = 0;
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer need
    // not outlive it.
    sqlite3_bind_blob64(m_stmt, index, size ? data : &kNone, size, SQLITE_TRANSIENT);
  }
  int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
  sqlite3_int64 Int(int column) { return sqlite3_column_int64(m_stmt, column); }
  std::vector<BYTE> Bytes(int column) {
    // The pointer belongs to SQLite and holds only until the statement moves on, so the bytes are
    // copied out. It is null for a zero-length blob, which gives an empty vector.
    const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data && size > 0 ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>();
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
};

bool ValidOid(DWORD oid) { return oid != 0; }

}  // namespace

DWORD ContactStore_Add(const std::u16string& name) {
  Db db;
  Stmt insert(db, "INSERT INTO contacts(name) VALUES(?)");
  if (!insert.Ok()) return 0;
  // The name is stored as its raw UTF-16 units, so "Al" takes 4 bytes.
  insert.BindBytes(1, name.data(), name.size() * sizeof(char16_t));
  if (insert.Step() != SQLITE_DONE) return 0;
  const sqlite3_int64 oid = sqlite3_last_insert_rowid(db.Get());
  // Row ids have 64 bits and contact ids 32, so a value is narrowed only when it fits; 0 means
  // failure.
  return oid > 0 && oid <= 0xFFFFFFFF ? static_cast<DWORD>(oid) : 0;
}

bool ContactStore_Delete(DWORD oid) {
  Db db;
  Stmt remove(db, "DELETE FROM contacts WHERE oid = ?");
  if (!ValidOid(oid) || !remove.Ok()) return false;
  remove.BindInt(1, oid);
  // Deleting an unknown id also ends in SQLITE_DONE, so the count of changed rows tells whether
  // there was such a contact.
  return remove.Step() == SQLITE_DONE && sqlite3_changes(db.Get()) == 1;
}

bool ContactStore_Exists(DWORD oid) { return ContactStore_Name(oid).has_value(); }

std::optional<std::u16string> ContactStore_Name(DWORD oid) {
  Db db;
  Stmt select(db, "SELECT name FROM contacts WHERE oid = ?");
  if (!ValidOid(oid) || !select.Ok()) return std::nullopt;
  select.BindInt(1, oid);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  const std::vector<BYTE> bytes = select.Bytes(0);
  // Whole units only: 5 stored bytes would give 2 units and drop the last byte. A contact with an
  // empty name gives an empty string, not nullopt.
  std::u16string name(bytes.size() / sizeof(char16_t), u'\0');
  if (!name.empty()) std::memcpy(name.data(), bytes.data(), name.size() * sizeof(char16_t));
  return name;
}

std::optional<std::vector<BYTE>> ContactStore_Picture(DWORD oid) {
  Db db;
  Stmt select(db, "SELECT picture FROM contacts WHERE oid = ?");
  if (!ValidOid(oid) || !select.Ok()) return std::nullopt;
  select.BindInt(1, oid);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  // An empty vector means the contact has no picture; nullopt means there was no contact to read.
  return select.Bytes(0);
}

bool ContactStore_SetPicture(DWORD oid, const std::vector<BYTE>& picture) {
  Db db;
  Stmt update(db, "UPDATE contacts SET picture = ? WHERE oid = ?");
  if (!ValidOid(oid) || !update.Ok()) return false;
  // An empty picture is stored as a zero-length blob, which clears the one before it.
  update.BindBytes(1, picture.data(), picture.size());
  update.BindInt(2, oid);
  return update.Step() == SQLITE_DONE && sqlite3_changes(db.Get()) == 1;
}

void ContactStore_Clear() {
  Db db;
  db.Exec("DELETE FROM contacts; DELETE FROM choices;");
}

// The id is not checked, and 0 is accepted: ChooseContact turns it into E_ABORT, so queueing 0
// plays a user who cancels.
bool ContactStore_QueueChoice(DWORD oid) {
  Db db;
  Stmt insert(db, "INSERT INTO choices(oid) VALUES(?)");
  if (!insert.Ok()) return false;
  insert.BindInt(1, oid);
  return insert.Step() == SQLITE_DONE;
}

std::optional<DWORD> ContactStore_TakeChoice() {
  Db db;
  // Taking is one transaction, so two choosers never take the same answer.
  if (!db.Exec("BEGIN IMMEDIATE")) return std::nullopt;
  std::optional<DWORD> choice;
  {
    // The oldest pick goes first: with 7 and then 9 queued, the first call returns 7 and the next
    // 9. The inner block finalises both statements before the transaction is ended.
    Stmt first(db, "SELECT seq, oid FROM choices ORDER BY seq LIMIT 1");
    if (first.Ok() && first.Step() == SQLITE_ROW) {
      const sqlite3_int64 seq = first.Int(0);
      const auto oid = static_cast<DWORD>(first.Int(1));
      Stmt remove(db, "DELETE FROM choices WHERE seq = ?");
      if (remove.Ok()) {
        remove.BindInt(1, seq);
        if (remove.Step() == SQLITE_DONE) choice = oid;
      }
    }
  }
  // An empty queue or a failed delete is rolled back and gives nullopt. A pick is handed out only
  // once its removal is committed, so a failed commit gives nullopt too.
  if (!db.Exec(choice ? "COMMIT" : "ROLLBACK")) return std::nullopt;
  return choice;
}

UINT ContactStore_PendingChoices() {
  Db db;
  Stmt count(db, "SELECT COUNT(*) FROM choices");
  // A database that can't be read also counts as 0 pending picks.
  if (!count.Ok() || count.Step() != SQLITE_ROW) return 0;
  return static_cast<UINT>(count.Int(0));
}

}  // namespace pl
