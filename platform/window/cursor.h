// The cursor of the device: which system cursor the programs show. The
// phone has no pointer; the cursor is its busy indicator (the wait cursor
// spins in the middle of the screen while a program works), so only the
// system cursors exist and the setting is one per process.
#pragma once

#include "platform/base/types.h"

// System cursors (MAKEINTRESOURCEW values).
#define IDC_ARROW (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32512)))
#define IDC_WAIT (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32514)))

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// A system cursor (instance NULL): the same shared handle for every call.
// NULL with ERROR_RESOURCE_NAME_NOT_FOUND for any other cursor, and for
// cursors of modules, which this phone does not have.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Makes `cursor` the process's cursor (NULL: none shown); answers the
// previous one. A handle that LoadCursorW did not give is refused: the
// cursor stays and the answer is NULL with ERROR_INVALID_PARAMETER.
HCURSOR SetCursor(HCURSOR cursor);
// The process's cursor now; NULL when none is shown.
HCURSOR GetCursor();
