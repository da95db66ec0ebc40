// The camera's live preview: each frame of the camera is taken into the
// preview buffer as 24-bit B, G, R (converted and digitally zoomed), given
// the mode's treatment and delivered through the OutputDesc callbacks.
#pragma once

#include <cstdint>

#include "Pixolet/session/imx_camera.h"

// Slot 46: one preview frame of preview width x preview height pixels in
// the input format, rows first to last, ((bits x width + 31) / 32) x 4
// bytes apart. 2 without session data, pixels, state, preview buffer or
// mode record; 4 when working memory fails; a conversion's failure; else
// the delivery's result.
ResultCode ImxCameraFrameProcess(ImxSession* session, const uint8_t* pixels);
