// The filter graph manager and the capture graph builder, with the
// device's camera and video renderer in them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/dshow/camera_test_support.h"

namespace {

using camtest::CameraTest;
using dstest::Held;

// Builds a filter graph and a capture graph builder tied to it, adds a bound camera, and checks
// how the graph names, connects, runs and reports on its filters. Because the camera is in the
// graph before a test body starts, each filter count includes it. The tests connect camera pins
// through the builder or the graph, then ask the graph for its control and event interfaces to
// drive and watch the result. The base fixture is set up first and torn down last, with the
// references held here released in between.
class GraphTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_EQ(camtest::Create(CLSID_FilterGraph, IID_IGraphBuilder, &graph), S_OK);
    ASSERT_EQ(camtest::Create(CLSID_CaptureGraphBuilder, IID_ICaptureGraphBuilder2, &builder), S_OK);
    // The builder keeps to one graph: the last test shows that a second SetFiltergraph returns
    // E_UNEXPECTED, even with the same graph.
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    MakeBoundCamera(&camera);
    ASSERT_EQ(graph->AddFilter(camera.get(), nullptr), S_OK);
  }
  void TearDown() override {
    // Members are destroyed only after TearDown has returned, so without these resets the
    // references would outlive CameraTest::TearDown.
    camera.Reset();
    builder.Reset();
    graph.Reset();
    CameraTest::TearDown();
  }

  // Returns borrowed pointers in enumeration order. An entry stays valid only while the graph or
  // the test holds the filter, so fetch a new list after a removal.
  std::vector<IBaseFilter*> Filters() {
    std::vector<IBaseFilter*> list;
    Held<IEnumFilters> e;
    EXPECT_EQ(graph->EnumFilters(e.Out()), S_OK);
    IBaseFilter* f = nullptr;
    // Next returns S_OK only when it delivers the one filter asked for, so the loop also ends
    // correctly on an empty graph.
    while (e->Next(1, &f, nullptr) == S_OK) {
      list.push_back(f);
      f->Release();  // the graph keeps them alive
    }
    return list;
  }

  Held<IGraphBuilder> graph;
  Held<ICaptureGraphBuilder2> builder;
  Held<IBaseFilter> camera;
};

TEST_F(GraphTest, FiltersGetUniqueNamesAndLeaveDisconnected) {
  Held<dstest::RendererFilter> a(new dstest::RendererFilter(MEDIASUBTYPE_RGB565));
  Held<dstest::RendererFilter> b(new dstest::RendererFilter(MEDIASUBTYPE_RGB565));
  EXPECT_EQ(graph->AddFilter(a.get(), u"Sink"), S_OK);
  // VFW_S_DUPLICATE_NAME is a success code: the filter is added, but under a changed name.
  EXPECT_EQ(graph->AddFilter(b.get(), u"Sink"), VFW_S_DUPLICATE_NAME);
  // The same object cannot be added twice, whatever name comes with it.
  EXPECT_EQ(graph->AddFilter(a.get(), u"Again"), E_INVALIDARG);
  Held<IBaseFilter> found;
  ASSERT_EQ(graph->FindFilterByName(u"Sink", found.Out()), S_OK);
  EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(a.get()));
  // Camera, a and b make three; the refused third add left nothing behind.
  EXPECT_EQ(Filters().size(), 3u);

  Held<IPin> still;
  CameraPin(camera.get(), u"Still", &still);
  ASSERT_EQ(graph->Connect(still.get(), a->Pin()), S_OK);
  EXPECT_TRUE(a->Pin()->IsConnected());
  // Removal has to break the connection at both ends, so the renderer's pin and the camera's pin
  // are each asked afterwards.
  ASSERT_EQ(graph->RemoveFilter(a.get()), S_OK);
  EXPECT_FALSE(a->Pin()->IsConnected());
  Held<IPin> peer;
  EXPECT_EQ(still->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(graph->RemoveFilter(a.get()), VFW_E_NOT_FOUND);
  FILTER_INFO info{};
  ASSERT_EQ(a->QueryFilterInfo(&info), S_OK);
  // The filter must forget its graph on removal. As the pointer is null, there is no graph
  // reference to release here.
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(GraphTest, PreviewWithoutSinkEndsInAVideoRenderer) {
  // With neither a middle filter nor a sink given, the builder has to supply the renderer itself.
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera.get(), nullptr, nullptr), S_OK);
  const std::vector<IBaseFilter*> filters = Filters();
  ASSERT_EQ(filters.size(), 2u);
  CLSID cls{};
  // Index 1 relies on the camera, added in SetUp, being enumerated before the renderer.
  filters[1]->GetClassID(&cls);
  EXPECT_TRUE(IsEqualCLSID(cls, CLSID_VideoRenderer));
  // The preview pin is taken now; a second preview stream finds none free.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera.get(), nullptr, nullptr), E_FAIL);
  Held<IPin> pin;
  // TRUE asks for unconnected pins only, so the pin now in use is passed over; the same search
  // with FALSE finds it.
  EXPECT_EQ(builder->FindPin(camera.get(), PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, TRUE, 0, pin.Out()), E_FAIL);
  EXPECT_EQ(builder->FindPin(camera.get(), PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, pin.Out()), S_OK);
  EXPECT_EQ(builder->FindPin(camera.get(), PINDIR_OUTPUT, &PIN_CATEGORY_STILL, &MEDIATYPE_Audio, FALSE, 0, pin.Out()),
            E_FAIL);
  // The camera offers no input pin, so even a search without category or type comes back empty.
  EXPECT_EQ(builder->FindPin(camera.get(), PINDIR_INPUT, nullptr, nullptr, FALSE, 0, pin.Out()), E_FAIL);
}

