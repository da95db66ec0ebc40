/*
 * Builds what the still sink tests stand on: COM, the registered server, the sink with its
 * interfaces, and frames with a known byte pattern. Set-up goes from COM to registration to the
 * sink and its pin, each step resting on the one before. A test then calls ConnectSource before it
 * delivers frames, and teardown runs the other way, so that COM ends last.
 */
#include "tests/filters/render_filter/quillet_test_support.h"

#include <thread>

#include "platform/modules/modules.h"

namespace qtest {

// A module that does not load gives the Win32 error as an HRESULT; a missing export leaves
// CO_E_ERRORINDLL.
HRESULT CallServerExport(const char* name) {
  HMODULE module = LoadLibraryW(kModuleName);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = CO_E_ERRORINDLL;
  auto fn = reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (fn) hr = fn();
  FreeLibrary(module);
  return hr;
}

// Rounds the row up to whole 32-bit units: width 3 is 48 bits, (48 + 31) / 32 gives 2 units, so 8
// bytes with 2 of padding.
size_t RowBytes(LONG width) { return static_cast<size_t>((16 * width + 31) / 32 * 4); }

std::vector<BYTE> FrameBuffer(LONG width, LONG height) {
  const size_t rows = static_cast<size_t>(height < 0 ? -height : height);
  return std::vector<BYTE>(kStillSinkHeaderBytes + RowBytes(width) * rows, kUntouched);
}

std::vector<BYTE> NumberedRows(LONG width, LONG height) {
  const size_t rows = static_cast<size_t>(height < 0 ? -height : height);
  std::vector<BYTE> bytes(RowBytes(width) * rows);
  // Row 222 would get 0xEE, the value of kUntouched, so frames that must differ from untouched
  // bytes need fewer rows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(0x10 + i / RowBytes(width));
  return bytes;
}

void QuilletTest::SetUp() {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
}

void QuilletTest::TearDown() { CoUninitialize(); }

void StillSinkTest::SetUp() {
  QuilletTest::SetUp();
  ASSERT_EQ(CoCreateInstance(CLSID_StillSink, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid()), S_OK);
  ASSERT_EQ(filter->QueryInterface(IID_IStillSink, sink.OutVoid()), S_OK);
  ASSERT_EQ(filter->QueryInterface(IID_IFileSinkFilter, fileSink.OutVoid()), S_OK);
  ASSERT_EQ(filter->FindPin(u"Input", pin.Out()), S_OK);
}

void StillSinkTest::TearDown() {
  // Tests that never called ConnectSource have no source. Both filters stop first because
  // DirectShow pins refuse to disconnect while their filter runs.
  if (source.get()) {
    source->Stop();
    filter->Stop();
    source->Pin()->Disconnect();
    pin->Disconnect();
    source.Reset();
  }
  // Interfaces must be released while COM is still initialised, hence before the base teardown.
  pin.Reset();
  fileSink.Reset();
  sink.Reset();
  filter.Reset();
  QuilletTest::TearDown();
}

void StillSinkTest::ConnectSource(const CMediaType& type, LONG bufferBytes) {
  source.Adopt(new dstest::SourceFilter(type, bufferBytes));
  // The sink runs before the source, so it is ready when frames start.
  ASSERT_EQ(source->Pin()->Connect(pin.get(), &type), S_OK);
  ASSERT_EQ(filter->Run(0), S_OK);
  ASSERT_EQ(source->Run(0), S_OK);
}

HRESULT StillSinkTest::DeliverFromStreamingThread(const std::vector<BYTE>& bytes, LONG length) {
  // E_FAIL stands until the thread stores the answer; the join makes reading it here free of a
  // race.
  HRESULT hr = E_FAIL;
  std::thread streaming(
      [&] { hr = source->Pin()->Deliver(bytes.data(), length < 0 ? static_cast<LONG>(bytes.size()) : length); });
  streaming.join();
  return hr;
}

}  // namespace qtest
