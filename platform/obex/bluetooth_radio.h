// The Bluetooth radio of the device: which remote devices are in range, how
// each behaves when something is pushed to it, and the inbox where each
// keeps what it received together with a journal of the requests it saw.
//
// Device-wide state in the private folder, so that a test sets up the
// surroundings in one process and the program pushes from another. The
// OBEX server module and device control call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace pl {

inline constexpr uint64_t kRadioNoWriteLimit = UINT64_MAX;

struct RemoteDevice {
  std::string address;  // "XX:XX:XX:XX:XX:XX", upper case
  std::u16string name;
  bool refuseConnect = false;
  uint64_t writeLimit = kRadioNoWriteLimit;  // bytes accepted per object before writes fail
};

struct RadioState {
  std::vector<RemoteDevice> devices;
  bool writesHeld = false;  // every write waits while set
};

RadioState Radio_Read();
// Reads, changes and writes the state under the radio's lock, so that
// changes from several processes don't undo each other.
template <typename Change>
bool Radio_Update(Change change);
bool Radio_UpdateWith(void (*change)(RadioState*, void*), void* context);

// The canonical form of an address of six hex pairs with or without
// colons; false for anything else.
bool Radio_NormalizeAddress(const char16_t* text, std::string* address);
const RemoteDevice* Radio_Find(const RadioState& state, const std::string& address);

// The host folder of a device's inbox, created on demand; empty on failure.
std::string Radio_InboxDir(const std::string& address);
// Adds one line to the device's journal.
void Radio_Journal(const std::string& address, const std::string& line);
std::vector<std::string> Radio_JournalLines(const std::string& address);

template <typename Change>
bool Radio_Update(Change change) {
  return Radio_UpdateWith([](RadioState* s, void* c) { (*static_cast<Change*>(c))(s); }, &change);
}

}  // namespace pl
