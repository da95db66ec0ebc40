// Journal lines: kind, process id, value, result, handle, text, text2 and
// verb, separated by tabs; texts in UTF-8 with '\\', tab and line breaks
// escaped. The answers file holds one decimal answer per line.
#include "platform/shell/shell_journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "platform/base/utf.h"
#include "platform/base/wstr.h"
#include "platform/device/device.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

constexpr char kJournalName[] = "shell.journal";
constexpr char kAnswersName[] = "shell.answers";
// Must match the number of fields Journal_Add writes, because ParseLine refuses a line with any
// other count.
constexpr int kJournalFields = 8;
// A journal larger than this is not read (a damaged or runaway file).
constexpr off_t kMaxJournalBytes = 16 * 1024 * 1024;
// Counts the terminating zero, as CopyText expects of its room.
constexpr size_t kVerbChars = sizeof(DEVCTL_SHELL_ENTRY::verb) / sizeof(WCHAR);

std::string PathOf(const char* name) { return Device_PrivateDir() + "/" + name; }

// An open file with a lock, closed and unlocked on leaving.
class LockedFile {
 public:
  // Waits until other holders of a conflicting lock let go. When opening or locking fails, Fd() is
  // -1, and callers must test it before they read or write.
  LockedFile(const char* name, int flags, int lockKind) {
    m_fd = ::open(PathOf(name).c_str(), flags | O_CLOEXEC, 0644);
    if (m_fd >= 0 && ::flock(m_fd, lockKind) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~LockedFile() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the lock
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int Fd() const { return m_fd; }

  // Measures the file by seeking to its end, then reads from the start whatever the position was.
  // The string is cut to the bytes really read, and the file position is left behind them.
  bool ReadAll(std::string* out) const {
    out->clear();
    const off_t size = ::lseek(m_fd, 0, SEEK_END);
    if (size < 0 || size > kMaxJournalBytes || ::lseek(m_fd, 0, SEEK_SET) != 0) return false;
    out->resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < out->size()) {
      const ssize_t n = ::read(m_fd, out->data() + done, out->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out->resize(done);
    return true;
  }
  // A write may take only part of the bytes, so the rest is offered again until none is left. On
  // false, the part already written stays in the file.
  bool WriteAll(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int m_fd = -1;
};

// Works on UTF-8 bytes, which is sound because the bytes of a multi-byte character are all above
// 0x7F and never match a case. An unescaped tab would add a field to the line, and an unescaped
// line break would split the entry in two.
std::string Escape(std::u16string_view text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::u16string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    // Any character other than t, n and r stands for itself, which is also how a doubled backslash
    // becomes one again.
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return Utf8ToUtf16(out);
}

// Empty parts are kept, so n separators give n + 1 parts and empty texts still count as fields.
// The parts point into the line's own memory, which must outlive them.
std::vector<std::string_view> Split(std::string_view line, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = line.find(sep, start);
    parts.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The whole text must be a number that fits the type: an empty text, "12x" or a value out of range
// is refused.
template <class T>
bool Number(std::string_view text, T* v) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *v);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// The room includes the terminating zero and must be at least 1; longer text is cut. With room for
// 4, "abcdef" becomes "abc".
void CopyText(std::u16string_view text, WCHAR* out, size_t room) {
  const size_t n = std::min(text.size(), room - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

// On false the entry may be partly filled and must not be used.
bool ParseLine(std::string_view line, DEVCTL_SHELL_ENTRY* e) {
  const std::vector<std::string_view> f = Split(line, '\t');
  if (f.size() != kJournalFields) return false;
  *e = DEVCTL_SHELL_ENTRY{};
  if (!Number(f[0], &e->kind) || !Number(f[1], &e->processId) || !Number(f[2], &e->value) ||
      !Number(f[3], &e->result) || !Number(f[4], &e->handle))
    return false;
  CopyText(Unescape(f[5]), e->text, DEVCTL_SHELL_TEXT_CHARS);
  CopyText(Unescape(f[6]), e->text2, DEVCTL_SHELL_TEXT_CHARS);
  CopyText(Unescape(f[7]), e->verb, kVerbChars);
  return true;
}

// Signal 0 delivers nothing and only tests that the process exists; EPERM means that it exists but
// may not be signalled. Process id 0 is ruled out first, since kill would take it for the caller's
// own process group.
bool ProcessRunning(DWORD pid) { return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

void Journal_Add(UINT kind, DWORD value, DWORD result, ULONGLONG handle, std::u16string_view text,
                 std::u16string_view text2, std::u16string_view verb) {
  std::string line = std::to_string(kind) + '\t' + std::to_string(GetCurrentProcessId()) + '\t' +
                     std::to_string(value) + '\t' + std::to_string(result) + '\t' + std::to_string(handle) + '\t' +
                     Escape(text) + '\t' + Escape(text2) + '\t' + Escape(verb) + '\n';
  // Append mode together with the exclusive lock keeps entries of several processes from mixing
  // within a line.
  LockedFile file(kJournalName, O_WRONLY | O_CREAT | O_APPEND, LOCK_EX);
  if (file.Fd() >= 0) file.WriteAll(line);
}

std::vector<DEVCTL_SHELL_ENTRY> Journal_ReadAll() {
  std::vector<DEVCTL_SHELL_ENTRY> entries;
  LockedFile file(kJournalName, O_RDONLY, LOCK_SH);
  std::string bytes;
  if (file.Fd() < 0 || !file.ReadAll(&bytes)) return entries;
  // The text after the last line break comes out as an empty part, which is skipped; lines that do
  // not parse are left out too.
  for (std::string_view line : Split(bytes, '\n')) {
    DEVCTL_SHELL_ENTRY e;
    if (!line.empty() && ParseLine(line, &e)) entries.push_back(e);
  }
  return entries;
}

// The exclusive lock covers reading and rewriting, so two processes cannot take the same answer.
// With "6\n7\n" in the file the caller gets 6 and "7\n" remains.
bool Answers_Take(int* answer) {
  LockedFile file(kAnswersName, O_RDWR | O_CREAT, LOCK_EX);
  std::string bytes;
  if (file.Fd() < 0 || !file.ReadAll(&bytes)) return false;
  const size_t end = bytes.find('\n');
  // Parsed before the file is cut, so a failure up to here leaves the queue as it was.
  if (end == std::string::npos || !Number(std::string_view(bytes).substr(0, end), answer)) return false;
  const std::string rest = bytes.substr(end + 1);
  // Cutting the file does not move the position left by ReadAll; without the seek the rest would
  // be written behind a gap of zero bytes.
  if (::ftruncate(file.Fd(), 0) != 0 || ::lseek(file.Fd(), 0, SEEK_SET) != 0) return false;
  return file.WriteAll(rest);
}

}  // namespace pl

using namespace pl;

UINT DevCtl_ShellJournalCount() { return static_cast<UINT>(Journal_ReadAll().size()); }

// The index counts the entries that parse, oldest first. The journal is read afresh at each call,
// so it may have changed since the count was asked for.
BOOL DevCtl_ShellJournalEntry(UINT index, DEVCTL_SHELL_ENTRY* entry) {
  const std::vector<DEVCTL_SHELL_ENTRY> all = Journal_ReadAll();
  if (!entry || index >= all.size()) return FALSE;
  *entry = all[index];
  return TRUE;
}

UINT DevCtl_ShellJournalCountOf(UINT kind) {
  const std::vector<DEVCTL_SHELL_ENTRY> all = Journal_ReadAll();
  return static_cast<UINT>(std::count_if(all.begin(), all.end(), [&](const auto& e) { return e.kind == kind; }));
}

void DevCtl_ClearShellJournal() {
  LockedFile file(kJournalName, O_WRONLY | O_CREAT | O_TRUNC, LOCK_EX);
}

// Replays the journal in order: a set for this device adds an entry, and a release takes away the
// one it matches. Two sets and one release by a running process leave 1. Requirements of processes
// that have ended are not counted.
UINT DevCtl_PowerRequirementsHeld(LPCWSTR device) {
  if (!device) return 0;
  std::vector<DEVCTL_SHELL_ENTRY> held;
  for (const DEVCTL_SHELL_ENTRY& e : Journal_ReadAll()) {
    if (e.kind == DEVCTL_SHELL_POWER_SET && _wcsicmp(e.text, device) == 0) held.push_back(e);
    if (e.kind != DEVCTL_SHELL_POWER_RELEASE) continue;
    // The handle alone does not identify a requirement, because each process numbers its handles
    // from the same start.
    const auto same = [&](const DEVCTL_SHELL_ENTRY& h) { return h.processId == e.processId && h.handle == e.handle; };
    held.erase(std::remove_if(held.begin(), held.end(), same), held.end());
  }
  return static_cast<UINT>(
      std::count_if(held.begin(), held.end(), [](const auto& h) { return ProcessRunning(h.processId); }));
}

BOOL DevCtl_QueueMessageBoxAnswer(int answer) {
  LockedFile file(kAnswersName, O_WRONLY | O_CREAT | O_APPEND, LOCK_EX);
  // The line break is needed: Answers_Take accepts an answer only when one follows it.
  return file.Fd() >= 0 && file.WriteAll(std::to_string(answer) + '\n') ? TRUE : FALSE;
}

void DevCtl_ClearMessageBoxAnswers() {
  LockedFile file(kAnswersName, O_WRONLY | O_CREAT | O_TRUNC, LOCK_EX);
}
