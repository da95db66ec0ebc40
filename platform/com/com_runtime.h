// What the COM runtime's parts tell each other.
//
// Internal to the platform library.
#pragma once

namespace pl {

// True when the calling thread may use COM: it initialised COM itself, or
// another thread of the process holds the multithreaded model.
bool Com_ThreadMayCall();

// Frees every loaded server whose DllCanUnloadNow answers S_OK.
void ComServers_FreeUnused();

}  // namespace pl
