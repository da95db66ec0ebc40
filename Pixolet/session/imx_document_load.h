// The image side of a view or convert document: its ImageView and
// DisplayCanvas, made when missing, and the source the view is pointed at.
#pragma once

#include "Pixolet/session/session.h"

// Makes the document's view (with the document's budget and pool, its
// progress bound to the engine's relay) and canvas when missing. With
// `load`: a stream source is attached, a path source must name an existing
// file (0x1001) and is given to the view, and the view's geometry is reset
// to the output's size; a NULL source is 2. Without `load` only the view
// and canvas are made.
ResultCode ImxDocument_Load(ImxEngine* engine, const WCHAR* path, Stream* stream, ImxDocument* document,
                            int32_t streamSource, int32_t load);
// Destroys the document's canvas (its frame goes back to the owner) and
// view; both become NULL.
void ImxDocument_DropImageSide(ImxDocument* document);
