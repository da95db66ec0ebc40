/*
 * Keeps the state that the processes of a device share and carries messages between them. Window
 * slots, the foreground, key states and registered message names live in shared records, used
 * under the mutex each record holds; helpers ending in Locked expect it to be held already.
 * Messages travel as fixed-size datagrams to a socket named after the receiving process:
 * Link_Deliver sends or queues them, and the peer's listening thread checks and dispatches them.
 * Liveness joins the two halves: a process counts as running while its socket accepts a
 * connection, and slots of ended processes are freed when a lookup meets them.
 */
#include "platform/window/device_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/utf.h"
#include "platform/device/device.h"
#include "platform/device/shared_record.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

constexpr uint32_t kWmMagic = 0x4D575744;     // "DWWM"
constexpr uint32_t kAtomMagic = 0x4D544144;   // "DATM"
constexpr uint32_t kWireMagic = 0x4557494C;   // "LIWE"
constexpr size_t kMaxDeviceWindows = 256;
constexpr size_t kMaxAtoms = 1024;
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr size_t kKeyCount = 256;
// A peer that cannot take a datagram within this time is taken as wedged.
constexpr int kSendTimeoutMs = 2000;

// Lies in memory that several processes map, so it holds fixed arrays and handles widened to 64
// bits, and no pointers.
struct WindowSlot {
  uint64_t hwnd;  // 0: free
  int32_t pid;
  uint32_t tid;
  uint32_t style;
  uint32_t exStyle;
  uint64_t owner;
  // Stays 0 until the window first takes the foreground; see MoreRecent for how it ranks windows.
  uint64_t stamp;
  uint64_t serial;
  uint32_t classLength;
  uint32_t titleLength;  // full length; at most kMaxSharedTitleChars are stored
  char16_t className[kMaxClassNameChars];
  char16_t title[kMaxSharedTitleChars];
};

struct WmShared {
  uint32_t magic;
  pthread_mutex_t lock;
  uint64_t foreground;
  int32_t foregroundPid;
  uint32_t foregroundTid;
  uint64_t stampCounter;
  uint64_t serialCounter;
  uint8_t keyDown[kKeyCount];
  WindowSlot slots[kMaxDeviceWindows];
};

struct AtomSlot {
  uint32_t length;
  char16_t name[kMaxClassNameChars];
};

// Entries are only appended: an entry's index is part of the message number handed out, so moving
// or reusing one would change numbers that programs already hold.
struct AtomShared {
  uint32_t magic;
  pthread_mutex_t lock;
  uint32_t count;
  AtomSlot atoms[kMaxAtoms];
};

void SetForegroundLocked(WmShared* s, WindowSlot* slot);

template <class T>
T* OpenShared(const char* fileName, uint32_t magic) {
  // Never deleted, so the record stays open until the process ends and the returned pointer stays
  // usable even during exit.
  static std::unique_ptr<SharedRecord>* keep = new std::unique_ptr<SharedRecord>;
  *keep = SharedRecord::Open(fileName, sizeof(T), [magic](void* p) {
    auto* s = static_cast<T*>(p);
    s->magic = magic;
    SharedMutex_Init(&s->lock);
  });
  if (*keep && static_cast<T*>((*keep)->Data())->magic == magic) return static_cast<T*>((*keep)->Data());
  // Without a device folder (or with a record this library does not know)
  // the state is this process's own.
  T* local = static_cast<T*>(::operator new(sizeof(T)));
  std::memset(static_cast<void*>(local), 0, sizeof(T));
  local->magic = magic;
  SharedMutex_Init(&local->lock);
  return local;
}

WmShared* Shared() {
  static WmShared* s = [] {
    WmShared* p = OpenShared<WmShared>("window-table", kWmMagic);
    // A slot of this process id belongs to an earlier process that had it.
    SharedLock g(&p->lock);
    // Runs once, before this process adds its first window, so a slot found here with its id
    // cannot be one of its own.
    for (WindowSlot& slot : p->slots)
      if (slot.hwnd && slot.pid == Process_CurrentId()) slot = WindowSlot{};
    if (p->foregroundPid == Process_CurrentId()) SetForegroundLocked(p, nullptr);
    return p;
  }();
  return s;
}

AtomShared* Atoms() {
  static AtomShared* s = OpenShared<AtomShared>("window-messages", kAtomMagic);
  return s;
}

