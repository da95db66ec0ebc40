// The OBEX module's class table: the OBEX object and the header collection.
#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/obex/obex_objects.h"

CFactoryTemplate g_Templates[] = {
    {u"OBEX", &CLSID_Obex, obx::CObex::CreateInstance, nullptr},
    {u"OBEX Header Collection", &CLSID_HeaderCollection, obx::CHeaderCollection::CreateInstance, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
