// The resources of the test program itself: what GetModuleHandleW(NULL)
// and a NULL module find. It has text 4 but no text 9, as a program that
// takes its other texts from a resource module.
#include "platform/resource/resource_script.h"

using namespace pl::res;

PL_MODULE_RESOURCES(Strings{{4, u"Resource tests"}}, Menu(200, {Item(u"Only", 1)}))
