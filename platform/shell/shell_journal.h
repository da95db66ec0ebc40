// The shell's journal and the queued message-box answers: two small files
// in the device's private folder, so that every process of the device adds
// to the same journal and takes from the same answers. Each access holds an
// exclusive (writers) or shared (readers) lock on its file.
//
// Internal to the platform library.
#pragma once

#include <string_view>
#include <vector>

#include "platform/devctl/shell.h"

namespace pl {

// Adds an entry for this process (fields as DEVCTL_SHELL_ENTRY has them).
void Journal_Add(UINT kind, DWORD value = 0, DWORD result = 0, ULONGLONG handle = 0, std::u16string_view text = {},
                 std::u16string_view text2 = {}, std::u16string_view verb = {});
std::vector<DEVCTL_SHELL_ENTRY> Journal_ReadAll();

// Takes the oldest queued message-box answer; false when none is queued.
bool Answers_Take(int* answer);

}  // namespace pl
