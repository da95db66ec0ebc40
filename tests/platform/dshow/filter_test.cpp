// Filters and pins of the library working together: connection, state
// changes that activate pins, enumeration and lookup of pins, the graph a
// filter joins, sample delivery and the end of a stream.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/dshow/dshow_test_support.h"

namespace {

using dstest::EventGraph;
using dstest::Held;
using dstest::RendererFilter;
using dstest::SourceFilter;
using dstest::VideoType;

// A 2 x 2 frame of RGB565: 4 pixels of 2 bytes each make 8 bytes.
constexpr LONG kFrameBytes = 8;

// Gives each test a fresh source and renderer whose types match, both stopped and not yet
// connected.
class FilterPair : public ::testing::Test {
 protected:
  FilterPair()
      : source(new SourceFilter(VideoType(MEDIASUBTYPE_RGB565, 2, 2), kFrameBytes)),
        renderer(new RendererFilter(MEDIASUBTYPE_RGB565)) {}

  // Both filters stop first because a pin refuses to disconnect while its filter is active.
  // Disconnect clears one end of a connection, so it is called on both pins. Tests that end
  // stopped or unconnected can pass through here too, as the results are ignored.
  void TearDown() override {
    renderer->Stop();
    source->Stop();
    source->Pin()->Disconnect();
    renderer->Pin()->Disconnect();
  }

  // No type is proposed, so the one agreed on comes from the source pin's offer.
  HRESULT Connect() { return source->Pin()->Connect(renderer->Pin(), nullptr); }

