// The program's trace: every step names its class and method ("CMainWnd::
// PostCreate start", "... end") and a failed step names what failed. This
// build's sink discards the texts; the calls stay so that a build with a
// real sink sees every step.
#pragma once

#include "platform/base/types.h"

inline void Trace(LPCWSTR /*text*/) {}
