// Device control of the Bluetooth surroundings.
#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/devctl/bluetooth.h"
#include "platform/obex/bluetooth_radio.h"

namespace {

// The radio's state file separates fields with tabs and records with line ends, so a name holding
// one would break its record. An empty name is refused too: the reader would find one field too
// few and drop the device.
bool ValidName(LPCWSTR name) {
  if (!name || !*name) return false;
  for (LPCWSTR p = name; *p; ++p)
    if (*p == u'\t' || *p == u'\n' || *p == u'\r') return false;
  return true;
}

// Applies `change` to the device with this address, inside the locked update. FALSE means a
// malformed address, a state that could not be written or no such device; in the last case the
// state is written back with its contents unchanged.
template <typename Change>
BOOL ChangeDevice(LPCWSTR address, Change change) {
  std::string canonical;
  if (!pl::Radio_NormalizeAddress(address, &canonical)) return FALSE;
  bool found = false;
  const bool written = pl::Radio_Update([&](pl::RadioState* s) {
    for (pl::RemoteDevice& d : s->devices)
      if (d.address == canonical) {
        change(&d);
        found = true;
      }
  });
  return written && found ? TRUE : FALSE;
}

}  // namespace

// Adding an address that is already present only renames that device; its refuse flag and write
// limit stay as they were. A new device starts with the defaults of RemoteDevice, which accept
// connections and set no limit.
BOOL DevCtl_BluetoothAddDevice(LPCWSTR address, LPCWSTR name) {
  std::string canonical;
  if (!pl::Radio_NormalizeAddress(address, &canonical) || !ValidName(name)) return FALSE;
  const std::u16string text(name);
  return pl::Radio_Update([&](pl::RadioState* s) {
           for (pl::RemoteDevice& d : s->devices)
             if (d.address == canonical) {
               d.name = text;
               return;
             }
           pl::RemoteDevice d;
           d.address = canonical;
           d.name = text;
           s->devices.push_back(d);
         })
             ? TRUE
             : FALSE;
}

BOOL DevCtl_BluetoothRemoveDevice(LPCWSTR address) {
  std::string canonical;
  if (!pl::Radio_NormalizeAddress(address, &canonical)) return FALSE;
  bool found = false;
  const bool written = pl::Radio_Update([&](pl::RadioState* s) {
    for (auto it = s->devices.begin(); it != s->devices.end(); ++it)
      if (it->address == canonical) {
        s->devices.erase(it);
        found = true;
        // The erase invalidates the loop's iterator, so the search must end here.
        return;
      }
  });
  return written && found ? TRUE : FALSE;
}

BOOL DevCtl_BluetoothRefuseConnect(LPCWSTR address, BOOL refuse) {
  return ChangeDevice(address, [&](pl::RemoteDevice* d) { d->refuseConnect = refuse != FALSE; });
}

BOOL DevCtl_BluetoothSetWriteLimit(LPCWSTR address, DWORD bytes) {
  return ChangeDevice(address, [&](pl::RemoteDevice* d) {
    // The largest DWORD stands for "no limit" and has to be widened by hand: converted plainly it
    // would become a limit of 4294967295 bytes. Zero remains a real limit.
    d->writeLimit = bytes == static_cast<DWORD>(-1) ? pl::kRadioNoWriteLimit : bytes;
  });
}

void DevCtl_BluetoothHoldWrites(BOOL hold) {
  pl::Radio_Update([&](pl::RadioState* s) { s->writesHeld = hold != FALSE; });
}

// Answers the number of journal lines whether or not one was copied, so a caller can pass a null
// `line` to learn the count first. A line that doesn't fit is cut and terminated: with size 4,
// "CONNECT" arrives as "CON". An index past the end leaves the buffer untouched.
UINT DevCtl_BluetoothJournal(LPCWSTR address, UINT index, char* line, size_t size) {
  std::string canonical;
  if (!pl::Radio_NormalizeAddress(address, &canonical)) return 0;
  const std::vector<std::string> lines = pl::Radio_JournalLines(canonical);
  if (index < lines.size() && line && size > 0) {
    const size_t n = std::min(size - 1, lines[index].size());
    std::memcpy(line, lines[index].data(), n);
    line[n] = '\0';
  }
  return static_cast<UINT>(lines.size());
}

BOOL DevCtl_BluetoothReceivedPath(LPCWSTR address, LPCWSTR name, char* path, size_t size) {
  std::string canonical;
  if (!pl::Radio_NormalizeAddress(address, &canonical) || !name || !path) return FALSE;
  const std::string dir = pl::Radio_InboxDir(canonical);
  if (dir.empty()) return FALSE;
  const std::string full = dir + "/" + pl::Utf16ToUtf8(name);
  // The terminator needs room as well; a path that doesn't fit is refused rather than cut, since a
  // shortened path would name another file.
  if (full.size() + 1 > size) return FALSE;
  std::memcpy(path, full.c_str(), full.size() + 1);
  return TRUE;
}