  Held<SourceFilter> source;
  Held<RendererFilter> renderer;
};

TEST_F(FilterPair, ConnectAgreesOnTheOfferedTypeOnBothEnds) {
  ASSERT_EQ(Connect(), S_OK);
  Held<IPin> peer;
  ASSERT_EQ(renderer->Pin()->ConnectedTo(peer.Out()), S_OK);
  EXPECT_EQ(peer.get(), static_cast<IPin*>(source->Pin()));
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(renderer->Pin()->ConnectionMediaType(&type), S_OK);
  EXPECT_TRUE(CMediaType(type) == VideoType(MEDIASUBTYPE_RGB565, 2, 2));
  // ConnectionMediaType hands out its own copy of the format block, which the caller must free.
  // The CMediaType in the comparison made a further copy and frees that itself.
  FreeMediaType(type);
  EXPECT_EQ(Connect(), VFW_E_ALREADY_CONNECTED);
}

TEST_F(FilterPair, ARefusedTypeLeavesBothPinsUnconnected) {
  Held<RendererFilter> yuvOnly(new RendererFilter(MEDIASUBTYPE_UYVY));
  EXPECT_FALSE(SUCCEEDED(source->Pin()->Connect(yuvOnly->Pin(), nullptr)));
  EXPECT_FALSE(source->Pin()->IsConnected());
  EXPECT_FALSE(yuvOnly->Pin()->IsConnected());
  // The receiving pin's own answer comes back unchanged.
  const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB565, 2, 2);
  // Calling the receiving pin directly shows the E_FAIL of CountingPin::CheckMediaType, without
  // Connect's search through types in between.
  EXPECT_EQ(yuvOnly->Pin()->ReceiveConnection(source->Pin(), &rgb), E_FAIL);
  AM_MEDIA_TYPE none{};
  EXPECT_EQ(yuvOnly->Pin()->ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
  // Two pins of one direction never connect.
  Held<SourceFilter> other(new SourceFilter(VideoType(MEDIASUBTYPE_RGB565, 2, 2), kFrameBytes));
  EXPECT_EQ(source->Pin()->Connect(other->Pin(), nullptr), VFW_E_INVALID_DIRECTION);
}

TEST_F(FilterPair, StateChangesActivateConnectedPins) {
  ASSERT_EQ(Connect(), S_OK);
  // This pointer carries no reference of its own. It stays valid across Stop because the source
  // pin holds the allocator until it is disconnected.
  IMemAllocator* allocator = source->Pin()->Allocator();
  IMediaSample* sample = nullptr;
  // AM_GBF_NOWAIT keeps the test from blocking if no buffer is free.
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(source->Pause(), S_OK);  // commits the allocator
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  // Puts the sole buffer back in the allocator.
  sample->Release();
  FILTER_STATE state = State_Stopped;
  ASSERT_EQ(source->Run(0), S_OK);
  source->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  EXPECT_EQ(source->Pin()->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(source->Stop(), S_OK);
  EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  source->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(FilterPair, PinsAreEnumeratedAndFoundById) {
  Held<IEnumPins> pins;
  ASSERT_EQ(renderer->EnumPins(pins.Out()), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  // Two pins are asked for and the filter has one, so the call fills got[0], sets fetched to 1 and
  // answers S_FALSE.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], static_cast<IPin*>(renderer->Pin()));
  got[0]->Release();
  // A changed pin version makes the existing enumerator stale. It refuses to go on until Reset
  // brings it up to date.
  renderer->IncrementPinVersion();
  // The count may be null here because a single pin is requested.
  EXPECT_EQ(pins->Next(1, got, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  pins->Reset();
  ASSERT_EQ(pins->Next(1, got, nullptr), S_OK);
  got[0]->Release();

  Held<IPin> found;
  ASSERT_EQ(renderer->FindPin(u"In", found.Out()), S_OK);
  EXPECT_EQ(found.get(), static_cast<IPin*>(renderer->Pin()));
  // Out() releases the pin found before, so the null checked next also shows that the failed
  // lookup stored nothing.
  EXPECT_EQ(renderer->FindPin(u"Out", found.Out()), VFW_E_NOT_FOUND);
  EXPECT_EQ(found.get(), nullptr);
  LPWSTR id = nullptr;
  ASSERT_EQ(renderer->Pin()->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"In");
  // QueryId allocates the string with the COM task allocator, and the caller frees it.
  CoTaskMemFree(id);
}

// Follows the filter's count: 1 from the fixture, 2 with the found pin, 3 while info.pFilter is
// held and back to 2, then the same for the IUnknown. The raw reference makes 3, Reset leaves 2,
// the pin's Release 1 and the last Release 0.
TEST_F(FilterPair, APinsReferencesCountOnItsFilter) {
  IPin* pin = nullptr;
  ASSERT_EQ(renderer->FindPin(u"In", &pin), S_OK);
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(renderer.get()));
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_EQ(std::u16string(info.achName), u"In");
  info.pFilter->Release();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(pin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();  // the pin itself must survive this
  RendererFilter* raw = renderer.get();
  raw->AddRef();
  renderer.Reset();
  // The pin's reference keeps the filter: its pin still answers.
  PIN_DIRECTION direction = PINDIR_OUTPUT;
  EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_INPUT);
  pin->Release();
  raw->Release();                                           // the last reference: filter and pin go (ASan checks)
  renderer.Adopt(new RendererFilter(MEDIASUBTYPE_RGB565));  // for TearDown
}

TEST_F(FilterPair, JoiningAGraphKeepsNoReferenceOnIt) {
  EventGraph graph;
  ASSERT_EQ(renderer->JoinFilterGraph(&graph, u"Sink"), S_OK);
  // The graph's count starts at 0, so 0 after joining means that the filter kept a plain pointer.
  // A counted one would form a cycle with a graph that holds its filters.
  EXPECT_EQ(graph.References(), 0u);
  FILTER_INFO info{};
  ASSERT_EQ(renderer->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Sink");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
  // QueryFilterInfo adds a reference to the graph it returns, unlike the filter's own pointer.
  info.pGraph->Release();
  ASSERT_EQ(renderer->JoinFilterGraph(nullptr, nullptr), S_OK);
  ASSERT_EQ(renderer->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);
  // With no graph joined there is no event sink to pass the event to.
  EXPECT_EQ(renderer->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);
}

TEST_F(FilterPair, SamplesAreTakenOnlyWhileTheFilterIsActive) {
  ASSERT_EQ(Connect(), S_OK);
  const BYTE frame[kFrameBytes] = {};
  // Pausing the source alone commits the allocator, so GetBuffer succeeds and the refusal below
  // comes from the renderer's pin.
  ASSERT_EQ(source->Pause(), S_OK);
  EXPECT_EQ(source->Pin()->Deliver(frame, kFrameBytes), VFW_E_WRONG_STATE);  // the renderer is stopped
  ASSERT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(source->Pin()->Deliver(frame, kFrameBytes), S_OK);
  renderer->Pin()->BeginFlush();
  EXPECT_EQ(source->Pin()->Deliver(frame, kFrameBytes), S_FALSE);
  renderer->Pin()->EndFlush();
  EXPECT_EQ(source->Pin()->Deliver(frame, kFrameBytes), S_OK);
  // Of the four deliveries, the one while stopped and the one during the flush are not counted.
  EXPECT_EQ(renderer->Pin()->Received(), 2);
}

TEST_F(FilterPair, ARefusedTypeChangeInASampleEndsTheStream) {
  EventGraph graph;
  renderer->JoinFilterGraph(&graph, nullptr);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(renderer->Pause(), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(source->Pin()->Allocator()->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  CMediaType yuv = VideoType(MEDIASUBTYPE_UYVY, 2, 2);
  sample->SetMediaType(&yuv);
  // The sample goes straight to Receive because Deliver has no way to attach a type.
  EXPECT_EQ(renderer->Pin()->Receive(sample), VFW_E_INVALIDMEDIATYPE);
  // The allocator has one buffer, so without this Release the Deliver below would wait for it
  // without end.
  sample->Release();
  const BYTE frame[kFrameBytes] = {};
  EXPECT_EQ(source->Pin()->Deliver(frame, kFrameBytes), VFW_E_RUNTIME_ERROR);
  const auto events = graph.Events();
  // The refused type sent the abort; the later delivery fails without adding a second event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  // The graph is a local that is gone before TearDown runs, and the filter's pointer to it holds
  // no reference, so the filter must leave first.
  renderer->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(FilterPair, EndOfStreamIsReportedOncePerRun) {
  EventGraph graph;
  renderer->JoinFilterGraph(&graph, nullptr);
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), VFW_E_WRONG_STATE);  // stopped
  ASSERT_EQ(renderer->Pause(), S_OK);
  ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_TRUE(graph.Events().empty());  // paused: held until the filter runs
  ASSERT_EQ(renderer->Run(0), S_OK);
  ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);  // a second end, same run
  auto events = graph.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_COMPLETE);
  // The event carries the filter as an IBaseFilter pointer. The cast matters, since another base
  // of the same object may have a different address.
  EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer.get())));
  // Stopping forgets the end; a new run reports only a new one, at once.
  renderer->Stop();
  ASSERT_EQ(renderer->Run(0), S_OK);
  // Still the one event of the first run: the end already reported is not repeated.
  EXPECT_EQ(graph.Events().size(), 1u);
  ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(graph.Events().size(), 2u);
  renderer->JoinFilterGraph(nullptr, nullptr);
}

}  // namespace
