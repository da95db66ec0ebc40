// Shared trivial functions that fill slots, callbacks and clean-up hooks
// with nothing to do.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// Answers its first argument unchanged.
intptr_t Noop(intptr_t x, ...);
// Does nothing and answers 0.
ResultCode ImxSession_Succeed(...);
