#include "platform/kernel/named_objects.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/utf.h"

namespace pl {

namespace {

constexpr uint32_t kNamedMagic = 0x4B4F4231;  // "KOB1": layout version 1
constexpr std::string_view kFilePrefix = "kobj-";
// Longest UTF-8 name kept readable in the file name: twice this in hex
// plus the prefix stays well inside a host file name's 255 bytes.
constexpr size_t kMaxHexNameBytes = 100;

// The process's named objects. An entry whose object is being destroyed
// (expired) stays until the object's deleter has closed its record; a new
// opener waits for that, so it never attaches to the dying object's state.
struct Registry {
  struct Entry {
    std::weak_ptr<SyncObject> object;
    NamedKind kind;
  };
  std::mutex lock;
  std::condition_variable released;
  std::map<std::u16string, Entry> entries;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: threads may outlive main
  return *registry;
}

uint64_t Fnv1a(std::string_view bytes, uint64_t hash) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

void AppendHex(std::string* out, uint64_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(kDigits[(value >> shift) & 0xF]);
}

void InitRecord(void* p, std::u16string_view name) {
  auto* r = static_cast<NamedRecordData*>(p);
  r->magic = kNamedMagic;
  r->kind = NamedKind::kNone;
  SharedMutex_Init(&r->lock);
  r->nameUnits = static_cast<uint32_t>(name.size());
  std::memcpy(r->name, name.data(), name.size() * sizeof(WCHAR));
}

bool RecordHoldsName(const NamedRecordData* r, std::u16string_view name) {
  return r->nameUnits == name.size() && std::u16string_view(r->name, r->nameUnits) == name;
}

// Decides, under the record's lock, what this request makes of the name.
DWORD Settle(NamedRecordData* r, const NamedRequest& request) {
  RecordGuard g(&r->lock);
  if (!RecordHoldsName(r, request.name)) return ERROR_INVALID_NAME;  // a hash collision
  if (r->kind == NamedKind::kNone) {
    if (!request.claim) return ERROR_FILE_NOT_FOUND;
    r->kind = request.kind;
    request.claim(r);
    return ERROR_SUCCESS;
  }
  return r->kind == request.kind ? ERROR_ALREADY_EXISTS : ERROR_INVALID_HANDLE;
}

// The deleter of every named object: forgets the name, then closes the
// record, both under the registry's lock.
NamedDeleter MakeDeleter(std::u16string name) {
  return [name = std::move(name)](SyncObject* object) {
    Registry& reg = TheRegistry();
    {
      std::lock_guard<std::mutex> g(reg.lock);
      auto it = reg.entries.find(name);
      if (it != reg.entries.end() && it->second.object.expired()) reg.entries.erase(it);
      delete object;
    }
    reg.released.notify_all();
  };
}

}  // namespace

std::string Named_FileName(std::u16string_view name) {
  const std::string utf8 = Utf16ToUtf8(name);
  std::string file(kFilePrefix);
  // Names that UTF-8 cannot carry exactly (unpaired surrogates) are hashed
  // too, so that two of them never share a readable file name.
  if (utf8.size() <= kMaxHexNameBytes && Utf8ToUtf16(utf8) == name) {
    for (unsigned char c : utf8) AppendHex(&file, c, 2);
    return file;
  }
  const std::string_view units(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(WCHAR));
  file += "h";
  AppendHex(&file, Fnv1a(units, 0xCBF29CE484222325ull), 16);
  AppendHex(&file, Fnv1a(units, 0x84222325CBF29CE4ull), 16);
  return file;
}

std::shared_ptr<SyncObject> Named_Get(const NamedRequest& request, DWORD* error) {
  if (request.name.size() > MAX_PATH) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  Registry& reg = TheRegistry();
  const std::u16string key(request.name);
  std::shared_ptr<SyncObject> live;  // released after the registry's lock
  std::unique_lock<std::mutex> g(reg.lock);
  for (;;) {
    auto it = reg.entries.find(key);
    if (it == reg.entries.end()) break;
    live = it->second.object.lock();
    if (live) {
      const bool sameKind = it->second.kind == request.kind;
      *error = sameKind ? ERROR_ALREADY_EXISTS : ERROR_INVALID_HANDLE;
      return sameKind ? live : nullptr;
    }
    reg.released.wait(g);  // the last handle is closing: let it finish
  }

  bool fresh = false;
  std::unique_ptr<SharedRecord> record = SharedRecord::Open(
      Named_FileName(request.name), sizeof(NamedRecordData), [&](void* p) { InitRecord(p, request.name); }, &fresh);
  if (!record) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  auto* data = static_cast<NamedRecordData*>(record->Data());
  if (data->magic != kNamedMagic) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  const DWORD settled = Settle(data, request);
  if (settled != ERROR_SUCCESS && settled != ERROR_ALREADY_EXISTS) {
    *error = settled;
    return nullptr;
  }
  std::shared_ptr<SyncObject> object = request.make(std::move(record), MakeDeleter(key));
  reg.entries[key] = Registry::Entry{object, request.kind};
  *error = settled;
  return object;
}

}  // namespace pl
