// The graph module's class table: the filter graph manager, the capture
// graph builder (under both of its class identifiers) and the video
// renderer.
#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/dshow/graph/capture_builder.h"
#include "platform/dshow/graph/filter_graph.h"
#include "platform/dshow/graph/video_renderer.h"

CFactoryTemplate g_Templates[] = {
    {u"Filter Graph", &CLSID_FilterGraph, dsg::CFilterGraph::CreateInstance, nullptr},
    {u"Capture Graph Builder", &CLSID_CaptureGraphBuilder, dsg::CCaptureBuilder::CreateInstance, nullptr},
    {u"Capture Graph Builder 2", &CLSID_CaptureGraphBuilder2, dsg::CCaptureBuilder::CreateInstance, nullptr},
    {u"Video Renderer", &CLSID_VideoRenderer, dsg::CVideoRenderer::CreateInstance, dsg::CVideoRenderer::ModuleInit},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
