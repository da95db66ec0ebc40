// The device's outbox: a folder of message files in the device's private
// folder, shared by every process of the device. A message is one file
// "<number>.msg" of length-prefixed fields, and its attachment's copy
// "<number>.att"; numbers grow in the order messages arrive.
//
// Internal to the platform library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace pl {

struct OutboxMessage {
  DWORD flags = 0;
  std::u16string account, messageClass, to, cc, bcc, subject, body;
  bool hasAttachment = false;
  std::u16string attachment;  // the device path it was taken from
  ULONGLONG attachmentBytes = 0;
};

// Stores a message; `attachmentHost` (empty for none) is the host file
// whose bytes are copied along. False when it could not be stored whole.
bool Outbox_Add(const OutboxMessage& message, const std::string& attachmentHost);
// Host paths of the messages, oldest first.
std::vector<std::string> Outbox_List();
// The message of a message file; nothing for a file that is damaged or
// not a message.
std::optional<OutboxMessage> Outbox_Read(const std::string& messagePath);
// The attachment copy that belongs to a message file.
std::string Outbox_AttachmentPath(const std::string& messagePath);
void Outbox_Clear();

// What the user does with compose forms (DEVCTL_COMPOSE_*).
UINT Outbox_ComposeAnswer();
bool Outbox_SetComposeAnswer(UINT answer);

}  // namespace pl
