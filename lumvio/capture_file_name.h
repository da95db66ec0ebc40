// Names of new photo and video files: folder, prefix, a five-digit counter
// kept in the registry, and the kind's extension, made unique with a "(n)"
// suffix.
#pragma once

#include "platform/base/types.h"

// Makes the full path of the next capture file of `kind` (kFileKind*) into
// `path`, which holds `limit` WCHARs; `path` is written only on success.
// The folder is the fixed "photo video path" when "use photo video path"
// is set, else the device's or the card's pictures or videos folder (the
// card's when the "photo storage" / "video storage" value is 1 and a card
// is found), created when missing. With "use photo video file name" set
// the fixed name "photo video file name" is used as it stands (no counter,
// no extension; the file is overwritten). FALSE for NULL arguments, an
// unknown kind, a prefix or fixed name with characters no file name may
// hold, a missing fixed folder or name, a folder that cannot be created,
// or a path of `limit` characters or more.
BOOL MakeCaptureFileName(LPCWSTR prefix, int kind, LPWSTR path, int limit);
