#include "platform/display/screen.h"

#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/devctl/screen.h"
#include "platform/device/device.h"
#include "platform/device/shared_record.h"
#include "platform/display/display_host.h"

namespace pl {

namespace {

// The portrait screens of the phones this system runs on.
constexpr std::array<ScreenProfile, 2> kProfiles{{
    {DEVCTL_SCREEN_240X320, 240, 320, 24, 26, 131},
    {DEVCTL_SCREEN_176X220, 176, 220, 18, 20, 96},
}};
constexpr UINT kDefaultProfile = DEVCTL_SCREEN_240X320;
constexpr size_t kMaxScreenPixels = 240 * 320;
constexpr uint32_t kScreenMagic = 0x4E524353;  // "SCRN"
constexpr char kRecordName[] = "screen";
constexpr char kSettingName[] = "screen.profile";
// Longest content of the setting file that is read.
constexpr size_t kMaxSettingBytes = 16;

struct ScreenRecord {
  uint32_t magic;
  pthread_mutex_t lock;
  uint32_t profile;
  uint32_t width;
  uint32_t height;
  uint64_t generation;
  uint16_t pixels[kMaxScreenPixels];
};

std::string SettingPath() { return Device_PrivateDir() + "/" + kSettingName; }

// The stored profile id; the default when there is none or it is not one.
UINT ReadSetting() {
  std::ifstream in(SettingPath(), std::ios::binary);
  char text[kMaxSettingBytes] = {};
  in.read(text, sizeof(text) - 1);
  UINT id = kDefaultProfile;
  const char* end = text + in.gcount();
  const auto [ptr, ec] = std::from_chars(text, end, id);
  if (ec != std::errc() || ptr == text || !ScreenProfile_Find(id)) return kDefaultProfile;
  return id;
}

// Written aside and renamed into place, so a reader never sees half of it.
bool WriteSetting(UINT id) {
  const std::string path = SettingPath();
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << id << '\n';
    if (!out.flush()) return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void ApplyLocked(ScreenRecord& r, const ScreenProfile& p) {
  r.profile = p.id;
  r.width = static_cast<uint32_t>(p.width);
  r.height = static_cast<uint32_t>(p.height);
  std::memset(r.pixels, 0, sizeof(r.pixels));
  ++r.generation;
}

void InitRecord(void* data) {
  auto* r = static_cast<ScreenRecord*>(data);
  r->magic = kScreenMagic;
  SharedMutex_Init(&r->lock);
  ApplyLocked(*r, *ScreenProfile_Find(ReadSetting()));
}

struct OpenScreen {
  std::unique_ptr<SharedRecord> record;
  ScreenRecord* data = nullptr;
};

// The process's mapping of the screen, made on first use and kept for the
// life of the process; nullptr when it cannot be made.
ScreenRecord* Record() {
  static OpenScreen* open = [] {
    auto* o = new OpenScreen;
    o->record = SharedRecord::Open(kRecordName, sizeof(ScreenRecord), InitRecord);
    if (o->record) {
      auto* r = static_cast<ScreenRecord*>(o->record->Data());
      if (r->magic == kScreenMagic) o->data = r;
    }
    return o;
  }();
  // The display comes up once the screen is mapped; its thread maps the
  // screen through here too, and waits until this has run.
  static const bool started = [] {
    if (!open->data) return true;
    LONG width, height;
    {
      SharedLock g(&open->data->lock);
      width = static_cast<LONG>(open->data->width);
      height = static_cast<LONG>(open->data->height);
    }
    Display_ScreenOpened(width, height);
    return true;
  }();
  (void)started;
  return open->data;
}

}  // namespace

const ScreenProfile* ScreenProfile_Find(UINT id) {
  for (const ScreenProfile& p : kProfiles)
    if (p.id == id) return &p;
  return nullptr;
}

const ScreenProfile& Screen_Profile() {
  ScreenRecord* r = Record();
  if (!r) return *ScreenProfile_Find(kDefaultProfile);
  SharedLock g(&r->lock);
  const ScreenProfile* p = ScreenProfile_Find(r->profile);
  return p ? *p : *ScreenProfile_Find(kDefaultProfile);
}

bool Screen_SetProfile(UINT id) {
  const ScreenProfile* p = ScreenProfile_Find(id);
  if (!p || !WriteSetting(id)) return false;
  if (ScreenRecord* r = Record()) {
    SharedLock g(&r->lock);
    ApplyLocked(*r, *p);
  }
  return true;
}

RECT Screen_Bounds() {
  const ScreenProfile& p = Screen_Profile();
  return RECT{0, 0, p.width, p.height};
}

RECT Screen_WorkArea() {
  const ScreenProfile& p = Screen_Profile();
  return RECT{0, p.titleBar, p.width, p.height - p.softKeys};
}

ScreenAccess::ScreenAccess() {
  ScreenRecord* r = Record();
  if (!r) return;
  SharedMutex_Lock(&r->lock);
  m_pixels = r->pixels;
  m_width = static_cast<LONG>(r->width);
  m_height = static_cast<LONG>(r->height);
  m_generation = r->generation;
}

ScreenAccess::~ScreenAccess() {
  if (!m_pixels) return;
  ScreenRecord* r = Record();
  if (m_changed) ++r->generation;
  SharedMutex_Unlock(&r->lock);
  if (m_changed) Display_ScreenChanged();
}

uint64_t Screen_Generation() {
  ScreenRecord* r = Record();
  if (!r) return 0;
  SharedLock g(&r->lock);
  return r->generation;
}

}  // namespace pl
