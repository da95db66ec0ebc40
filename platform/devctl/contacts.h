// Device control of the contacts: the contacts store and the user's answers
// to the contact chooser. Only tests and tools call these; the system's
// own code never does.
//
// The store and the queued answers are device-wide: every process of the
// device sees them.
#pragma once

#include "platform/base/types.h"

// Adds a contact without a picture; *oid (may be NULL) receives its object
// id, never 0. FALSE for a NULL name or when the store cannot be written.
BOOL DevCtl_AddContact(LPCWSTR name, DWORD* oid);
// Removes a contact with its picture; FALSE when there is no such contact.
BOOL DevCtl_DeleteContact(DWORD oid);
// The contact's picture: *size receives its byte count; with a buffer, at
// most bufferSize bytes are copied into it. FALSE when there is no such
// contact; a contact without a picture has size 0.
BOOL DevCtl_GetContactPicture(DWORD oid, void* buffer, DWORD bufferSize, DWORD* size);
// Removes every contact and every queued answer.
void DevCtl_ClearContacts();

// Answers for the contact choosers to come, in order: the next
// ChooseContact of any process takes the first one. An object id chooses
// that contact (whether or not the store holds it); 0 leaves the chooser
// without a choice. Without a queued answer a chooser is left without a
// choice, as by a user who backs out of it.
BOOL DevCtl_QueueContactChoice(DWORD oid);
// The number of answers not taken yet.
UINT DevCtl_PendingContactChoices();
