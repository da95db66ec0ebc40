// The device's API as the system calls it: types, wide strings, kernel
// objects, files, registry and modules.
#pragma once

#include "platform/base/types.h"
#include "platform/base/wstr.h"
#include "platform/controls/controls.h"
#include "platform/com/com.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/media.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/messaging/messaging.h"
#include "platform/modules/modules.h"
#include "platform/obex/obex.h"
#include "platform/pim/pim.h"
#include "platform/registry/registry.h"
#include "platform/resource/resource.h"
#include "platform/shell/shell.h"
#include "platform/window/window.h"
