// Threads as the other kernel files see them.
//
// Internal to the platform library.
#pragma once

#include <memory>

#include "platform/kernel/waitable.h"

namespace pl {

// The waitable object of the calling thread (signalled when it ends); made
// on first use for threads that CreateThread did not start.
std::shared_ptr<Waitable> Thread_CurrentObject();

}  // namespace pl
