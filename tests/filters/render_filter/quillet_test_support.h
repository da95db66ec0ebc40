// The still sink as its users meet it: Quillet.dll registered through its
// own DllRegisterServer, the sink created through COM, and a source filter
// connected to its input pin that delivers frames from a streaming thread
// of its own.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "filters/render_filter/still_sink.h"
#include "tests/platform/dshow/dshow_test_support.h"

namespace qtest {

constexpr char16_t kModuleName[] = u"Quillet.dll";
constexpr char16_t kClassKey[] = u"CLSID\\{93FAF72C-18A9-4743-BFE2-8E7975C223CB}";
constexpr BYTE kUntouched = 0xEE;  // what a buffer holds where the sink never wrote

// Calls an export of Quillet.dll taking nothing and answering an HRESULT.
HRESULT CallServerExport(const char* name);

// DIB row length of a 16-bit frame.
size_t RowBytes(LONG width);

// A frame buffer for `width` x |height|: the 40-byte header area and the
// rows, all kUntouched. Exactly that size, so that a write past it shows.
std::vector<BYTE> FrameBuffer(LONG width, LONG height);

// A sample's bytes: row i filled with the value 0x10 + i (padding too).
std::vector<BYTE> NumberedRows(LONG width, LONG height);

// COM initialised and Quillet registered for each test.
class QuilletTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A still sink made through CoCreateInstance, with its interfaces.
class StillSinkTest : public QuilletTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Connects a source offering `type` whose buffers hold `bufferBytes`, and
  // runs both filters.
  void ConnectSource(const CMediaType& type, LONG bufferBytes);
  // Delivers `length` bytes of `bytes` on a thread of the source's own,
  // as a camera's streaming thread does; the answer of Receive.
  HRESULT DeliverFromStreamingThread(const std::vector<BYTE>& bytes, LONG length = -1);

  dstest::Held<IBaseFilter> filter;
  dstest::Held<IStillSink> sink;
  dstest::Held<IFileSinkFilter> fileSink;
  dstest::Held<IPin> pin;
  dstest::Held<dstest::SourceFilter> source;
};

}  // namespace qtest
