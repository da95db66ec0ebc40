// Device control of messaging: what the user does with the compose forms
// that programs start, and the outbox where sent messages land. Only tests
// and tools call these; the system's own code never does.
//
// Both are device-wide: every process of the device sees them.
#pragma once

#include "platform/base/types.h"

// What the user does with the next compose forms (until changed).
#define DEVCTL_COMPOSE_SEND 0u    // sends the message as it was filled in (the default)
#define DEVCTL_COMPOSE_CANCEL 1u  // closes the form without sending: nothing lands
#define DEVCTL_COMPOSE_FAIL 2u    // the form cannot start: MailComposeMessage answers E_FAIL
BOOL DevCtl_SetComposeAnswer(UINT answer);

#define DEVCTL_MAIL_TEXT_CHARS 260

// A message of the outbox. Texts are cut short and always terminated; a
// field that was NULL is empty.
typedef struct {
  DWORD flags;
  WCHAR account[DEVCTL_MAIL_TEXT_CHARS];
  WCHAR messageClass[DEVCTL_MAIL_TEXT_CHARS];
  WCHAR to[DEVCTL_MAIL_TEXT_CHARS];
  WCHAR cc[DEVCTL_MAIL_TEXT_CHARS];
  WCHAR bcc[DEVCTL_MAIL_TEXT_CHARS];
  WCHAR subject[DEVCTL_MAIL_TEXT_CHARS];
  WCHAR body[DEVCTL_MAIL_TEXT_CHARS];
  UINT attachmentCount;  // 0 or 1
  WCHAR attachment[DEVCTL_MAIL_TEXT_CHARS];  // the path it was attached from
  ULONGLONG attachmentBytes;
} DEVCTL_MAIL_MESSAGE;

// The number of messages, and message `index` (0 the oldest); FALSE when
// there is no such message or it cannot be read.
UINT DevCtl_OutboxCount();
BOOL DevCtl_OutboxMessage(UINT index, DEVCTL_MAIL_MESSAGE* message);
// The copy of the message's attachment as it was when the message was
// composed: *size receives its byte count, at most bufferSize bytes go to
// the buffer. FALSE without such a message or attachment.
BOOL DevCtl_OutboxAttachment(UINT index, void* buffer, ULONGLONG bufferSize, ULONGLONG* size);
void DevCtl_ClearOutbox();
