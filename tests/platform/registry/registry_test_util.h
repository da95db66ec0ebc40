// Small helpers shared by the registry tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace regtest {

// A key handle closed at the end of the scope.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY h) : m_h(h) {}
  ~Key() {
    // A Key that never received a handle still holds null and has nothing to close.
    if (m_h) RegCloseKey(m_h);
  }
  // Copying is ruled out because two owners would close the same handle twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return m_h; }
  // The address is handed out without closing a handle already held, so pass a Key that is still
  // empty.
  HKEY* out() { return &m_h; }

 private:
  HKEY m_h = nullptr;
};

inline LONG Create(HKEY root, const char16_t* path, Key* key, DWORD* disposition = nullptr) {
  return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, key->out(), disposition);
}

inline LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

inline LONG SetText(HKEY key, const char16_t* name, const std::u16string& text) {
  // The byte count includes the terminating zero: "ab" is stored as (2 + 1) * 2 = 6 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

inline LONG GetDword(HKEY key, const char16_t* name, DWORD* value) {
  // On input this is the room in `value`, so a longer registry value gives an error instead of
  // writing past the DWORD.
  DWORD size = sizeof(*value);
  return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
}

inline DWORD BytesToDword(const std::vector<BYTE>& bytes) {
  DWORD v = 0;
  // Any length other than four bytes yields 0, so check the size first where 0 is a possible
  // value.
  if (bytes.size() == sizeof(v)) std::memcpy(&v, bytes.data(), sizeof(v));
  return v;
}

// Records the calls of a notification callback; the recorder is the
// callback's user data.
struct Recorder {
  struct Call {
    HREGNOTIFY handle;
    bool hasData;
    std::vector<BYTE> data;
    std::chrono::steady_clock::time_point at;
  };

  static void Callback(HREGNOTIFY h, DWORD_PTR user, const PBYTE data, const UINT size) {
    auto* self = reinterpret_cast<Recorder*>(user);
    std::lock_guard<std::mutex> guard(self->lock);
    // The bytes are copied while the callback runs. Null data becomes an empty vector, and
    // `hasData` keeps it apart from data of length 0.
    self->calls.push_back({h, data != nullptr, std::vector<BYTE>(data, data + (data ? size : 0)),
                           std::chrono::steady_clock::now()});
    self->changed.notify_all();
  }

  DWORD_PTR user() { return reinterpret_cast<DWORD_PTR>(this); }

  // Waits until `count` calls arrived; the bound only keeps a broken build
  // from hanging.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> l(lock);
    // The count is tested under the lock before sleeping, so calls that arrived earlier count too.
    // False means the five seconds ran out.
    return changed.wait_for(l, std::chrono::seconds(5), [&] { return calls.size() >= count; });
  }

  // Returns a copy, so a test can inspect it while further callbacks append to `calls`.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Call> calls;
};

}  // namespace regtest
