// Device control of the contacts store and of the chooser's answers.
#include <cstring>

#include "platform/devctl/contacts.h"
#include "platform/pim/contact_store.h"

BOOL DevCtl_AddContact(LPCWSTR name, DWORD* oid) {
  if (!name) return FALSE;
  const DWORD added = pl::ContactStore_Add(name);
  // Written on failure too, so the caller then finds 0 here, not an old id.
  if (oid) *oid = added;
  return added != 0;
}

BOOL DevCtl_DeleteContact(DWORD oid) { return pl::ContactStore_Delete(oid); }

// A short buffer still succeeds: for a 10-byte picture and a 4-byte buffer, 4 bytes are copied,
// *size becomes 10 and the result is TRUE, so callers see truncation by comparing sizes. A null
// buffer asks for the size alone.
BOOL DevCtl_GetContactPicture(DWORD oid, void* buffer, DWORD bufferSize, DWORD* size) {
  const std::optional<std::vector<BYTE>> picture = pl::ContactStore_Picture(oid);
  if (!picture) return FALSE;
  if (size) *size = static_cast<DWORD>(picture->size());
  if (buffer && !picture->empty())
    std::memcpy(buffer, picture->data(), picture->size() < bufferSize ? picture->size() : bufferSize);
  return TRUE;
}

void DevCtl_ClearContacts() { pl::ContactStore_Clear(); }

BOOL DevCtl_QueueContactChoice(DWORD oid) { return pl::ContactStore_QueueChoice(oid); }

UINT DevCtl_PendingContactChoices() { return pl::ContactStore_PendingChoices(); }
