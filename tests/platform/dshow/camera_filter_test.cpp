// The camera: the device manager's search, the capture filter's binding,
// its pins' formats, its controls, the still trigger and the scene.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dshow/device_manager.h"
#include "tests/platform/dshow/camera_test_support.h"

namespace {

using camtest::CameraTest;
using dstest::Held;

// What `param` points to depends on `type`: a GUID for a search by class, a UTF-16 pattern for the
// searches by name.
struct SearchCase {
  DeviceSearchType type;
  const void* param;
  bool found;
};

TEST(CameraDeviceSearch, FindsTheCameraByEachKindOfName) {
  constexpr GUID kOtherClass{0x12345678, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The rows cover a wildcard at either end and a name in the wrong case: "cam1:" still finds
  // CAM1:. A lone star finds nothing by bus name, so that search does not fall back on the other
  // names.
  const SearchCase cases[] = {
      {DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, true}, {DeviceSearchByGuid, &kOtherClass, false},
      {DeviceSearchByLegacyName, u"CAM*", true},         {DeviceSearchByLegacyName, u"cam1:", true},
      {DeviceSearchByLegacyName, u"COM*", false},        {DeviceSearchByDeviceName, u"*CAM1", true},
      {DeviceSearchByBusName, u"*", false},              {DeviceSearchByParent, u"", false},
  };
  for (const SearchCase& c : cases) {
    DEVMGR_DEVICE_INFORMATION info{};
    // The record's size must be filled in before the call; a wrong one is refused, as the next
    // test shows.
    info.dwSize = sizeof info;
    HANDLE search = FindFirstDevice(c.type, c.param, &info);
    ASSERT_EQ(search != INVALID_HANDLE_VALUE, c.found) << c.type;
    if (!c.found) {
      // No match is told apart from a bad argument by this error code, and there is no handle to
      // close.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      continue;
    }
    EXPECT_EQ(std::u16string(info.szLegacyName), u"CAM1:");
    EXPECT_NE(info.hDevice, nullptr);
    // There is one camera, so the search is used up after its first record. The handle stays open
    // and still has to be closed.
    EXPECT_FALSE(FindNextDevice(search, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(CloseHandle(search));
  }
}

TEST(CameraDeviceSearch, RefusesBadRecordsAndFindsNoRemovedCamera) {
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = 1584;  // the size of the record on a 32-bit device, not this one's
  EXPECT_EQ(FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // With the size now right, the null class pointer is the one thing left to refuse.
  info.dwSize = sizeof info;
  EXPECT_EQ(FindFirstDevice(DeviceSearchByGuid, nullptr, &info), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextDevice(INVALID_HANDLE_VALUE, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Removing the camera turns the search into an ordinary miss, with the same error as an unknown
  // name.
  DevCtl_SetCameraPresent(FALSE);
  EXPECT_FALSE(DevCtl_IsCameraPresent());
  EXPECT_EQ(FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  // Putting the camera back and repeating the search shows that its absence caused the miss.
  DevCtl_SetCameraPresent(TRUE);
  HANDLE search = FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  CloseHandle(search);
}

TEST_F(CameraTest, UnboundFilterRefusesToWork) {
  Held<IBaseFilter> camera;
  // Created but not bound to a device. The pins exist already, yet whatever needs the hardware
  // answers VFW_E_NO_CAPTURE_HARDWARE.
  ASSERT_EQ(camtest::Create(CLSID_VideoCapture, IID_IBaseFilter, &camera), S_OK);
  Held<IPin> still;
  CameraPin(camera.get(), u"Still", &still);
  Held<IAMStreamConfig> config;
  ASSERT_EQ(still->QueryInterface(IID_IAMStreamConfig, config.OutVoid()), S_OK);
  int count = 0, size = 0;
  EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), VFW_E_NO_CAPTURE_HARDWARE);
  EXPECT_EQ(camera->Run(0), VFW_E_NO_CAPTURE_HARDWARE);

  Held<IPersistPropertyBag> persist;
  ASSERT_EQ(camera->QueryInterface(IID_IPersistPropertyBag, persist.OutVoid()), S_OK);
  camtest::Bag other;
  // A well-formed name of a camera that does not exist, so Load fails on the device and not on the
  // argument.
  other.WriteText(u"VCapName", u"CAM2:");
  EXPECT_EQ(persist->Load(&other, nullptr), VFW_E_NO_CAPTURE_HARDWARE);
  camtest::Bag wrongType;
  VARIANT number;
  VariantInit(&number);
  // The property is present but holds a number instead of text, which is an argument error and not
  // missing hardware.
  number.vt = VT_I4;
  wrongType.Write(u"VCapName", &number);
  EXPECT_EQ(persist->Load(&wrongType, nullptr), E_INVALIDARG);
  EXPECT_EQ(persist->Load(nullptr, nullptr), E_POINTER);

  // The renderer takes RGB565, which the bound camera offers, so the refusal below comes from the
  // missing binding and not from the formats.
  Held<dstest::RendererFilter> renderer(new dstest::RendererFilter(MEDIASUBTYPE_RGB565));
  EXPECT_EQ(still->Connect(renderer->Pin(), nullptr), VFW_E_NO_CAPTURE_HARDWARE);
}

TEST_F(CameraTest, PinsOfferTheirSizesInRgb565ThenUyvy) {
  Held<IBaseFilter> camera;
  MakeBoundCamera(&camera);
  // The order of the sizes is part of the check. Capture and Preview offer the same two sizes in
  // opposite order, so they differ in which one comes first.
  const struct {
    LPCWSTR pin;
    GUID category;
    std::vector<SIZE> sizes;
  } pins[] = {
      {u"Still", PIN_CATEGORY_STILL, {{128, 96}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {1280, 1024}}},
      {u"Capture", PIN_CATEGORY_CAPTURE, {{128, 96}, {176, 144}}},
      {u"Preview", PIN_CATEGORY_PREVIEW, {{176, 144}, {128, 96}}},
  };
  for (const auto& p : pins) {
    // Narrows the first five characters of the name, enough to tell the pins apart in a failure
    // message: Still, Captu, Previ.
    SCOPED_TRACE(std::string(p.pin, p.pin + 5));
    Held<IPin> pin;
    CameraPin(camera.get(), p.pin, &pin);
    Held<IKsPropertySet> props;
    ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, props.OutVoid()), S_OK);
    GUID category{};
    DWORD returned = 0;
    ASSERT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
              S_OK);
    EXPECT_TRUE(IsEqualGUID(category, p.category));
    Held<IAMStreamConfig> config;
    ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.OutVoid()), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // Each size is offered twice, once in each of the two subtypes: 14 entries for Still and 4 for
    // each of the others.
    ASSERT_EQ(count, static_cast<int>(2 * p.sizes.size()));
    EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps{};
      ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
      // The list runs through the sizes in RGB565 and then again in UYVY. For Capture, index 3
      // gives 3 % 2 = 1, so 176 x 144, and 3 >= 2 makes it UYVY.
      const SIZE want = p.sizes[static_cast<size_t>(i) % p.sizes.size()];
      EXPECT_EQ(caps.MaxCroppingSize.cx, want.cx);
      EXPECT_EQ(caps.MaxCroppingSize.cy, want.cy);
      const bool uyvy = i >= static_cast<int>(p.sizes.size());
      EXPECT_TRUE(IsEqualGUID(type->subtype, uyvy ? MEDIASUBTYPE_UYVY : MEDIASUBTYPE_RGB565));
      const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
      EXPECT_EQ(info->bmiHeader.biWidth, want.cx);
      EXPECT_EQ(info->bmiHeader.biHeight, want.cy);  // positive: bottom-up
      EXPECT_EQ(info->bmiHeader.biBitCount, 16);
      DeleteMediaType(type);
    }
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // One past the last index ends the enumeration with S_FALSE, which is a success code; a loop
    // that tests only for failure would not stop on it.
    EXPECT_EQ(config->GetStreamCaps(count, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  }
}

TEST_F(CameraTest, SetFormatTakesOnlyOfferedFramesAndReconnects) {
  Held<IBaseFilter> camera;
  MakeBoundCamera(&camera);
  Held<IPin> still;
  CameraPin(camera.get(), u"Still", &still);
  Held<IAMStreamConfig> config;
  ASSERT_EQ(still->QueryInterface(IID_IAMStreamConfig, config.OutVoid()), S_OK);
  // RGB565 may be asked for with either sign of the height, bottom-up or top-down, while UYVY is
  // taken only with a positive one. The last three rows are a size not on offer, a subtype not on
  // offer, and a bit count that does not fit its subtype.
  const struct {
    GUID subtype;
    LONG width, height;
    WORD bits;
    HRESULT expected;
  } formats[] = {
      {MEDIASUBTYPE_RGB565, 640, 480, 16, S_OK},       {MEDIASUBTYPE_RGB565, 640, -480, 16, S_OK},
      {MEDIASUBTYPE_UYVY, 320, 240, 16, S_OK},         {MEDIASUBTYPE_UYVY, 320, -240, 16, VFW_E_INVALIDMEDIATYPE},
      {MEDIASUBTYPE_RGB565, 200, 100, 16, VFW_E_INVALIDMEDIATYPE},
      {MEDIASUBTYPE_RGB24, 640, 480, 24, VFW_E_INVALIDMEDIATYPE},
      {MEDIASUBTYPE_RGB565, 640, 480, 24, VFW_E_INVALIDMEDIATYPE},
  };
  for (const auto& f : formats) {
    CMediaType type = dstest::VideoType(f.subtype, f.width, f.height, f.bits);
    EXPECT_EQ(config->SetFormat(&type), f.expected) << f.width << " x " << f.height;
  }
  // Connected at one size, then given another: the connection follows.
  CMediaType vga = dstest::VideoType(MEDIASUBTYPE_RGB565, 640, 480);
  // Chosen before connecting, so that the later change to 1280 x 1024 is a real one.
  ASSERT_EQ(config->SetFormat(&vga), S_OK);
  Held<dstest::RendererFilter> renderer(new dstest::RendererFilter(MEDIASUBTYPE_RGB565));
  ASSERT_EQ(still->Connect(renderer->Pin(), nullptr), S_OK);
  CMediaType big = dstest::VideoType(MEDIASUBTYPE_RGB565, 1280, 1024);
  // Changing the format of a connected pin must renew the connection with the same renderer,
  // without the caller disconnecting first.
  ASSERT_EQ(config->SetFormat(&big), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(still->ConnectionMediaType(&connected), S_OK);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, 1280);
  // Two bytes a pixel: 1280 * 1024 * 2 = 2621440 bytes, so the image size was renewed along with
  // the dimensions.
  EXPECT_EQ(info->bmiHeader.biSizeImage, 1280u * 1024u * 2u);
  // The record itself is on the stack and only its format block was allocated, hence FreeMediaType
  // and not DeleteMediaType.
  FreeMediaType(connected);
  // A downstream pin that refuses the new type keeps the old connection.
  CMediaType uyvy = dstest::VideoType(MEDIASUBTYPE_UYVY, 1280, 1024);
  // The camera offers this format, but the renderer was made for RGB565. The test accepts any
  // failure code, since what matters is the connection that remains.
  EXPECT_LT(config->SetFormat(&uyvy), 0);
  ASSERT_EQ(still->ConnectionMediaType(&connected), S_OK);
  EXPECT_TRUE(IsEqualGUID(connected.subtype, MEDIASUBTYPE_RGB565));
  FreeMediaType(connected);
  ASSERT_EQ(camera->Run(0), S_OK);
  // 640 x 480 was accepted above, so the running filter is what makes it fail now.
  EXPECT_EQ(config->SetFormat(&vga), VFW_E_NOT_STOPPED);
  camera->Stop();
  // Disconnect works on one end of a connection, so both pins have to be told.
  still->Disconnect();
  renderer->Pin()->Disconnect();
}

// One call of Set and its answer; `flags` is 2 for a manual setting and 1 for an automatic one.
struct ControlCase {
  LONG property;
  LONG value;
  LONG flags;
  HRESULT expected;
};

TEST_F(CameraTest, CameraControlsKeepToTheirRanges) {
  Held<IBaseFilter> camera;
  MakeBoundCamera(&camera);
  Held<IAMCameraControl> control;
  ASSERT_EQ(camera->QueryInterface(IID_IAMCameraControl, control.OutVoid()), S_OK);
  LONG minimum, maximum, step, dflt, caps;
  ASSERT_EQ(control->GetRange(CameraControl_Zoom, &minimum, &maximum, &step, &dflt, &caps), S_OK);
  // In the order minimum, maximum, step, default, flags. The final 2 offers manual control alone,
  // which is why a request with flag 1 is refused below.
  EXPECT_EQ(std::vector<LONG>({minimum, maximum, step, dflt, caps}), std::vector<LONG>({1, 4, 1, 1, 2}));
  ASSERT_EQ(control->GetRange(CameraControl_Tilt, &minimum, &maximum, &step, &dflt, &caps), S_OK);
  EXPECT_EQ(std::vector<LONG>({minimum, maximum, step, dflt, caps}), std::vector<LONG>({0, 4, 1, 0, 2}));
  EXPECT_EQ(control->GetRange(CameraControl_Pan, &minimum, &maximum, &step, &dflt, &caps), E_PROP_ID_UNSUPPORTED);

  // The order matters, because the values read back afterwards depend on it. Zoom is set to 4 and
  // then refused 5, 0 and an automatic 2; tilt is set to 3 and then refused 5 and -1.
  const ControlCase cases[] = {
      {CameraControl_Zoom, 4, 2, S_OK},          {CameraControl_Zoom, 5, 2, E_INVALIDARG},
      {CameraControl_Zoom, 0, 2, E_INVALIDARG},  {CameraControl_Zoom, 2, 1, E_INVALIDARG},
      {CameraControl_Tilt, 3, 2, S_OK},          {CameraControl_Tilt, 5, 2, E_INVALIDARG},
      {CameraControl_Tilt, -1, 2, E_INVALIDARG}, {CameraControl_Focus, 1, 2, E_PROP_ID_UNSUPPORTED},
  };
  for (const ControlCase& c : cases) EXPECT_EQ(control->Set(c.property, c.value, c.flags), c.expected) << c.value;
  LONG value = 0, flags = 0;
  ASSERT_EQ(control->Get(CameraControl_Zoom, &value, &flags), S_OK);
  // Still the one accepted value: a refused Set must leave the old setting alone.
  EXPECT_EQ(value, 4);
  EXPECT_EQ(flags, CameraControl_Flags_Manual);
  ASSERT_EQ(control->Get(CameraControl_Tilt, &value, &flags), S_OK);
  EXPECT_EQ(value, 3);
}

// The still pin sends exactly one frame per trigger, while the preview
// pin sends one per new frame of the device clock.
TEST_F(CameraTest, StillPinSendsOneFramePerTrigger) {
  Held<IBaseFilter> camera;
  MakeBoundCamera(&camera);
  Held<IPin> still, preview;
  CameraPin(camera.get(), u"Still", &still);
  CameraPin(camera.get(), u"Preview", &preview);
  Held<dstest::RendererFilter> stills(new dstest::RendererFilter(MEDIASUBTYPE_RGB565));
  Held<dstest::RendererFilter> frames(new dstest::RendererFilter(MEDIASUBTYPE_RGB565));
  ASSERT_EQ(still->Connect(stills->Pin(), nullptr), S_OK);
  ASSERT_EQ(preview->Connect(frames->Pin(), nullptr), S_OK);
  Held<IAMVideoControl> video;
  ASSERT_EQ(camera->QueryInterface(IID_IAMVideoControl, video.OutVoid()), S_OK);
  // Both pins are connected by now, so the stopped filter is the reason for this refusal.
  EXPECT_EQ(video->SetMode(still.get(), VideoControlFlag_Trigger), VFW_E_NOT_RUNNING);

  // The renderers run before the camera, so they are ready when its first frame arrives.
  ASSERT_EQ(stills->Run(0), S_OK);
  ASSERT_EQ(frames->Run(0), S_OK);
  ASSERT_EQ(camera->Run(0), S_OK);
  ASSERT_TRUE(camtest::Eventually([&] { return frames->Pin()->Received() == 1; }));  // the frame at Run
  for (int shot = 1; shot <= 2; ++shot) {
    ASSERT_EQ(video->SetMode(still.get(), VideoControlFlag_Trigger), S_OK);
    // Frames arrive on another thread, so the count is waited for and not read once.
    ASSERT_TRUE(camtest::Eventually([&] { return stills->Pin()->Received() == shot; }));
    // Three more frames of the clock reach the preview, none the still pin.
    const int seen = frames->Pin()->Received();
    // Waiting for each frame before the next step keeps two steps from merging into one frame,
    // which would leave the count short.
    for (int i = 1; i <= 3; ++i) {
      DevCtl_StepClock(67);
      ASSERT_TRUE(camtest::Eventually([&] { return frames->Pin()->Received() == seen + i; }));
    }
    // Checked after three later preview frames, so a still pin that kept sending would have had
    // time to show it.
    EXPECT_EQ(stills->Pin()->Received(), shot);
  }
  LONG caps = 0;
  EXPECT_EQ(video->GetCaps(still.get(), &caps), S_OK);
  EXPECT_EQ(caps, VideoControlFlag_Trigger);
  // The preview pin belongs to the camera but has no trigger, so it is refused like a foreign pin.
  EXPECT_EQ(video->SetMode(preview.get(), VideoControlFlag_Trigger), E_INVALIDARG);
  EXPECT_EQ(video->SetMode(stills->Pin(), VideoControlFlag_Trigger), E_INVALIDARG);  // not the camera's pin

  // The source stops first, so nothing is sent to a renderer that has already stopped.
  camera->Stop();
  stills->Stop();
  frames->Stop();
  still->Disconnect();
  preview->Disconnect();
  stills->Pin()->Disconnect();
  frames->Pin()->Disconnect();
}

TEST(CameraScene, IsTheSameForAFrameAndMovesBetweenFrames) {
  std::vector<WORD> a(176 * 144), b(176 * 144), c(176 * 144);
  // The arguments are frame number, width, height, zoom, effect, then the buffer and its size in
  // pixels. The same frame is drawn twice and the next one once.
  ASSERT_TRUE(DevCtl_RenderCameraFrame(30, 176, 144, 1, 0, a.data(), a.size()));
  ASSERT_TRUE(DevCtl_RenderCameraFrame(30, 176, 144, 1, 0, b.data(), b.size()));
  ASSERT_TRUE(DevCtl_RenderCameraFrame(31, 176, 144, 1, 0, c.data(), c.size()));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  ASSERT_TRUE(DevCtl_RenderCameraFrame(30, 176, 144, 2, 0, c.data(), c.size()));
  EXPECT_NE(a, c);  // zoomed in
  ASSERT_TRUE(DevCtl_RenderCameraFrame(30, 176, 144, 1, 3, c.data(), c.size()));
  for (size_t i = 0; i < a.size(); ++i) {
    // The negative: each 5- or 6-bit channel about its complement.
    const int r = (a[i] >> 11) + (c[i] >> 11), g = ((a[i] >> 5) & 63) + ((c[i] >> 5) & 63);
    // A channel and its complement add up to the channel's maximum, 31 for red and 63 for green,
    // give or take one for rounding. A red of 20 may come back as 10, 11 or 12.
    ASSERT_NEAR(r, 31, 1) << i;
    ASSERT_NEAR(g, 63, 1) << i;
  }
  // Each row breaks one rule: a zero width, a negative height, zoom 0 and 5 outside 1 to 4, effect
  // 5 above the highest allowed, and a buffer one pixel short.
  const struct {
    LONG w, h, zoom, effect;
    size_t count;
  } refused[] = {{0, 144, 1, 0, 1}, {176, -1, 1, 0, 1}, {176, 144, 0, 0, a.size()}, {176, 144, 5, 0, a.size()},
                 {176, 144, 1, 5, a.size()}, {176, 144, 1, 0, a.size() - 1}};
  for (const auto& r : refused)
    EXPECT_FALSE(DevCtl_RenderCameraFrame(30, r.w, r.h, r.zoom, r.effect, a.data(), r.count));
}

TEST(CameraScene, FrameNumbersFollowTheDeviceClock) {
  // Stops the clock from running by itself, so the step below is all that moves the frame number
  // and the difference can be checked exactly.
  DevCtl_SetClockRate(0);
  const DWORD first = DevCtl_CameraFrameNumber();
  DevCtl_StepClock(1000);
  // A step of 1000 milliseconds is one second, so the number grows by exactly the frames per
  // second, whatever it was at the start.
  EXPECT_EQ(DevCtl_CameraFrameNumber() - first, DEVCTL_CAMERA_FPS);
  DevCtl_SetClockRate(1);
}

}  // namespace
