// A resource module whose about text is a format the program did not
// write: ABOUT_TEXTS 1 holds a safe format with an escaped percent sign,
// 2 one that asks for a number before the version.
#include "lumvio/resource_ids.h"
#include "platform/resource/resource_script.h"

using namespace pl::res;

#if ABOUT_TEXTS == 1
PL_MODULE_RESOURCES(Strings{{kTextAboutFormat, u"Version %s, 100%%"}, {kTextCaptionAbout, u"Info"}})
#else
PL_MODULE_RESOURCES(Strings{{kTextAboutFormat, u"Build %d, version %s"}, {kTextCaptionAbout, u"Info"}})
#endif