HWND ToHwnd(uint64_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }
uint64_t FromHwnd(HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

WindowSlot* FindSlotLocked(WmShared* s, HWND hwnd) {
  const uint64_t v = FromHwnd(hwnd);
  // Free slots hold 0, so without this test a null handle would match the first free one.
  if (!v) return nullptr;
  for (WindowSlot& slot : s->slots)
    if (slot.hwnd == v) return &slot;
  return nullptr;
}

// Frees the slot when its process has ended; answers whether it is live.
bool SlotLiveLocked(WmShared* s, WindowSlot& slot) {
  if (!slot.hwnd) return false;
  if (Link_IsAlive(slot.pid)) return true;
  // The foreground is cleared before the slot is wiped, since the comparison needs the slot's
  // handle; otherwise the record would go on naming a window that has no slot.
  if (s->foreground == slot.hwnd) {
    s->foreground = 0;
    s->foregroundPid = 0;
    s->foregroundTid = 0;
  }
  slot = WindowSlot{};
  return false;
}

DeviceWindow ToDeviceWindow(const WindowSlot& slot) {
  DeviceWindow w;
  w.hwnd = ToHwnd(slot.hwnd);
  w.pid = slot.pid;
  w.tid = slot.tid;
  w.style = slot.style;
  w.exStyle = slot.exStyle;
  w.owner = ToHwnd(slot.owner);
  w.stamp = slot.stamp;
  w.serial = slot.serial;
  w.className.assign(slot.className, std::min<size_t>(slot.classLength, kMaxClassNameChars));
  w.titleLength = slot.titleLength;
  w.title.assign(slot.title, std::min<size_t>(slot.titleLength, kMaxSharedTitleChars));
  return w;
}

void StoreTitle(WindowSlot& slot, std::u16string_view title) {
  // Keeps the full length even when the text is cut. Readers take the smaller of this and the
  // limit, so leftovers of an older, longer title are not read.
  slot.titleLength = static_cast<uint32_t>(title.size());
  const size_t n = std::min(title.size(), kMaxSharedTitleChars);
  std::copy_n(title.data(), n, slot.title);
}

// A window that can take the foreground when another leaves it.
bool CanActivate(const WindowSlot& slot) {
  return (slot.style & WS_VISIBLE) && !(slot.style & (WS_MINIMIZE | WS_DISABLED)) &&
         !(slot.exStyle & WS_EX_NOACTIVATE);
}

bool MoreRecent(const WindowSlot& a, const WindowSlot& b) {
  // Windows that have held the foreground come first, latest first; the rest have stamp 0 and go
  // by creation. Stamp 5, serial 2 beats stamp 0, serial 9; with both stamps 0, serial 9 beats
  // serial 2.
  return a.stamp != b.stamp ? a.stamp > b.stamp : a.serial > b.serial;
}

void SetForegroundLocked(WmShared* s, WindowSlot* slot) {
  if (!slot) {
    s->foreground = 0;
    s->foregroundPid = 0;
    s->foregroundTid = 0;
    return;
  }
  s->foreground = slot->hwnd;
  s->foregroundPid = slot->pid;
  s->foregroundTid = slot->tid;
  // Incremented before use, so the first stamp given is 1 and already outranks the 0 of windows
  // that were never in front.
  slot->stamp = ++s->stampCounter;
}

// ---- the datagram link ------------------------------------------------

// Abstract socket names belong to no folder, so each names the device by
// a hash of its private folder as well as the process.
sockaddr_un LinkAddress(int32_t pid, socklen_t* length) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : Device_PrivateDir()) hash = (hash ^ c) * 1099511628211ull;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which marks an abstract name. Such a name has no
  // terminator and every counted byte belongs to it, so binder and sender must compute the same
  // length. For process 1234 the text has 11 + 16 + 1 + 4 = 32 characters, and the length is the
  // path's offset plus 33.
  const int n = std::snprintf(addr.sun_path + 1, sizeof(addr.sun_path) - 1, "pl.windows.%016llx.%d",
                              static_cast<unsigned long long>(hash), pid);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

