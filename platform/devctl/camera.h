// Device control: the camera. Only tests, tools and the display backend
// call these; the system's own code never does. Every setting is
// device-wide: all processes of the device see it at once, and it lasts
// until it is changed, also after the process that made it has ended.
//
// The camera shows a moving synthetic scene unless a picture file is set.
// Its frames follow the device clock: frame n is what the camera sees from
// device time n x 1000 / DEVCTL_CAMERA_FPS ms on, so a stopped clock holds
// the scene still.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

#define DEVCTL_CAMERA_FPS 15u

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif

// Plugs the camera in or takes it out. A device without a camera has no
// camera device for the device manager to find, and a capture filter
// cannot be bound to it.
void DevCtl_SetCameraPresent(BOOL present);
BOOL DevCtl_IsCameraPresent();

// The camera sees the JPEG file at the host path `hostPath`, scaled to each
// frame; NULL (or an empty path) goes back to the synthetic scene. FALSE
// with ERROR_FILE_NOT_FOUND when the file does not exist, or
// ERROR_BAD_FORMAT when it is not a JPEG picture the camera can decode.
BOOL DevCtl_SetCameraPicture(const char* hostPath);

// A still frame triggered on the still pin arrives `delayMs` device
// milliseconds after the trigger (0: with the next frame).
void DevCtl_SetStillDelay(DWORD delayMs);
// While withheld, a triggered still frame never arrives.
void DevCtl_WithholdStill(BOOL withhold);

// The frame number the camera shows at the device's current time.
DWORD DevCtl_CameraFrameNumber();

// What the camera shows for `frame` at `width` x `height` with the zoom
// (1-4) and colour effect (0-4) of its controls, as RGB565 words, rows top
// first, no padding. FALSE for sizes that are not positive, a `count`
// below width x height, or controls out of range.
BOOL DevCtl_RenderCameraFrame(DWORD frame, LONG width, LONG height, LONG zoom, LONG effect, WORD* pixels,
                              size_t count);
