/*
 * Stores composed messages as numbered files in a folder that several processes use at once, with
 * no lock beyond what the file system gives. Adding a message reserves a number, copies the
 * attachment, writes the encoded fields under a temporary name and renames them into place, and
 * only then drops the reservation. Listing goes by the message suffix alone, so reservations,
 * attachments and temporary files stay out of sight. Reading decodes a file field by field and
 * gives up on the first one that does not fit. The user's answer to compose forms is kept beside
 * the folder in a small file of its own.
 */
#include "platform/messaging/outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "platform/devctl/messaging.h"
#include "platform/device/device.h"

namespace pl {

namespace {

constexpr char kMagic[8] = {'P', 'L', 'M', 'S', 'G', '0', '0', '1'};
constexpr char kMessageSuffix[] = ".msg";
constexpr char kAttachmentSuffix[] = ".att";
constexpr char kReservationSuffix[] = ".id";
constexpr char kAnswerFile[] = "compose answer";
// No field of a message is longer than this many bytes; a larger length
// in a file marks it as damaged.
constexpr uint32_t kMaxFieldBytes = 1u << 20;

// These numbers are stored in the files, so existing ones must keep their values. TakeField also
// relies on the text fields from kFieldAccount to kFieldAttachment being consecutive.
enum FieldId : uint32_t {
  kFieldFlags = 1,
  kFieldAccount,
  kFieldClass,
  kFieldTo,
  kFieldCc,
  kFieldBcc,
  kFieldSubject,
  kFieldBody,
  kFieldAttachment,
  kFieldAttachmentBytes,
};

// mkdir makes one level at a time, so this runs before OutboxDir adds its own. Its result is
// ignored because the folder usually exists already; a real failure shows when a file in it cannot
// be opened.
std::string MessagingDir() {
  const std::string dir = Device_PrivateDir() + "/messaging";
  ::mkdir(dir.c_str(), 0777);
  return dir;
}

std::string OutboxDir() {
  const std::string dir = MessagingDir() + "/outbox";
  ::mkdir(dir.c_str(), 0777);
  return dir;
}

// A field is a 4-byte id, a 4-byte size in bytes and then the data, all in the machine's own byte
// order.
void PutField(std::string& out, uint32_t id, const void* data, uint32_t size) {
  out.append(reinterpret_cast<const char*>(&id), sizeof id);
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(static_cast<const char*>(data), size);
}

void PutText(std::string& out, uint32_t id, const std::u16string& text) {
  PutField(out, id, text.data(), static_cast<uint32_t>(text.size() * sizeof(char16_t)));
}

// Without an attachment its two fields are left out, and their absence is what keeps hasAttachment
// false on reading. A message with all texts empty takes 76 bytes: 8 of magic, 12 for the flags
// field and 8 for each of seven empty texts.
std::string Encode(const OutboxMessage& m) {
  std::string out(kMagic, sizeof kMagic);
  PutField(out, kFieldFlags, &m.flags, sizeof m.flags);
  PutText(out, kFieldAccount, m.account);
  PutText(out, kFieldClass, m.messageClass);
  PutText(out, kFieldTo, m.to);
  PutText(out, kFieldCc, m.cc);
  PutText(out, kFieldBcc, m.bcc);
  PutText(out, kFieldSubject, m.subject);
  PutText(out, kFieldBody, m.body);
  if (m.hasAttachment) {
    PutText(out, kFieldAttachment, m.attachment);
    PutField(out, kFieldAttachmentBytes, &m.attachmentBytes, sizeof m.attachmentBytes);
  }
  return out;
}

// Copies the bytes rather than casting the pointer, since a field can start at an address not
// aligned for char16_t.
std::u16string TextOf(const char* data, uint32_t size) {
  std::u16string text(size / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
  return text;
}

// Fills one field; false for a field whose size does not fit its kind.
bool TakeField(OutboxMessage& m, uint32_t id, const char* data, uint32_t size) {
  switch (id) {
    case kFieldFlags:
      if (size != sizeof m.flags) return false;
      std::memcpy(&m.flags, data, size);
      return true;
    case kFieldAttachmentBytes:
      if (size != sizeof m.attachmentBytes) return false;
      std::memcpy(&m.attachmentBytes, data, size);
      return true;
    default:
      break;
  }
  // Comes before the check for later kinds, so a field with an unknown id must have an even size
  // too.
  if (size % sizeof(char16_t) != 0) return false;
  // The order must follow FieldId: kFieldTo is 4, less kFieldAccount at 2 gives index 2, which is
  // m.to.
  std::u16string* texts[] = {&m.account, &m.messageClass, &m.to, &m.cc, &m.bcc, &m.subject, &m.body, &m.attachment};
  if (id < kFieldAccount || id > kFieldAttachment) return true;  // a field of a later kind: skipped
  *texts[id - kFieldAccount] = TextOf(data, size);
  if (id == kFieldAttachment) m.hasAttachment = true;
  return true;
}

// Fields may come in any order, and one that is absent keeps its default. A repeated field
// overwrites the earlier one.
std::optional<OutboxMessage> Decode(const std::string& bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  OutboxMessage m;
  size_t at = sizeof kMagic;
  while (at < bytes.size()) {
    uint32_t id = 0, size = 0;
    if (bytes.size() - at < sizeof id + sizeof size) return std::nullopt;
    std::memcpy(&id, bytes.data() + at, sizeof id);
    std::memcpy(&size, bytes.data() + at + sizeof id, sizeof size);
    at += sizeof id + sizeof size;
    // `at` never passes the end, so the subtraction cannot wrap, whereas at + size might on a
    // 32-bit size_t.
    if (size > kMaxFieldBytes || size > bytes.size() - at) return std::nullopt;
    if (!TakeField(m, id, bytes.data() + at, size)) return std::nullopt;
    at += size;
  }
  return m;
}

// A failed open or write leaves the stream in a failed state, so testing it once after the flush
// covers every step.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool CopyHostFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return static_cast<bool>(out.flush()) && !in.bad();
}

// Reserves the next message number by creating its reservation file
// exclusively, so that messages of several processes never share one; the
// message file itself appears only once it is complete.
std::string ReserveMessagePath(const std::string& dir) {
  std::vector<std::string> existing = Outbox_List();
  unsigned next = 1;
  if (!existing.empty()) {
    // The list is sorted, so the last path has the highest number. For "/00000041.msg" the parse
    // starts after the slash, stops at the dot and gives 41, so the search begins at 42. Base 10
    // is named because leading zeros would otherwise mean octal.
    const std::string& last = existing.back();
    next = static_cast<unsigned>(std::strtoul(last.c_str() + last.rfind('/') + 1, nullptr, 10)) + 1;
  }
  for (;; ++next) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08u", next);
    const std::string stem = dir + name;
    const int fd = ::open((stem + kReservationSuffix).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      // Only an existing reservation is worth trying the next number for. Any other error, such as
      // a folder that cannot be written, would repeat for each number and loop without end.
      if (errno != EEXIST) return {};
      continue;
    }
    ::close(fd);
    struct stat st{};
    // Another process may have finished this number after the listing above and dropped its
    // reservation, which lets the exclusive create succeed. The message file then shows that the
    // number is used.
    if (::stat((stem + kMessageSuffix).c_str(), &st) == 0) {
      ::unlink((stem + kReservationSuffix).c_str());  // taken and finished meanwhile
      continue;
    }
    return stem + kMessageSuffix;
  }
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

namespace {

// Expects a path ending in the message suffix, as Outbox_List and ReserveMessagePath give. The
// sizeof counts the terminator, hence the 1 taken off: "00000007.msg" loses 4 characters.
std::string StemOf(const std::string& messagePath) {
  return messagePath.substr(0, messagePath.size() - (sizeof kMessageSuffix - 1));
}

std::string ReservationPath(const std::string& messagePath) { return StemOf(messagePath) + kReservationSuffix; }

}  // namespace

std::string Outbox_AttachmentPath(const std::string& messagePath) { return StemOf(messagePath) + kAttachmentSuffix; }

bool Outbox_Add(const OutboxMessage& message, const std::string& attachmentHost) {
  const std::string path = ReserveMessagePath(OutboxDir());
  if (path.empty()) return false;
  // The attachment goes first and the message's fields last, each through
  // a temporary name: a reader sees either no message or all of it.
  const std::string temp = path + ".tmp";
  bool ok = attachmentHost.empty() || (CopyHostFile(attachmentHost, temp) &&
                                       ::rename(temp.c_str(), Outbox_AttachmentPath(path).c_str()) == 0);
  // The reservation is dropped only after this rename, so at every moment either it or the message
  // file marks the number as used. ReserveMessagePath depends on that order.
  ok = ok && WriteWhole(temp, Encode(message)) && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    ::unlink(Outbox_AttachmentPath(path).c_str());
    ::unlink(path.c_str());
  }
  ::unlink(ReservationPath(path).c_str());
  return ok;
}

// A folder that cannot be opened gives an empty list, the same as an empty outbox.
std::vector<std::string> Outbox_List() {
  const std::string dir = OutboxDir();
  std::vector<std::string> paths;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return paths;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (EndsWith(name, kMessageSuffix)) paths.push_back(dir + "/" + name);
  }
  ::closedir(d);
  // Zero-padded numbers sort by their text.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<OutboxMessage> Outbox_Read(const std::string& messagePath) {
  std::ifstream in(messagePath, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Decode(bytes.str());
}

// The attachment goes before its message: if the process ends in between, the message is still
// listed and a later clear finds it. Numbers continue from the highest message left, so an emptied
// outbox starts again at 1.
void Outbox_Clear() {
  for (const std::string& path : Outbox_List()) {
    ::unlink(Outbox_AttachmentPath(path).c_str());
    ::unlink(path.c_str());
  }
}

UINT Outbox_ComposeAnswer() {
  std::ifstream in(MessagingDir() + "/" + kAnswerFile);
  UINT answer = DEVCTL_COMPOSE_SEND;
  // A missing, unreadable or out-of-range answer counts as sending. The value is set again here
  // because a failed parse stores 0 in it.
  if (!(in >> answer) || answer > DEVCTL_COMPOSE_FAIL) answer = DEVCTL_COMPOSE_SEND;
  return answer;
}

bool Outbox_SetComposeAnswer(UINT answer) {
  if (answer > DEVCTL_COMPOSE_FAIL) return false;
  const std::string path = MessagingDir() + "/" + kAnswerFile;
  // The process id keeps two processes from writing the same temporary file. The rename then
  // replaces the old answer in one step, so a reader never meets a half-written one.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  if (!WriteWhole(temp, std::to_string(answer))) return false;
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace pl