// Runs on the listening thread, so a handler that blocks holds up the datagrams behind it.
void HandleWire(const WireMsg& m) {
  std::shared_ptr<const std::u16string> text;
  if (m.hasText) text = std::make_shared<const std::u16string>(m.text, m.textLength);
  // A pointer from the sender means nothing in this process, so lParam is pointed at the local
  // copy of the text. The string stays where it is when the shared pointer is moved on, and
  // whoever holds that pointer keeps lParam valid.
  const LPARAM lParam = text ? reinterpret_cast<LPARAM>(text->c_str()) : static_cast<LPARAM>(m.lParam);
  switch (m.kind) {
    case WireKind::kPost: {
      MSG msg{ToHwnd(m.hwnd), m.message, static_cast<WPARAM>(m.wParam), lParam, m.time, {0, 0}};
      Remote_Post(msg.hwnd, msg, std::move(text));
      break;
    }
    case WireKind::kSend:
      Remote_Send(ToHwnd(m.hwnd), m.message, static_cast<WPARAM>(m.wParam), lParam, std::move(text), m.senderPid,
                  m.token);
      break;
    case WireKind::kReply:
      Remote_Reply(m.token, static_cast<LRESULT>(m.result));
      break;
    case WireKind::kActivate:
      Remote_Activation(SentKind::kActivate, ToHwnd(m.hwnd), ToHwnd(m.other));
      break;
    case WireKind::kDeactivate:
      Remote_Activation(SentKind::kDeactivate, ToHwnd(m.hwnd), ToHwnd(m.other));
      break;
    case WireKind::kKey:
      Remote_Key(ToHwnd(m.hwnd), m.message, static_cast<WPARAM>(m.wParam), lParam);
      break;
  }
}

bool WireValid(const WireMsg& m, ssize_t got) {
  if (got != static_cast<ssize_t>(sizeof(WireMsg)) || m.magic != kWireMagic) return false;
  // HandleWire builds a string from textLength characters of the fixed array, so a larger count
  // would read past its end.
  if (m.hasText > 1 || m.textLength > kMaxWireTextChars) return false;
  // A new kind must fall inside this range and get a case in HandleWire, or it is dropped.
  return m.kind >= WireKind::kPost && m.kind <= WireKind::kKey;
}

// Datagrams go out at once; when a peer's queue is full they wait in the
// outbox, in order, for the link's sending thread.
struct Link {
  int listenFd = -1;
  int sendFd = -1;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::pair<int32_t, WireMsg>> outbox;

  void Listen() {
    for (;;) {
      WireMsg m;
      const ssize_t got = ::recv(listenFd, &m, sizeof(m), 0);
      if (got < 0 && errno == EINTR) continue;
      // An error other than an interrupted call ends the thread, and the process then receives
      // nothing more.
      if (got < 0) return;
      if (WireValid(m, got)) HandleWire(m);
    }
  }

  // Answers 0, or the errno of a failed send.
  int SendOne(int32_t pid, const WireMsg& m, int flags) {
    socklen_t len;
    const sockaddr_un addr = LinkAddress(pid, &len);
    for (;;) {
      if (::sendto(sendFd, &m, sizeof(WireMsg), flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                   len) == static_cast<ssize_t>(sizeof(WireMsg)))
        return 0;
      if (errno != EINTR) return errno;
    }
  }

  void DrainOutbox() {
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
      changed.wait(g, [&] { return !outbox.empty(); });
      // The item stays at the front while it is being sent. Link_Deliver then sees a non-empty
      // outbox and queues behind it; popping first would let a newer message overtake this one.
      // The lock is released meanwhile so that callers need not wait out a slow peer.
      const std::pair<int32_t, WireMsg> item = outbox.front();
      g.unlock();
      // Blocks up to the send time-out; a peer that ended or stays wedged
      // loses the datagram.
      SendOne(item.first, item.second, 0);
      g.lock();
      outbox.pop_front();
      // Wakes Flush, which waits on the same condition for the outbox to become empty.
      changed.notify_all();
    }
  }

  // At exit: what was posted still reaches its peers.
  void Flush() {
    std::unique_lock<std::mutex> g(lock);
    // Sends nothing itself but waits for the draining thread; what is still queued after 2000 ms
    // is lost with the process.
    changed.wait_for(g, std::chrono::milliseconds(kSendTimeoutMs), [&] { return outbox.empty(); });
  }
};