TEST_F(GraphTest, StateChangesReachEveryFilter) {
  Held<dstest::RendererFilter> sink(new dstest::RendererFilter(MEDIASUBTYPE_RGB565));
  ASSERT_EQ(graph->AddFilter(sink.get(), u"Still sink"), S_OK);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_STILL, &MEDIATYPE_Video, camera.get(), nullptr, sink.get()), S_OK);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera.get(), nullptr, nullptr), S_OK);
  Held<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  // Each step names the method to call and the state that must follow. Run appears twice, to enter
  // the running state both from stopped and from paused.
  const struct {
    HRESULT (IMediaControl::*change)();
    FILTER_STATE state;
  } steps[] = {{&IMediaControl::Run, State_Running},
               {&IMediaControl::Pause, State_Paused},
               {&IMediaControl::Run, State_Running},
               {&IMediaControl::Stop, State_Stopped}};
  for (const auto& s : steps) {
    ASSERT_EQ((control.get()->*s.change)(), S_OK);
    // -1 is no FILTER_STATE value, so a GetState that wrote nothing could not pass.
    OAFilterState graphState = -1;
    ASSERT_EQ(control->GetState(0, &graphState), S_OK);
    EXPECT_EQ(graphState, s.state);
    // The list is read from the graph and so includes the renderer that the builder added for the
    // preview stream, to which the test holds no pointer.
    for (IBaseFilter* f : Filters()) {
      FILTER_STATE state;
      ASSERT_EQ(f->GetState(0, &state), S_OK);
      EXPECT_EQ(state, s.state);
    }
  }
  // A filter that cannot run leaves the whole graph stopped.
  ASSERT_EQ(graph->RemoveFilter(camera.get()), S_OK);
  // Created directly instead of through MakeBoundCamera, so it has no capture device behind it and
  // cannot run.
  Held<IBaseFilter> unbound;
  ASSERT_EQ(camtest::Create(CLSID_VideoCapture, IID_IBaseFilter, &unbound), S_OK);
  ASSERT_EQ(graph->AddFilter(unbound.get(), u"Unbound"), S_OK);
  EXPECT_EQ(control->Run(), VFW_E_NO_CAPTURE_HARDWARE);
  FILTER_STATE state;
  // The sink is still in the graph, though removing the camera disconnected it, so it shows
  // whether the failed Run left a filter started.
  sink->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphTest, EventsOfFiltersAreQueued) {
  Held<IMediaEventEx> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, events.OutVoid()), S_OK);
  Held<IMediaEventSink> sink;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventSink, sink.OutVoid()), S_OK);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // With a timeout of 0 an empty queue answers at once with E_ABORT.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  OAEVENT handle = 0;
  ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
  // A wait of 0 ms only polls the handle, which is signaled while events are queued and not
  // otherwise.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(sink->Notify(EC_ERRORABORT, E_FAIL, 0), S_OK);
  ASSERT_EQ(sink->Notify(EC_COMPLETE, S_OK, 7), S_OK);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // Events come out in the order they were notified, so the abort is read first and the completion
  // stays queued.
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(p1, E_FAIL);
  // The completion is already waiting, so a 1 ms timeout is enough. Taking it empties the queue,
  // which the last poll of the handle confirms.
  ASSERT_EQ(events->WaitForCompletion(0 + 1, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(GraphTest, BuilderFindsInterfacesAndControlsStreams) {
  Held<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_STILL, &MEDIATYPE_Video, camera.get(), IID_IAMStreamConfig,
                                   config.OutVoid()),
            S_OK);
  Held<IPin> still;
  CameraPin(camera.get(), u"Still", &still);
  Held<IAMStreamConfig> direct;
  ASSERT_EQ(still->QueryInterface(IID_IAMStreamConfig, direct.OutVoid()), S_OK);
  // Equal pointers show that the builder returned the interface of the still pin itself.
  EXPECT_EQ(config.get(), direct.get());
  Held<IAMCameraControl> control;
  EXPECT_EQ(builder->FindInterface(nullptr, nullptr, camera.get(), IID_IAMCameraControl, control.OutVoid()), S_OK);
  Held<IUnknown> none;
  EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_STILL, nullptr, camera.get(), IID_IMediaControl, none.OutVoid()),
            E_NOINTERFACE);

  // Reference time counts units of 100 ns, so 1000000 is 0.1 s.
  REFERENCE_TIME start = 1000000;
  ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), &start, nullptr, 1, 2), S_OK);
  Held<IPin> capture;
  CameraPin(camera.get(), u"Capture", &capture);
  Held<IAMStreamControl> stream;
  ASSERT_EQ(capture->QueryInterface(IID_IAMStreamControl, stream.OutVoid()), S_OK);
  AM_STREAM_INFO info{};
  ASSERT_EQ(stream->GetInfo(&info), S_OK);
  EXPECT_EQ(info.tStart, start);
  // The stop time was passed as null, so of the two flags only the start one may be set.
  EXPECT_EQ(info.dwFlags & (AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_STOP_DEFINED), AM_STREAM_INFO_START_DEFINED);
  EXPECT_EQ(info.dwStartCookie, 1u);

  // A writer class that is not registered adds nothing.
  constexpr CLSID kUnknownWriter{0x0BADF00D, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  Held<IBaseFilter> writer;
  EXPECT_EQ(builder->SetOutputFileName(&kUnknownWriter, u"\\x.mp4", writer.Out(), nullptr), REGDB_E_CLASSNOTREG);
  // Only the camera is left in the graph, so the failed call added no half-made writer.
  EXPECT_EQ(Filters().size(), 1u);
  EXPECT_EQ(builder->SetFiltergraph(graph.get()), E_UNEXPECTED);
}

}  // namespace
