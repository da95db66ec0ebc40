// The camera filter module's class table: the video capture filter.
#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/dshow/camera/capture_filter.h"

CFactoryTemplate g_Templates[] = {
    {u"Video Capture", &CLSID_VideoCapture, cam::CCaptureFilter::CreateInstance, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
