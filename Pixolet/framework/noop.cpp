/*
 * Two functions that touch no state and ignore their variadic arguments.
 */
#include "Pixolet/framework/noop.h"

intptr_t Noop(intptr_t x, ...) { return x; }

ResultCode ImxSession_Succeed(...) { return kResultOk; }
