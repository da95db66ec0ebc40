/*
 * Builds and tears down the surroundings of a camera test and wraps the real encoder in one that
 * reports a failure at its release. SetUp registers the components on a new manager before it
 * creates and configures the engine there, and TearDown undoes this in reverse. Sessions from
 * OpenCamera are kept in open_ until Release or TearDown gives them back, which has to happen
 * before the engine's budget is checked. The free functions move whole files to and from device
 * paths and make solid-colour rows.
 */
#include "tests/Pixolet/session/camera_fixture.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/session/imx_engine.h"

namespace camera_test {
namespace {

constexpr uint32_t kFailingEncoderId = 0x8200F002u;

// The real encoder inside; every slot forwards, the release then reports
// that the file could not be completed.
struct FailingEncoder {
  // Must stay the first member: callers hold a pointer to this object, and Self casts it straight
  // back to the whole struct.
  ComponentObject object;
  ComponentManager* manager;
  // Each instance carries its own table, and object.table points into it, so the table lives
  // exactly as long as the encoder.
  CodecInterface table;
  // Owned: created in CreateFailingEncoder and released in FailRelease.
  ComponentObject* inner;
};

FailingEncoder* Self(ComponentObject* o) { return reinterpret_cast<FailingEncoder*>(o); }
const CodecInterface* Inner(ComponentObject* o) { return CodecComponent_Table(Self(o)->inner); }

ResultCode FailOpen(ComponentObject* o, void* a) { return Inner(o)->component.Open(Self(o)->inner, a); }
// The inner encoder goes first, while its pointer can still be read from the wrapper. Its own
// result is dropped, so the caller sees a write failure even when the file was completed. The
// object is gone after this call.
ResultCode FailRelease(ComponentObject* o) {
  Inner(o)->component.Release(Self(o)->inner);
  delete Self(o);
  return kResultWriteFailed;
}
ResultCode FailId(ComponentObject*, uint32_t* id) {
  *id = kFailingEncoderId;
  return kResultOk;
}
ResultCode FailVersion(ComponentObject* o, uint32_t* a, uint32_t* b, uint32_t* c, WCHAR* t, uint32_t n) {
  return Inner(o)->component.GetVersion(Self(o)->inner, a, b, c, t, n);
}
ResultCode FailGet(ComponentObject* o, uint32_t id, void* b, int32_t n) { return Inner(o)->GetProperty(Self(o)->inner, id, b, n); }
ResultCode FailSet(ComponentObject* o, uint32_t id, void* d, int32_t n) { return Inner(o)->SetProperty(Self(o)->inner, id, d, n); }
ResultCode FailWrite(ComponentObject* o, const uint8_t* const* p, const int32_t* s, int32_t* c) {
  return Inner(o)->WriteRows(Self(o)->inner, p, s, c);
}

ResultCode CreateFailingEncoder(ComponentManager* manager, ComponentObject** out) {
  auto* e = new FailingEncoder{};
  e->manager = manager;
  e->table.component = {FailOpen, FailRelease, FailId, FailVersion};
  e->table.GetProperty = FailGet;
  e->table.SetProperty = FailSet;
  e->table.WriteRows = FailWrite;
  e->object.table = &e->table.component;
  // The inner encoder is made directly, not looked up in the manager, where this higher-priority
  // wrapper is registered for the same type. If that fails there is nothing inside to release, so
  // the wrapper is simply deleted and the out pointer stays unwritten.
  if (IjgEncoderComp_Create(manager, &e->inner) != kResultOk) {
    delete e;
    return kResultNoMemory;
  }
  *out = &e->object;
  return kResultOk;
}

}  // namespace

void CameraFixture::SetUp() {
  ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
  ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
  ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
  ComponentManager_Register(manager_, kComponentCameraSession, 0, 0, 0, ImxCameraSession_Create);
  ASSERT_EQ(ImxEngine_Create(manager_), kResultOk);
  ASSERT_EQ(ImxEngine_Configure(manager_, &settings_), kResultOk);
}

void CameraFixture::TearDown() {
  for (ImxSession* s : open_) s->table->Release(s);
  ImxEngine* engine = ImxEngine_Get(manager_);
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so the engine may not exist
  // here.
  if (engine) {
    EXPECT_EQ(engine->budget->used, 0) << "every session block was given back";
  }
  EXPECT_EQ(ImxEngine_Destroy(manager_), kResultOk);
  EXPECT_EQ(ComponentManager_Destroy(manager_), kResultOk);
}

ImxSession* CameraFixture::OpenCamera() {
  ComponentObject* object = nullptr;
  EXPECT_EQ(ComponentManager_CreateComponent(manager_, kComponentCameraSession, &object), kResultOk);
  auto* s = reinterpret_cast<ImxSession*>(object);
  ImxOpenRecord open;
  // Fields that are not set below must read as zero.
  std::memset(&open, 0, sizeof open);
  open.type = kImxOpenPath;
  // The fixture puts no file at this path; opening a camera session is expected to succeed all the
  // same.
  open.path = u"\\unused.jpg";
  EXPECT_EQ(s->table->Open(s, &open), kResultOk);
  open_.push_back(s);
  return s;
}

void CameraFixture::Release(ImxSession* s) {
  // Forgetting the session first keeps TearDown from releasing it a second time.
  open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
  EXPECT_EQ(s->table->Release(s), kResultOk);
}

ResultCode CameraFixture::Begin(ImxSession* s, int32_t width, int32_t height, PixelFormat format,
                                const std::u16string& path, int32_t singleCall) {
  const ImxCameraTable* t = ImxCamera_Table(s);
  EXPECT_EQ(t->ThumbnailSet(s, 16384, 1, 240, 180), kResultOk);
  const ResultCode r = ImxCamera_ModeSetSlot(s)(s, 160, 120, format, kCameraModePlain, 0);
  // A refused mode is returned as it is and no capture is started, so a test can check for either
  // failure through one result.
  if (r != kResultOk) return r;
  const int32_t quality = 95;
  return t->CaptureBeginFile(s, width, height, format, singleCall, path.c_str(), &quality);
}

void CameraFixture::InjectFailingEncoder() {
  ASSERT_EQ(ComponentManager_Register(manager_, kFailingEncoderId, kMainTypeEncoder, kSubTypeJpeg, 9,
                                      CreateFailingEncoder),
            kResultOk);
}

std::string ReadDeviceFile(const std::u16string& path) {
  Stream* s = Stream_OpenFile(path.c_str(), kOpenRead);
  if (!s) return {};
  // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
  // length. A file that cannot be opened also gives an empty string, so callers cannot tell it
  // from an empty one.
  std::string bytes(static_cast<size_t>(std::max(0, Stream_GetSize(s))), '\0');
  Stream_Read(s, bytes.data(), static_cast<int32_t>(bytes.size()));
  Stream_Close(s);
  return bytes;
}

// The fatal checks leave this helper, not the test that called it.
void WriteDeviceFile(const std::u16string& path, const std::string& bytes) {
  Stream* s = Stream_OpenFile(path.c_str(), kOpenWrite);
  ASSERT_NE(s, nullptr);
  Stream_Write(s, bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_NE(Stream_Close(s), 0);
}

bool DeviceFileExists(const std::u16string& path) { return File_Exists(path.c_str()) == 1; }

std::vector<uint8_t> SolidBgr(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r) {
  // Rows are rounded up to whole 32-bit units: width 3 is 72 bits, (72 + 31) / 32 = 3 units, 12
  // bytes. The padding stays 0.
  const size_t stride = static_cast<size_t>((width * 24 + 31) / 32 * 4);
  std::vector<uint8_t> rows(stride * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &rows[y * stride + 3 * x];
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  return rows;
}

}  // namespace camera_test
