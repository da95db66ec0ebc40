// Helpers of the shell and controls tests: a top-level window that records
// the messages it gets (with an optional handler), a pump, and the key
// presses that drive the phone.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/devctl/devctl.h"
#include "platform/shell/shell.h"
#include "platform/window/window.h"

namespace shtest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Answers true when it handled the message, with the answer in *result.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

// A visible top-level window of the work area (it takes the foreground)
// whose procedure records every message and runs `handler` first.
HWND MakeMainWindow(LPCWSTR title = u"Main", Handler handler = nullptr);
// The messages the recording windows saw, of `hwnd` and among `wanted`
// (every one when empty).
std::vector<Seen> SeenBy(HWND hwnd, std::initializer_list<UINT> wanted = {});
void ClearSeen();

// Takes and dispatches every message that is ready.
void Pump();
// Presses (down, then up) each key in turn.
void Press(std::initializer_list<UINT> keys);
// A menu bar of `parent` from the tests' menu `id`; NULL on failure.
HWND MakeBar(HWND parent, UINT id, DWORD flags = SHCMBF_HMENU);
// Sends SHCMBM_OVERRIDEKEY for the back key with `bits` in mask and value.
void OverrideBack(HWND bar, WORD bits);

}  // namespace shtest
