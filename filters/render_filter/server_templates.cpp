// The classes this server makes: the still sink only.
#include "filters/render_filter/sink_object.h"
#include "filters/render_filter/still_sink.h"

CFactoryTemplate g_Templates[] = {
    {u"Dump", &CLSID_StillSink, CStillSink::CreateInstance, nullptr},
};
int g_cTemplates = static_cast<int>(sizeof(g_Templates) / sizeof(g_Templates[0]));