Link* TheLink() {
  static Link* link = [] {
    auto* l = new Link;  // never destroyed: its threads run until the process ends
    l->listenFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    l->sendFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t len;
    const sockaddr_un addr = LinkAddress(Process_CurrentId(), &len);
    // When the name cannot be bound the process can still send, but it receives nothing and other
    // processes take it for ended.
    if (l->listenFd >= 0 && ::bind(l->listenFd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
      ::close(l->listenFd);
      l->listenFd = -1;
    }
    if (l->sendFd >= 0) {
      // Splits milliseconds into seconds and microseconds: 2000 gives 2 and 0, and 2500 would give
      // 2 and 500000.
      timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
      ::setsockopt(l->sendFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
      std::thread([l] { l->DrainOutbox(); }).detach();
      std::atexit([] { TheLink()->Flush(); });
    }
    if (l->listenFd >= 0) std::thread([l] { l->Listen(); }).detach();
    return l;
  }();
  return link;
}

}  // namespace

// ---- window table -------------------------------------------------------

bool DeviceWin_Add(const DeviceWindow& w) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  WindowSlot* free = nullptr;
  for (WindowSlot& slot : s->slots) {
    // The loop goes on after a free slot is found, so each addition also clears out the windows of
    // ended processes. Slots of this process need no check.
    if (slot.hwnd && slot.pid != Process_CurrentId()) SlotLiveLocked(s, slot);
    if (!slot.hwnd && !free) free = &slot;
  }
  if (!free) return false;
  *free = WindowSlot{};
  free->hwnd = FromHwnd(w.hwnd);
  free->pid = w.pid;
  free->tid = w.tid;
  free->style = w.style;
  free->exStyle = w.exStyle;
  free->owner = FromHwnd(w.owner);
  free->serial = ++s->serialCounter;
  free->classLength = static_cast<uint32_t>(std::min(w.className.size(), kMaxClassNameChars));
  std::copy_n(w.className.data(), free->classLength, free->className);
  StoreTitle(*free, w.title);
  return true;
}

void DeviceWin_Remove(HWND hwnd) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  if (WindowSlot* slot = FindSlotLocked(s, hwnd)) *slot = WindowSlot{};
  // Leaves the device without a foreground window instead of choosing another. A caller that wants
  // a successor must call DeviceFg_Leave first, because that refuses once the foreground is
  // cleared.
  if (s->foreground == FromHwnd(hwnd)) SetForegroundLocked(s, nullptr);
}

void DeviceWin_SetTitle(HWND hwnd, std::u16string_view title) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  if (WindowSlot* slot = FindSlotLocked(s, hwnd)) StoreTitle(*slot, title);
}

void DeviceWin_SetStyle(HWND hwnd, DWORD style, DWORD exStyle) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  if (WindowSlot* slot = FindSlotLocked(s, hwnd)) {
    slot->style = style;
    slot->exStyle = exStyle;
  }
}

void DeviceWin_SetOwner(HWND hwnd, HWND owner) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  if (WindowSlot* slot = FindSlotLocked(s, hwnd)) slot->owner = FromHwnd(owner);
}

bool DeviceWin_Get(HWND hwnd, DeviceWindow* out) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  WindowSlot* slot = FindSlotLocked(s, hwnd);
  // A null `out` makes this a plain test of whether the window exists.
  if (!slot || !SlotLiveLocked(s, *slot)) return false;
  if (out) *out = ToDeviceWindow(*slot);
  return true;
}

std::vector<DeviceWindow> DeviceWin_List() {
  WmShared* s = Shared();
  std::vector<const WindowSlot*> live;
  SharedLock g(&s->lock);
  for (WindowSlot& slot : s->slots)
    if (SlotLiveLocked(s, slot)) live.push_back(&slot);
  // Sorts pointers, not the large slots. They stay valid because the lock is held until the copies
  // are made.
  std::sort(live.begin(), live.end(), [](const WindowSlot* a, const WindowSlot* b) { return MoreRecent(*a, *b); });
  std::vector<DeviceWindow> out;
  out.reserve(live.size());
  for (const WindowSlot* slot : live) out.push_back(ToDeviceWindow(*slot));
  return out;
}

// ---- foreground ---------------------------------------------------------

ForegroundInfo DeviceFg_Get() {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  WindowSlot* slot = FindSlotLocked(s, ToHwnd(s->foreground));
  if (!slot || !SlotLiveLocked(s, *slot)) {
    SetForegroundLocked(s, nullptr);
    return {};
  }
  return {ToHwnd(s->foreground), s->foregroundPid, s->foregroundTid};
}

