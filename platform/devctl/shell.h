// Device control: the shell's journal and the answering of message boxes.
// Only tests, tools and the display backend call these; the system's own
// code never does.
//
// The journal is device-wide: every process of the device adds to it what
// it asked the shell for (idle timer resets, power requirements, sounds,
// launches, message boxes), in order, until it is cleared.
#pragma once

#include "platform/base/types.h"

// Kinds of journal entries and what their fields hold.
#define DEVCTL_SHELL_IDLE_RESET 1u         // SHIdleTimerReset
#define DEVCTL_SHELL_SYSTEM_IDLE_RESET 2u  // SystemIdleTimerReset
#define DEVCTL_SHELL_POWER_SET 3u          // text: device; value: state; handle
#define DEVCTL_SHELL_POWER_RELEASE 4u      // text: device; handle
#define DEVCTL_SHELL_SOUND 5u              // text: sound (NULL sound: empty); value: flags; result: played
#define DEVCTL_SHELL_LAUNCH 6u             // text: file; text2: parameters; verb; result: started
#define DEVCTL_SHELL_MESSAGE_BOX 7u        // text: caption; text2: message; value: MB_ type; result: answer

#define DEVCTL_SHELL_TEXT_CHARS 260

typedef struct {
  UINT kind;         // DEVCTL_SHELL_*
  DWORD processId;   // of the process that asked
  DWORD value;
  DWORD result;
  ULONGLONG handle;  // power requirements: the handle (in its process)
  WCHAR text[DEVCTL_SHELL_TEXT_CHARS];   // cut short, always terminated
  WCHAR text2[DEVCTL_SHELL_TEXT_CHARS];
  WCHAR verb[16];
} DEVCTL_SHELL_ENTRY;

// The number of entries, and entry `index` (0 the oldest); FALSE when there
// is no such entry.
UINT DevCtl_ShellJournalCount();
BOOL DevCtl_ShellJournalEntry(UINT index, DEVCTL_SHELL_ENTRY* entry);
// The number of entries of `kind`.
UINT DevCtl_ShellJournalCountOf(UINT kind);
void DevCtl_ClearShellJournal();

// Power requirements on `device` (without case) held now by processes of
// the device that are still running.
UINT DevCtl_PowerRequirementsHeld(LPCWSTR device);

// Answers for the message boxes to come, in order: the next MessageBoxW of
// any process of the device opens, takes the first answer, records caption
// and text in the journal and closes with it. An answer that is not one of
// the box's buttons closes it with its default button. Without a queued
// answer a box waits for its keys.
BOOL DevCtl_QueueMessageBoxAnswer(int answer);
// Forgets the answers not taken yet.
void DevCtl_ClearMessageBoxAnswers();
