// The convert session (component 0x90840302): decodes a picture, scales it
// to a requested output size by one of four rules and encodes the result
// into a file or a stream through an EncodeJob, carrying the source's EXIF
// over with a new thumbnail. While it works it also renders a preview of
// the result into the document's display canvas. The shared slots, the
// apply and the hand-over are imx_session.h's; this module is the convert
// variant: its settings, its hooks and the conversion itself.
#pragma once

#include "Pixolet/codec/file_type.h"
#include "Pixolet/imaging/fixed.h"
#include "Pixolet/session/session.h"

// Reserve every live convert session adds to the budget.
inline constexpr int32_t kImxConvertReserveBytes = 51200;
// Largest box side SetOutputSize accepts.
inline constexpr int32_t kImxConvertMaxBoxSide = 10000;
// Timing of an asynchronous conversion: ms between ticks, rows a tick.
inline constexpr int32_t kImxConvertTickMs = 50;
inline constexpr int32_t kImxConvertRowsPerTick = 96;
// Rows reserved for the encode job's band reader.
inline constexpr int32_t kImxConvertReserved = 16;

// Scale modes.
enum : int32_t {
  kConvertFit = 1,      // inside the box, aspect kept
  kConvertCover = 2,    // covering the box, aspect kept
  kConvertStretch = 3,  // exactly the box
  kConvertCrop = 4,     // exactly the box, the source cropped to its aspect
};
// Kinds: the encode job's band reading (kind 2 bilinear, kind 1 nearest).
enum : int32_t {
  kConvertKindNearest = 1,
  kConvertKindBilinear = 2,
};

// The variant record of the session data (slot 9 copies it out).
struct ImxConvertSettings {
  int32_t imageWidth;  // the decoded source's size
  int32_t imageHeight;
  int32_t scaleMode;
  int32_t kind;
  int32_t boxWidth;
  int32_t boxHeight;
};

// The creator registered for kComponentConvertSession.
ResultCode ImxConvertSession_Create(ComponentManager* manager, ComponentObject** out);

// Slot 2: 0x90840302.
ResultCode ImxConvertGetId(ImxSession* session, uint32_t* id);
// Slot 9: the six settings words into *out (an ImxConvertSettings).
ResultCode ImxConvertGetInfo(ImxSession* session, void* out);
// Slot 27: loads the document's picture with updates held, installs a
// low-memory handler that does nothing, adds the reserve, makes the
// settings and sets the session data's hooks.
ResultCode ImxConvertInit(ImxSession* session);
// Slot 40: mode 1-4, kind 1 or 2, size {width, height} both above 0; mode
// 1 needs one side, modes 2-4 both sides at most 10000. 2 otherwise;
// 0x42002 while an apply runs.
ResultCode ImxConvertSetOutputSize(ImxSession* session, int32_t mode, int32_t kind, const int32_t* size);

// The output size of a *width x *height source for a box and a mode (into
// *width and *height), the scaled size before a crop, the Q15 source
// rectangle that is kept (the whole source unless mode 4 crops it) and the
// Q15 scale. 2 for NULL pointers, a source or box side below 1 or an
// unknown mode.
ResultCode ImxConvert_ComputeSize(int32_t* width, int32_t* height, int32_t* scaledWidth, int32_t* scaledHeight,
                                  Rect* source, int32_t boxWidth, int32_t boxHeight, int32_t mode, Q15* scale);
// The conversion; asynchronous runs on the encode job's timer and ends
// through ImxConvert_OnDecodeEvent.
ResultCode ImxConvert_Process(ImxSession* session, int32_t asynchronous);
ResultCode ImxConvert_ProcessSync(ImxSession* session, intptr_t argument);
ResultCode ImxConvert_ProcessAsync(ImxSession* session, intptr_t argument);
// The preview of the result in the canvas's back buffer (and the EXIF
// thumbnail made from it); nothing without a back buffer.
ResultCode ImxConvert_PreparePreview(ImxSessionData* data);
// The decode-event hook: ends (with commit for event 0) and destroys the
// apply job; a failure clears the zoom cache and decodes the view again.
// 1 when the commit failed, else 0; event 8 (paused) does nothing.
ResultCode ImxConvert_OnDecodeDone(intptr_t event, intptr_t argument, ImxSession* session);
// The completion function of an asynchronous run (user: the session).
void ImxConvert_OnDecodeEvent(ResultCode event, int32_t zero, void* session);
// The geometry hook: the view's size into the settings.
ResultCode ImxConvert_NotifySize(ImxSession* session, ImxOutputWords* words, int32_t changed, ImxDocument* document);
// Clears the low-memory handler, takes the reserve off and frees the
// settings.
void ImxConvert_ReleaseVariant(ImxSessionData* data);
// The output's FileType: the output path's extension, else the output
// stream's file type, else JPEG. 2 for NULL arguments.
ResultCode ImxSession_GetOutputType(const ImxSessionData* data, FileType* type);
