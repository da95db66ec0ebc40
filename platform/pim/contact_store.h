// The device's contacts store: an SQLite database in the device's private
// folder, shared by every process of the device. Each call is one
// transaction on a connection of its own, so callers in several processes
// and threads need no lock of theirs.
//
// Internal to the platform library (and its PimStore module).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace pl {

// A new contact's object id (never 0), or 0 when the store failed.
DWORD ContactStore_Add(const std::u16string& name);
bool ContactStore_Delete(DWORD oid);
bool ContactStore_Exists(DWORD oid);
// The contact's name; nothing when there is no such contact.
std::optional<std::u16string> ContactStore_Name(DWORD oid);
// The contact's picture (empty when it has none); nothing when there is
// no such contact or the store failed.
std::optional<std::vector<BYTE>> ContactStore_Picture(DWORD oid);
// Replaces the picture; false when there is no such contact or the store
// failed.
bool ContactStore_SetPicture(DWORD oid, const std::vector<BYTE>& picture);
void ContactStore_Clear();

// The chooser's answers, first in first out.
bool ContactStore_QueueChoice(DWORD oid);
// The oldest answer, taken from the queue; nothing when none is queued.
std::optional<DWORD> ContactStore_TakeChoice();
UINT ContactStore_PendingChoices();

}  // namespace pl