HWND DeviceFg_Set(HWND hwnd) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  const HWND old = ToHwnd(s->foreground);
  // A handle without a slot clears the foreground. Setting the window that is already in front
  // still gives it a new stamp.
  SetForegroundLocked(s, FindSlotLocked(s, hwnd));
  return old;
}

bool DeviceFg_Leave(HWND leaving, HWND preferred, DWORD excludeTid, HWND* next) {
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  // Check and change happen under one lock, so a window that has already lost the foreground
  // cannot take it from its successor. In that case `next` is left untouched.
  if (s->foreground != FromHwnd(leaving)) return false;
  auto eligible = [&](WindowSlot& slot) {
    if (!slot.hwnd || slot.hwnd == FromHwnd(leaving) || !CanActivate(slot)) return false;
    if (excludeTid && slot.pid == Process_CurrentId() && slot.tid == excludeTid) return false;
    // Liveness comes last because it opens a socket for another process's window. It may wipe the
    // slot being tested, but never the one `best` points to.
    return SlotLiveLocked(s, slot);
  };
  WindowSlot* best = FindSlotLocked(s, preferred);
  // An eligible preferred window wins over more recent ones. If it is hidden, say, and the others
  // have stamps 3 and 7, the one with 7 is taken.
  if (!best || !eligible(*best)) {
    best = nullptr;
    for (WindowSlot& slot : s->slots)
      if (eligible(slot) && (!best || MoreRecent(slot, *best))) best = &slot;
  }
  SetForegroundLocked(s, best);
  *next = best ? ToHwnd(best->hwnd) : nullptr;
  return true;
}

// ---- keys ---------------------------------------------------------------

bool DeviceKey_Transition(UINT vk, bool down) {
  if (vk >= kKeyCount) return false;
  WmShared* s = Shared();
  SharedLock g(&s->lock);
  // The answer is the state before the change: down, down, up on a released key gives false, true,
  // true, so a true on a press means a repeat.
  const bool was = s->keyDown[vk] != 0;
  s->keyDown[vk] = down ? 1 : 0;
  return was;
}

// ---- registered messages -----------------------------------------------

UINT DeviceAtom_Register(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxClassNameChars) return 0;
  AtomShared* a = Atoms();
  SharedLock g(&a->lock);
  const uint32_t count = std::min<uint32_t>(a->count, kMaxAtoms);
  for (uint32_t i = 0; i < count; ++i) {
    const AtomSlot& slot = a->atoms[i];
    // Names differing only in case share one number, and the spelling registered first is the one
    // kept.
    if (EqualsNoCase(std::u16string_view(slot.name, std::min<size_t>(slot.length, kMaxClassNameChars)), name))
      return kFirstRegisteredMessage + i;
  }
  if (count >= kMaxAtoms) return 0;
  AtomSlot& slot = a->atoms[count];
  slot.length = static_cast<uint32_t>(name.size());
  std::copy(name.begin(), name.end(), slot.name);
  a->count = count + 1;
  // With 1024 entries the numbers run from 0xC000 to 0xC3FF; 0 is left to mean failure.
  return kFirstRegisteredMessage + count;
}

// ---- link ---------------------------------------------------------------

void Link_Start() { TheLink(); }

bool Link_Deliver(int32_t pid, WireMsg m) {
  Link* l = TheLink();
  if (l->sendFd < 0 || pid <= 0) return false;
  m.magic = kWireMagic;
  m.senderPid = Process_CurrentId();
  std::lock_guard<std::mutex> g(l->lock);
  // Sends directly only when nothing is waiting, which keeps messages in order. True means the
  // datagram was handed over or queued, not that the peer has handled it.
  if (l->outbox.empty()) {
    const int error = l->SendOne(pid, m, MSG_DONTWAIT);
    if (error == 0) return true;
    if (error != EAGAIN && error != EWOULDBLOCK) return false;  // no such peer
  } else if (!Link_IsAlive(pid)) {
    return false;
  }
  l->outbox.emplace_back(pid, m);
  l->changed.notify_all();
  return true;
}

bool Link_IsAlive(int32_t pid) {
  if (pid == Process_CurrentId()) return true;
  if (pid <= 0) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t len;
  const sockaddr_un addr = LinkAddress(pid, &len);
  // Connecting a datagram socket sends nothing; it succeeds only if a socket is bound to that
  // name, and the system drops the name when its owner ends.
  const bool alive = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return alive;
}

}  // namespace pl
