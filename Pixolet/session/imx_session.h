// The slots all session kinds share, opening and releasing, applying an
// output and handing a document over to a session of another kind.
//
// The not-busy rule: a slot that changes the document answers 0x42002
// while an apply runs. Slots that need the document's image view or
// display canvas answer 2 when it has none (a camera document never has).
#pragma once

#include "Pixolet/session/session.h"

// The version every session reports: 1.5 build 0, built "Aug  3 2006".
inline constexpr uint32_t kImxVersionMajor = 1;
inline constexpr uint32_t kImxVersionMinor = 5;
inline constexpr uint32_t kImxVersionBuild = 0;
inline constexpr WCHAR kImxVersionText[] = u"Aug  3 2006";
// Smallest output side of slot 6.
inline constexpr int32_t kImxMinOutputSide = 32;
// Target ids an apply or a hand-over may name besides 0 (none).
inline constexpr uint32_t kImxFirstTargetId = 0x90840300u;
inline constexpr uint32_t kImxLastTargetId = 0x9084030du;

// Slot 28 load types and the record of a stream load.
enum : int32_t {
  kImxLoadPath = 1,
  kImxLoadStream = 2,
};
struct ImxStreamLoad {
  Stream* stream;
  intptr_t spare;
};

// Fills the slots that every kind shares (28 with ImxSessionLoad); the kind
// fills 2, 5, 8, 9, 19-21, 23, 27, 29, 38 and 40 after it and replaces 28
// where it loads differently. Empty and unsupported slots answer 3.
void ImxSession_FillSharedTable(ImxSessionTable* table);
// Slot fillers: 3 (not supported) and 0.
ResultCode ImxSlot_NotSupported(ImxSession* session);
ResultCode ImxSlot_Zero(ImxSession* session);

// A session object of `bytes` from the engine's budget, zero-filled, with
// its id and manager; the kind fills the table that follows the head. 2
// without a manager, engine or budget; 4 without memory.
ResultCode ImxSession_Allocate(ComponentManager* manager, uint32_t componentId, int32_t bytes, ImxSession** out);

ResultCode ImxSessionOpen(ImxSession* session, const ImxOpenRecord* record);
ResultCode ImxSessionRelease(ImxSession* session);
ResultCode ImxSessionGetVersion(ImxSession* session, uint32_t* major, uint32_t* minor, uint32_t* build, WCHAR* text,
                                uint32_t textChars);
ResultCode ImxSessionSetOutput(ImxSession* session, const OutputDesc* desc);
ResultCode ImxSessionRedraw(ImxSession* session, intptr_t argument);
ResultCode ImxSessionSetCallbacks(ImxSession* session, const ImxCallbackRecord* record);
ResultCode ImxSessionSetOptions(ImxSession* session, const int32_t* words);
ResultCode ImxSessionIsCanvasReady(ImxSession* session, int32_t* flag);
ResultCode ImxSessionLocatePoint(ImxSession* session, const POINT* point, int32_t useImageSize);
ResultCode ImxSessionSetCanvasMode(ImxSession* session, intptr_t mode);
ResultCode ImxSessionSetBackground(ImxSession* session, const uint32_t* words);
ResultCode ImxSessionGetImageInfo(ImxSession* session, ImxImageInfo* out);
// Slot 28: type 1 loads the file at argument (a path; NULL drops the view's
// picture and stream), type 2 the stream of an ImxStreamLoad record (2
// without a canvas); other types 3. After a load the view is turned to its
// former rotation again and the geometry and redraw hooks run; updates are
// held throughout.
ResultCode ImxSessionLoad(ImxSession* session, int32_t type, void* argument);
// Slots 31-33 act on the encode job of a running asynchronous apply; 0x42002
// when none runs. Slot 32's out word is not written.
ResultCode ImxSessionPause(ImxSession* session);
ResultCode ImxSessionCancel(ImxSession* session, int32_t* out);
ResultCode ImxSessionResume(ImxSession* session);
ResultCode ImxSessionSetDocParams(ImxSession* session, const int32_t* words);
ResultCode ImxSessionDropDecoders(ImxSession* session);
ResultCode ImxSessionSetWord34(ImxSession* session, intptr_t word);
// Slot 37: the EXIF of the view's source, read from its stream (whose
// position is kept) or, when the view holds no stream, from its file. *out
// is released with Exif_Free; the reader's answers (-1: no EXIF).
ResultCode ImxSessionGetExif(ImxSession* session, ExifInfo** out);
ResultCode ImxSessionSetExif(ImxSession* session, const ExifInfo* record, int32_t flag, int32_t width,
                             int32_t height);

// Slot 14: a synchronous apply through the kind's hook, then the hand-over
// to targetId; *out is the session that survives (empty when none does).
ResultCode ImxSessionApply(ImxSession* session, int32_t targetType, void* target, const int32_t* options,
                           uint32_t targetId, StatusCallback status, void* statusUser, ImxSession** out);
// Slot 30: an apply that the kind's hook runs on; 0 with the data busy when
// it started.
ResultCode ImxSessionApplyAsync(ImxSession* session, int32_t targetType, void* target, const int32_t* options,
                                uint32_t targetId, ImxCompletionFn completion, void* completionUser);
// Slot 15: hands the document over to a new session of targetId.
ResultCode ImxSessionConvertTo(ImxSession* session, uint32_t targetId, ImxSession** out);
// The hand-over: target id 0 (or a NULL out) releases the session; another
// id creates that kind, joins it to the data and releases the old session.
// *released tells whether the old session is gone.
ResultCode ImxSession_MakeTarget(ImxSession* session, uint32_t targetId, ImxSession** out, int32_t* released);

// Holds updates of the document's view and canvas for a change in several
// steps: *previous receives the view's hold word (0 without a view). 2 for
// a NULL session or out.
ResultCode ImxSession_BeginUpdate(ImxSession* session, int32_t* previous);
// Gives view and canvas back the hold word BeginUpdate noted.
ResultCode ImxSession_EndUpdate(ImxSession* session, int32_t previous);
