// The PimStore module's class table: the Pocket Outlook application object.
#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/pim/pim_objects.h"

CFactoryTemplate g_Templates[] = {
    {u"Pocket Outlook Application", &CLSID_Application, pim::CPimApp::CreateInstance, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
