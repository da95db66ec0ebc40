// Which backend shows this process's screen, and the hand-over of the
// display window between the processes of a device: the process that holds
// the device's display lock shows the window; another that wants it takes
// over once the holder has gone.
//
// Internal to the platform library.
#pragma once

#include "platform/base/types.h"

namespace pl {

// Called once, when this process first maps the screen (of the given size;
// the screen itself is not to be touched from here).
void Display_ScreenOpened(LONG width, LONG height);
// Called after this process changed the screen.
void Display_ScreenChanged();

UINT Display_Backend();
bool Display_SetBackend(UINT backend);
bool Display_IsShown();

}  // namespace pl
