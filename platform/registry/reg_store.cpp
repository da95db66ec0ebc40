/*
 * Keeps the registry tree of keys and values in the database and answers the lookups, edits and
 * listings made on it. The functions open no transaction of their own: they expect to run inside
 * RegDb::Run, which also undoes the steps already done when a later one fails. Names are matched
 * by their folded form, while the spelling given at creation is stored for listing. Edits to
 * values follow one order: check the key, change the row, add a journal row for the watchers, then
 * stamp the key's write time.
 */
#include "platform/registry/reg_store.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/base/utf.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/time_convert.h"

namespace pl {

namespace {

// How many journal rows are kept for the change notifications. A watcher
// that falls further behind compares the value with what it saw last.
constexpr int64_t kJournalRows = 4096;
// Deeper than any real tree; stops a walk up a damaged database.
constexpr int kMaxKeyDepth = 100000;

// A step that answers no rows or rows, else the mapped error.
DWORD StepError(int rc, DWORD failure) {
  // SQLITE_DONE counts as success, so a read loop can pass in the code that ended it.
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_SUCCESS) : RegDb_Error(rc, failure);
}

int64_t NowFileTime() {
  uint64_t ticks = 0;
  Time_TicksFromUnixMs(Clock_WallMs(), &ticks);
  return static_cast<int64_t>(ticks);
}

// An id without a row also answers ERROR_SUCCESS, because an UPDATE that matches nothing still
// ends in SQLITE_DONE. The existence of the key has to be established by the caller.
DWORD Touch(RegDb& db, RegKeyId key) {
  RegStmt s = db.Prepare("UPDATE keys SET written = ?2 WHERE id = ?1");
  s.BindInt(1, key);
  s.BindInt(2, NowFileTime());
  return s.Exec(ERROR_CANTWRITE);
}

// Journals a change of value `folded` of `key` and drops the rows no
// watcher needs any more.
DWORD Journal(RegDb& db, RegKeyId key, std::u16string_view folded) {
  RegStmt add = db.Prepare("INSERT INTO changes(key, folded) VALUES(?1, ?2)");
  add.BindInt(1, key);
  add.BindText16(2, folded);
  if (const DWORD e = add.Exec(ERROR_CANTWRITE)) return e;
  RegStmt prune = db.Prepare("DELETE FROM changes WHERE seq <= ?1");
  // The last insert id is the seq of the row just added, so no other INSERT may come between.
  // After seq 5000 the bound is 904 and rows 905 to 5000 stay; up to seq 4096 the bound is 0 or
  // less and nothing is dropped.
  prune.BindInt(1, db.LastInsertId() - kJournalRows);
  return prune.Exec(ERROR_CANTWRITE);
}

// Expects a name that is already folded. The child id is written only when a row is found;
// RegStore_Create relies on this to still hold the parent id after a miss.
DWORD FindChild(RegDb& db, RegKeyId parent, std::u16string_view folded, RegKeyId* child) {
  RegStmt s = db.Prepare("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  s.BindInt(1, parent);
  s.BindText16(2, folded);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    *child = s.ColumnInt(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : RegDb_Error(rc, ERROR_CANTREAD);
}

// The parent comes by value because callers pass the same variable as the output: once the new id
// is stored there, Touch still stamps the old parent. A second child with the same folded name
// breaks the UNIQUE rule and answers ERROR_CANTWRITE.
DWORD AddChild(RegDb& db, RegKeyId parent, std::u16string_view name, std::u16string_view cls, RegKeyId* child) {
  RegStmt s = db.Prepare(
      "INSERT INTO keys(parent, folded, name, class, written) VALUES(?1, ?2, ?3, ?4, ?5)");
  s.BindInt(1, parent);
  s.BindText16(2, RegStore_Fold(name));
  s.BindText16(3, name);
  s.BindText16(4, cls);
  s.BindInt(5, NowFileTime());
  if (const DWORD e = s.Exec(ERROR_CANTWRITE)) return e;
  *child = db.LastInsertId();
  return Touch(db, parent);
}

// The type and the data, in that column order from `typeColumn` on.
void ReadValueRow(const RegStmt& s, int typeColumn, RegValueData* out) {
  out->type = static_cast<DWORD>(s.ColumnInt(typeColumn));
  const std::span<const BYTE> bytes = s.ColumnBytes(typeColumn + 1);
  // Copied, because the span points into the statement's row and dies with its next step or reset.
  out->data.assign(bytes.begin(), bytes.end());
}

// The query must take the key as its one parameter and return three aggregates. It must be a
// string literal too, since Prepare caches by pointer.
DWORD CountRow(RegDb& db, const char* sql, RegKeyId key, DWORD* count, DWORD* maxA, DWORD* maxB) {
  RegStmt s = db.Prepare(sql);
  s.BindInt(1, key);
  const int rc = s.Step();
  // An aggregate without GROUP BY gives one row even over an empty set, so a missing row is
  // reported as a damaged database.
  if (rc != SQLITE_ROW) return StepError(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc, ERROR_CANTREAD);
  *count = static_cast<DWORD>(s.ColumnInt(0));
  *maxA = static_cast<DWORD>(s.ColumnInt(1));
  *maxB = static_cast<DWORD>(s.ColumnInt(2));
  return ERROR_SUCCESS;
}

}  // namespace

// Works on single UTF-16 units, so the length never changes. Watchers hand in paths they have
// folded already and RegStore_Find folds them again, so folding twice must give the same as
// folding once.
std::u16string RegStore_Fold(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

// Empty components are dropped: \A\\B gives A and B, as does A\B with a trailing separator. A null
// or empty path gives no components and so names the base key itself.
DWORD RegStore_SplitPath(const WCHAR* path, std::vector<std::u16string>* components) {
  components->clear();
  if (!path) return ERROR_SUCCESS;
  std::u16string_view rest(path);
  while (!rest.empty()) {
    // Without a further separator find answers npos, which min turns into the rest of the text.
    const size_t end = std::min(rest.find(u'\\'), rest.size());
    if (end > kRegMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    if (end > 0) components->emplace_back(rest.substr(0, end));
    // Skips the separator as well, except after the last component, where there is none. For A\B
    // the first round removes 2 characters and the second removes 1.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return ERROR_SUCCESS;
}

// The result is a view into the caller's text, which must outlive it. Null and an empty text give
// the same empty name.
DWORD RegStore_ValueName(const WCHAR* name, std::u16string_view* given) {
  *given = name ? std::u16string_view(name) : std::u16string_view();
  return given->size() > kRegMaxValueNameChars ? static_cast<DWORD>(ERROR_INVALID_PARAMETER)
                                               : static_cast<DWORD>(ERROR_SUCCESS);
}

// Since ids are not reused, an id without a row is taken as a key that was deleted after the
// caller learned of it.
DWORD RegStore_CheckKey(RegDb& db, RegKeyId id) {
  RegStmt s = db.Prepare("SELECT 1 FROM keys WHERE id = ?1");
  s.BindInt(1, id);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_KEY_DELETED) : RegDb_Error(rc, ERROR_CANTREAD);
}

// The base is checked first so that a deleted one answers ERROR_KEY_DELETED, even for an empty
// path, and is not mistaken for a missing sub-key. The output is left alone on failure.
DWORD RegStore_Find(RegDb& db, RegKeyId base, const std::vector<std::u16string>& path, RegKeyId* key) {
  if (const DWORD e = RegStore_CheckKey(db, base)) return e;
  RegKeyId at = base;
  for (const std::u16string& name : path)
    if (const DWORD e = FindChild(db, at, RegStore_Fold(name), &at)) return e;
  *key = at;
  return ERROR_SUCCESS;
}

// Opens what exists and adds the rest. With only A present, A\B\C adds B with an empty class, then
// C with the given class, and reports created. When the whole path exists, the class is ignored
// and created stays false.
DWORD RegStore_Create(RegDb& db, RegKeyId base, const std::vector<std::u16string>& path, std::u16string_view cls,
                      bool mayCreate, RegKeyId* key, bool* created) {
  if (const DWORD e = RegStore_CheckKey(db, base)) return e;
  RegKeyId at = base;
  *created = false;
  for (size_t i = 0; i < path.size(); ++i) {
    const DWORD found = FindChild(db, at, RegStore_Fold(path[i]), &at);
    if (found == ERROR_SUCCESS) continue;
    if (found != ERROR_FILE_NOT_FOUND) return found;
    // Without the right to create, existing keys still open; the first missing one ends the walk.
    if (!mayCreate) return ERROR_ACCESS_DENIED;
    const bool last = i + 1 == path.size();
    if (const DWORD e = AddChild(db, at, path[i], last ? cls : std::u16string_view(), &at)) return e;
    *created = last;
  }
  *key = at;
  return ERROR_SUCCESS;
}

DWORD RegStore_DeleteTree(RegDb& db, RegKeyId key) {
  // Read before the deletions, as the link to the parent goes away with the row.
  RegStmt parent = db.Prepare("SELECT parent FROM keys WHERE id = ?1");
  parent.BindInt(1, key);
  const int rc = parent.Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return RegDb_Error(rc, ERROR_CANTREAD);
  const RegKeyId parentId = parent.ColumnInt(0);

  // The journal learns every key of the tree, so that watchers of values
  // anywhere below hear of their deletion.
  RegStmt journal = db.Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
      "INSERT INTO changes(key, folded) SELECT id, NULL FROM tree");
  journal.BindInt(1, key);
  if (const DWORD e = journal.Exec(ERROR_CANTWRITE)) return e;
  // Values must go before the keys: the recursive walk follows rows of the keys table, and without
  // them it would reach just the top key and leave the values below orphaned.
  RegStmt values = db.Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
      "DELETE FROM vals WHERE key IN tree");
  values.BindInt(1, key);
  if (const DWORD e = values.Exec(ERROR_CANTWRITE)) return e;
  RegStmt keys = db.Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
      "DELETE FROM keys WHERE id IN tree");
  keys.BindInt(1, key);
  if (const DWORD e = keys.Exec(ERROR_CANTWRITE)) return e;
  // A large tree can push out rows journaled a moment ago. Deleting 6000 keys as seq 1 to 6000
  // keeps 1905 to 6000; a watcher that had seen 0 then finds rows missing and compares values
  // instead.
  RegStmt prune = db.Prepare("DELETE FROM changes WHERE seq <= (SELECT max(seq) FROM changes) - ?1");
  prune.BindInt(1, kJournalRows);
  if (const DWORD e = prune.Exec(ERROR_CANTWRITE)) return e;
  return Touch(db, parentId);
}

// Climbs to the row whose parent is NULL, collecting names from the leaf up, then reverses them.
// For A\B it gathers B, A and answers A, B. The root's own name is left out, so a root gives an
// empty path.
DWORD RegStore_PathOf(RegDb& db, RegKeyId key, RegKeyId* root, std::vector<std::u16string>* folded) {
  folded->clear();
  RegKeyId at = key;
  for (int depth = 0; depth < kMaxKeyDepth; ++depth) {
    // Declared inside the loop so that it is reset before the next round fetches the same cached
    // statement.
    RegStmt s = db.Prepare("SELECT parent, folded FROM keys WHERE id = ?1");
    s.BindInt(1, at);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return RegDb_Error(rc, ERROR_CANTREAD);
    if (s.ColumnIsNull(0)) {
      std::reverse(folded->begin(), folded->end());
      *root = at;
      return ERROR_SUCCESS;
    }
    folded->push_back(s.ColumnText16(1));
    at = s.ColumnInt(0);
  }
  // Reached when the parent links form a loop or the chain exceeds the depth limit.
  return ERROR_BADDB;
}

// The name must be folded already, unlike in RegStore_Write. A missing key and a missing value
// give different errors, and the notifier treats just the latter as an absent value.
DWORD RegStore_Read(RegDb& db, RegKeyId key, std::u16string_view folded, RegValueData* out) {
  if (const DWORD e = RegStore_CheckKey(db, key)) return e;
  RegStmt s = db.Prepare("SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
  s.BindInt(1, key);
  s.BindText16(2, folded);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    ReadValueRow(s, 0, out);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : RegDb_Error(rc, ERROR_CANTREAD);
}

DWORD RegStore_Write(RegDb& db, RegKeyId key, std::u16string_view name, DWORD type, const BYTE* data,
                     size_t size) {
  if (const DWORD e = RegStore_CheckKey(db, key)) return e;
  const std::u16string folded = RegStore_Fold(name);
  // An existing value keeps its row, so its place in the enumeration and
  // the spelling it was created with.
  RegStmt s = db.Prepare(
      "INSERT INTO vals(key, folded, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  s.BindInt(1, key);
  s.BindText16(2, folded);
  s.BindText16(3, name);
  s.BindInt(4, type);
  // Empty data is bound as a zero-length blob, which the NOT NULL column accepts.
  s.BindBytes(5, data, size);
  if (const DWORD e = s.Exec(ERROR_CANTWRITE)) return e;
  // Journaled even when the data is the same as before, so a watcher without a condition hears of
  // each write.
  if (const DWORD e = Journal(db, key, folded)) return e;
  return Touch(db, key);
}

DWORD RegStore_Delete(RegDb& db, RegKeyId key, std::u16string_view folded) {
  if (const DWORD e = RegStore_CheckKey(db, key)) return e;
  RegStmt s = db.Prepare("DELETE FROM vals WHERE key = ?1 AND folded = ?2");
  s.BindInt(1, key);
  s.BindText16(2, folded);
  if (const DWORD e = s.Exec(ERROR_CANTWRITE)) return e;
  // Must be asked before Journal runs, whose own statements replace the count.
  if (db.Changes() == 0) return ERROR_FILE_NOT_FOUND;
  if (const DWORD e = Journal(db, key, folded)) return e;
  return Touch(db, key);
}

// The index counts from 0 in creation order. With ids 4, 7 and 9, index 1 is 7; once 7 is deleted,
// index 1 is 9, so deleting while counting upwards skips keys.
DWORD RegStore_EnumKey(RegDb& db, RegKeyId key, DWORD index, RegKeyEntry* out) {
  if (const DWORD e = RegStore_CheckKey(db, key)) return e;
  RegStmt s = db.Prepare("SELECT name, class, written FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  s.BindInt(1, key);
  s.BindInt(2, index);
  const int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return RegDb_Error(rc, ERROR_CANTREAD);
  out->name = s.ColumnText16(0);
  out->cls = s.ColumnText16(1);
  out->written = s.ColumnInt(2);
  return ERROR_SUCCESS;
}

// A value that is deleted and written again gets a new row and normally moves to the end.
DWORD RegStore_EnumValue(RegDb& db, RegKeyId key, DWORD index, RegValueEntry* out) {
  if (const DWORD e = RegStore_CheckKey(db, key)) return e;
  RegStmt s = db.Prepare("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  s.BindInt(1, key);
  s.BindInt(2, index);
  const int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return RegDb_Error(rc, ERROR_CANTREAD);
  out->name = s.ColumnText16(0);
  ReadValueRow(s, 1, &out->value);
  return ERROR_SUCCESS;
}

// Needs no separate key check, because reading the key's own row already tells whether it exists.
DWORD RegStore_Info(RegDb& db, RegKeyId key, RegKeyInfo* out) {
  RegStmt self = db.Prepare("SELECT class, written FROM keys WHERE id = ?1");
  self.BindInt(1, key);
  const int rc = self.Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return RegDb_Error(rc, ERROR_CANTREAD);
  out->cls = self.ColumnText16(0);
  out->written = self.ColumnInt(1);
  // Names are UTF-16 bytes: half the byte length is the length in WCHARs.
  if (const DWORD e = CountRow(db,
                               "SELECT count(*), coalesce(max(length(name)), 0) / 2, "
                               "coalesce(max(length(class)), 0) / 2 FROM keys WHERE parent = ?1",
                               key, &out->subKeys, &out->maxSubKeyChars, &out->maxClassChars))
    return e;
  // Name lengths are halved to WCHARs, but the data length stays in bytes. Without values the
  // maxima are NULL, which coalesce turns into 0.
  return CountRow(db,
                  "SELECT count(*), coalesce(max(length(name)), 0) / 2, "
                  "coalesce(max(length(data)), 0) FROM vals WHERE key = ?1",
                  key, &out->values, &out->maxValueNameChars, &out->maxValueBytes);
}

// Answers 0 for an empty journal, below any real seq. Read in the same transaction as a value, it
// marks exactly which changes that value already includes.
DWORD RegStore_LastChange(RegDb& db, int64_t* seq) {
  RegStmt s = db.Prepare("SELECT coalesce(max(seq), 0) FROM changes");
  const int rc = s.Step();
  if (rc != SQLITE_ROW) return StepError(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc, ERROR_CANTREAD);
  *seq = s.ColumnInt(0);
  return ERROR_SUCCESS;
}

// The oldest kept seq lets the caller detect gaps: having seen 100, an oldest row of 101 means
// nothing was lost, while 102 means row 101 was dropped.
DWORD RegStore_ChangesSince(RegDb& db, int64_t seq, std::vector<RegChange>* changes, int64_t* oldestKept) {
  changes->clear();
  RegStmt oldest = db.Prepare("SELECT coalesce(min(seq), 0) FROM changes");
  int rc = oldest.Step();
  if (rc != SQLITE_ROW) return StepError(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc, ERROR_CANTREAD);
  *oldestKept = oldest.ColumnInt(0);
  RegStmt s = db.Prepare("SELECT seq, key, folded FROM changes WHERE seq > ?1 ORDER BY seq");
  s.BindInt(1, seq);
  while ((rc = s.Step()) == SQLITE_ROW) {
    RegChange& c = changes->emplace_back();
    c.seq = s.ColumnInt(0);
    c.key = s.ColumnInt(1);
    // The flag is needed because a NULL name reads back as empty text, just like the name of the
    // unnamed value.
    c.wholeKey = s.ColumnIsNull(2);
    c.folded = s.ColumnText16(2);
  }
  // On an error the list may already hold the rows read so far.
  return StepError(rc, ERROR_CANTREAD);
}

}  // namespace pl
