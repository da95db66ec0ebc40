// The compose form and the device control of the outbox. The device has
// no one to fill in a form on screen: what the user does with it is set
// through device control, and a sent message lands in the outbox as it was
// handed over.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/base/wstr.h"
#include "platform/devctl/messaging.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/messaging/messaging.h"
#include "platform/messaging/outbox.h"

namespace pl {

namespace {

// Together these make 0x0F, so any bit from 0x10 up is refused. The two account flags exclude each
// other, because each gives pszAccount another meaning.
constexpr DWORD kKnownFlags = MCF_ACCOUNT_IS_NAME | MCF_ACCOUNT_IS_TRANSPORT | MCF_MAILTO_FORMAT | MCF_RUN_IN_BACKGROUND;
constexpr DWORD kAccountFlags = MCF_ACCOUNT_IS_NAME | MCF_ACCOUNT_IS_TRANSPORT;

std::u16string TextOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Runs before anything else reads the record. The size comes first because the other fields can
// only be relied on when caller and library agree on the layout. pszAttachments is looked at only
// when cAttachments is 1, so with a count of 0 it may hold anything.
HRESULT CheckFields(const MAILCOMPOSEFIELDS& f) {
  if (f.cbSize != sizeof(MAILCOMPOSEFIELDS)) return E_INVALIDARG;
  if ((f.dwFlags & ~kKnownFlags) != 0 || (f.dwFlags & kAccountFlags) == kAccountFlags) return E_INVALIDARG;
  if (f.cAttachments > 1 || (f.cAttachments == 1 && (!f.pszAttachments || !*f.pszAttachments))) return E_INVALIDARG;
  return S_OK;
}

// The host file of the attachment, which must be an existing file.
HRESULT AttachmentHost(LPCWSTR path, std::string* host) {
  // A directory gets the same answer as a missing file, since only a file's bytes can be copied
  // into the outbox.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  HostPath mapped;
  if (Path_ToHost(path, &mapped) != ERROR_SUCCESS) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *host = mapped.path;
  return S_OK;
}

// Expects fields that passed CheckFields: with cAttachments at 1, pszAttachments is then known to
// be a non-empty name. Null texts become empty ones, so the stored message no longer tells the two
// apart.
OutboxMessage MessageOf(const MAILCOMPOSEFIELDS& f, ULONGLONG attachmentBytes) {
  OutboxMessage m;
  m.flags = f.dwFlags;
  m.account = TextOf(f.pszAccount);
  m.messageClass = TextOf(f.pszMsgClass);
  m.to = TextOf(f.pszTo);
  m.cc = TextOf(f.pszCc);
  m.bcc = TextOf(f.pszBcc);
  m.subject = TextOf(f.pszSubject);
  m.body = TextOf(f.pszBody);
  if (f.cAttachments == 1) {
    m.hasAttachment = true;
    m.attachment = f.pszAttachments;
    m.attachmentBytes = attachmentBytes;
  }
  return m;
}

ULONGLONG HostFileBytes(const std::string& host) {
  struct stat st{};
  return ::stat(host.c_str(), &st) == 0 ? static_cast<ULONGLONG>(st.st_size) : 0;
}

// Takes the array by reference, so only a buffer of exactly DEVCTL_MAIL_TEXT_CHARS compiles.
// Longer text is cut to leave room for the terminator.
void CopyText(WCHAR (&out)[DEVCTL_MAIL_TEXT_CHARS], const std::u16string& text) {
  const size_t n = std::min<size_t>(text.size(), DEVCTL_MAIL_TEXT_CHARS - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

}  // namespace

}  // namespace pl

using namespace pl;

// The fields and the attachment are checked before the user's answer is asked for, so a bad record
// fails even when the answer is to cancel.
HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields) {
  MAILCOMPOSEFIELDS empty{};
  empty.cbSize = sizeof empty;
  const MAILCOMPOSEFIELDS& f = fields ? *fields : empty;
  const HRESULT checked = CheckFields(f);
  if (FAILED(checked)) return checked;
  std::string attachmentHost;
  if (f.cAttachments == 1) {
    const HRESULT found = AttachmentHost(f.pszAttachments, &attachmentHost);
    if (FAILED(found)) return found;
  }
  // Read anew for each form, so an answer set by another process counts from the next call on.
  const UINT answer = Outbox_ComposeAnswer();
  if (answer == DEVCTL_COMPOSE_FAIL) return E_FAIL;
  if (answer == DEVCTL_COMPOSE_CANCEL) return S_OK;  // the form started; the user closed it unsent
  const OutboxMessage message = MessageOf(f, attachmentHost.empty() ? 0 : HostFileBytes(attachmentHost));
  return Outbox_Add(message, attachmentHost) ? S_OK : E_FAIL;
}

BOOL DevCtl_SetComposeAnswer(UINT answer) { return Outbox_SetComposeAnswer(answer); }

// Counts message files without decoding them, so DevCtl_OutboxMessage can still answer FALSE for
// an index below this count.
UINT DevCtl_OutboxCount() { return static_cast<UINT>(Outbox_List().size()); }

// The index is a position in a listing made afresh by each call, with 0 the oldest message, so it
// may mean another message once the outbox was cleared. On FALSE the caller's record is left
// untouched.
BOOL DevCtl_OutboxMessage(UINT index, DEVCTL_MAIL_MESSAGE* message) {
  const std::vector<std::string> paths = Outbox_List();
  if (!message || index >= paths.size()) return FALSE;
  const std::optional<OutboxMessage> m = Outbox_Read(paths[index]);
  if (!m) return FALSE;
  *message = DEVCTL_MAIL_MESSAGE{};
  message->flags = m->flags;
  CopyText(message->account, m->account);
  CopyText(message->messageClass, m->messageClass);
  CopyText(message->to, m->to);
  CopyText(message->cc, m->cc);
  CopyText(message->bcc, m->bcc);
  CopyText(message->subject, m->subject);
  CopyText(message->body, m->body);
  message->attachmentCount = m->hasAttachment ? 1 : 0;
  CopyText(message->attachment, m->attachment);
  message->attachmentBytes = m->attachmentBytes;
  return TRUE;
}

// With a null buffer this only reports the size. A short buffer gets the first bytes while size
// still tells the full length: 5000 bytes read into 4096 copy 4096 and report 5000. A message
// without an attachment has no such file and answers FALSE.
BOOL DevCtl_OutboxAttachment(UINT index, void* buffer, ULONGLONG bufferSize, ULONGLONG* size) {
  const std::vector<std::string> paths = Outbox_List();
  if (index >= paths.size()) return FALSE;
  // Opening at the end makes tellg give the file's length, hence the seek back to 0 before
  // reading.
  std::ifstream in(Outbox_AttachmentPath(paths[index]), std::ios::binary | std::ios::ate);
  if (!in) return FALSE;
  const auto bytes = static_cast<ULONGLONG>(in.tellg());
  if (size) *size = bytes;
  if (buffer && bufferSize) {
    in.seekg(0);
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(std::min(bytes, bufferSize)));
  }
  return TRUE;
}

void DevCtl_ClearOutbox() { Outbox_Clear(); }
