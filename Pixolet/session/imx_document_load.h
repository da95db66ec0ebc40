// The image side of a view or convert document: its ImageView and
// DisplayCanvas, made when missing, and the source the view is pointed at.
#pragma once

#include "Pixolet/imaging/encode_job.h"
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

// ---- Blank pictures ------------------------------------------------------------

// JPEG quality of a blank picture: a flat colour costs no bytes at any
// quality, so the highest keeps the colour closest.
inline constexpr int32_t kImxBlankQuality = 100;

// The band function of a blank picture (an EncodeBandFn; colourWord points
// to a 0x00BBGGRR ColorWord): 24-bit B, G, R rows get the colour's bytes,
// 8-bit grey rows its grey (G x 150 + R x 76 + B x 29) / 255, rows of any
// other format zero bytes. 2 without planes or colour.
int32_t ImxSession_FillColorRows(void* reserved, EncodeBandPlanes* planes, int32_t rowKind, int32_t zero, void* null,
                                 void* colourWord);
// Encodes a width x height JPEG of one colour through an EncodeJob into a
// memory stream and hands the encoded bytes out as a block of the
// document's budget (*bytes, *length; the caller owns the block). 2 for a
// side outside 1 ... 65535 or NULL outs; 4 without memory; encoder
// failures as they come. On failure *bytes is NULL.
ResultCode ImxSession_MakeBlankImage(ImxDocument* document, int32_t width, int32_t height, ColorWord colour,
                                     uint8_t** bytes, int32_t* length);
// Gives the document's view (made with its canvas when missing) a blank
// picture of the colour and resets the view's geometry to the output size.
ResultCode ImxDocument_LoadBlank(ImxEngine* engine, ImxDocument* document, int32_t width, int32_t height,
                                 ColorWord colour);
