// ImxDocument: what the sessions of one manager work on - the output
// settings with their callback thunks, a block pool and, for view and
// convert sessions, the image view and display canvas.
#pragma once

#include "Pixolet/session/session.h"

// The top byte every background colour carries.
inline constexpr uint32_t kImxBackgroundOpaque = 0xFF000000u;
// Memory limit of a document's block pool, in bytes.
inline constexpr uint32_t kImxDocumentPoolLimit = 0x10000;

// A zero-filled document from the engine's budget with the engine's
// settings and decoder cache, canvas mode 1, background words 2 and 3 at 1
// and a block pool that knows the manager; the view and convert kinds get
// their view and canvas from ImxDocument_Load (imx_document_load.h). Other
// ids: 3. On failure nothing is left and *out is NULL.
ResultCode ImxDocument_Create(ComponentManager* manager, ImxEngine* engine, uint32_t componentId, ImxDocument** out);
// Destroys the canvas and view, frees the output and callback copies, the
// block pool and the record;
// NULL does nothing.
void ImxDocument_Free(ImxDocument* document);
// Binds the four output thunks to the document's OutputDesc copy.
void ImxDocument_BindOutputThunks(ImxDocument* document);
// Binds the two notification thunks to the callback record copy.
void ImxDocument_BindNotifyThunks(ImxDocument* document);
