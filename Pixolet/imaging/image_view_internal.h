// Helpers shared by the files of the ImageView (not part of its interface).
#pragma once

#include "Pixolet/imaging/image_view.h"

namespace pl {

// Frees an overlay's palette and pixels (the record stays, zeroed parts).
void View_FreeOverlayParts(ImageView* view, ViewOverlay* overlay);
// Frees the view's overlay record with its parts.
void View_FreeOverlay(ImageView* view);
void View_FreePath(ImageView* view);
// Frees the held bytes; a memory stream of the view over them is closed
// first (and a deferred image reading it released).
void View_FreeBytes(ImageView* view);
// Replaces the path copy by a copy of path (4 when it cannot be had; the
// old copy then stays).
ResultCode View_CopyPath(ImageView* view, const WCHAR* path);
// The FileType of the stream's bytes from offset 0; the position is
// restored. 0 when the probe fails.
FileType View_ProbeType(Stream* stream);

}  // namespace pl
