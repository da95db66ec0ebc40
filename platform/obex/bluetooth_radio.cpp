/*
 * Keeps the simulated radio in files of the device's private folder: one text file for the devices
 * and the hold flag, and one inbox folder per device with its journal. Nothing is cached in
 * memory, so each Radio_Read sees what other processes wrote last. Changes pass through
 * Radio_UpdateWith, which holds a file lock while it reads, changes and replaces the state.
 * Journals bypass that lock and rely on appending. Addresses are compared as plain text, so
 * callers normalize them with Radio_NormalizeAddress first.
 */
#include "platform/obex/bluetooth_radio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/base/utf.h"
#include "platform/device/device.h"

namespace pl {

namespace {

std::string StatePath() { return Device_PrivateDir() + "/bluetooth"; }
std::string InboxRoot() { return Device_PrivateDir() + "/bluetooth-inbox"; }

// The fallback is used when the text doesn't start with a digit or the number exceeds 64 bits.
// Text after the digits is ignored: "12x" gives 12.
uint64_t ParseU64(const std::string& text, uint64_t fallback) {
  uint64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() ? value : fallback;
}

// One device per line: address, refuse flag, write limit and name (UTF-8),
// separated by tabs; names never hold tabs or line ends.
void ParseLine(const std::string& line, RadioState* state) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (fields.size() == 2 && fields[0] == "hold") state->writesHeld = fields[1] == "1";
  // Lines of another shape are skipped. getline yields no field after a final tab, so a device
  // with an empty name has four fields and is skipped as well.
  if (fields.size() != 5 || fields[0] != "device") return;
  RemoteDevice d;
  d.address = fields[1];
  d.refuseConnect = fields[2] == "1";
  d.writeLimit = ParseU64(fields[3], kRadioNoWriteLimit);
  d.name = Utf8ToUtf16(fields[4]);
  state->devices.push_back(d);
}

bool WriteState(const RadioState& state) {
  const std::string path = StatePath();
  // The new state is written beside the old one and renamed over it, so Radio_Read, which takes no
  // lock, finds either the whole old file or the whole new one.
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "hold\t" << (state.writesHeld ? 1 : 0) << '\n';
    for (const RemoteDevice& d : state.devices)
      out << "device\t" << d.address << '\t' << (d.refuseConnect ? 1 : 0) << '\t' << d.writeLimit << '\t'
          << Utf16ToUtf8(d.name) << '\n';
    // Buffered output may fail only when flushed; checking here keeps an incomplete file from
    // replacing the good state.
    if (!out.flush()) return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// A state file that is missing or can't be opened reads as no devices and writes not held.
RadioState Radio_Read() {
  RadioState state;
  std::ifstream in(StatePath(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) ParseLine(line, &state);
  return state;
}

bool Radio_UpdateWith(void (*change)(RadioState*, void*), void* context) {
  // The lock has its own file because WriteState replaces the state file: a lock on that would
  // stay with the old file while the next process locked the new one.
  const std::string lockPath = StatePath() + ".lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::flock(fd, LOCK_EX);
  RadioState state = Radio_Read();
  // `change` runs with the lock held and must not start another update: that would open the lock
  // file again and wait for this one forever.
  change(&state, context);
  const bool ok = WriteState(state);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return ok;
}

// Colons are skipped wherever they stand and only the twelve hex digits count: "001122aabbcc"
// becomes "00:11:22:AA:BB:CC". `address` is left alone on failure.
bool Radio_NormalizeAddress(const char16_t* text, std::string* address) {
  if (!text) return false;
  std::string hex;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u':') continue;
    // The range test comes before the narrowing cast, which would otherwise turn U+0141 into 0x41,
    // a valid "A".
    if (*p > 0x7F || !std::isxdigit(static_cast<unsigned char>(*p))) return false;
    hex += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  if (hex.size() != 12) return false;
  std::string out;
  for (size_t i = 0; i < 12; i += 2) {
    if (i) out += ':';
    out += hex.substr(i, 2);
  }
  *address = out;
  return true;
}

// The result points into `state.devices`, so it is valid only while that state lives and its list
// is not changed.
const RemoteDevice* Radio_Find(const RadioState& state, const std::string& address) {
  for (const RemoteDevice& d : state.devices)
    if (d.address == address) return &d;
  return nullptr;
}

std::string Radio_InboxDir(const std::string& address) {
  const std::string root = InboxRoot();
  ::mkdir(root.c_str(), 0700);
  std::string folder = address;
  for (char& c : folder)
    if (c == ':') c = '-';
  const std::string dir = root + "/" + folder;
  // An inbox that exists already is the normal case after the first call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return dir;
}

// Journaling is best effort: a failure loses the line and is not reported to the caller.
void Radio_Journal(const std::string& address, const std::string& line) {
  const std::string dir = Radio_InboxDir(address);
  if (dir.empty()) return;
  const int fd = ::open((dir + "/.journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write per line with O_APPEND keeps lines of several writers whole.
  const ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

std::vector<std::string> Radio_JournalLines(const std::string& address) {
  std::vector<std::string> lines;
  const std::string dir = Radio_InboxDir(address);
  std::ifstream in(dir + "/.journal", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace pl
