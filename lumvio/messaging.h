// Sending a captured file through the platform's messaging: as an e-mail
// attachment, or as an MMS through the account and message class of the
// MMS user agent, whose settings lie under HKEY_LOCAL_MACHINE
// "\SOFTWARE\MorVane\MorVane MMS UA\Config\UI".
#pragma once

#include "platform/base/types.h"

inline constexpr WCHAR kMmsUiKey[] = u"\\SOFTWARE\\MorVane\\MorVane MMS UA\\Config\\UI";
inline constexpr WCHAR kEmailAccount[] = u"ActiveSync";
// Characters of the account and class buffers, terminator included.
inline constexpr int kMmsNameChars = MAX_PATH;

// Starts the e-mail compose form with the file attached. TRUE when the
// form was started; FALSE for a NULL path.
BOOL ComposeEmail(LPCWSTR path);
// Starts the MMS compose form with the file attached. FALSE for a NULL
// path, a missing file, or without the MMS user agent's key; TRUE when the
// form was started.
BOOL ComposeMms(LPCWSTR path);
// What the MMS command does with the current file: a missing file (text
// 2, a warning), a size that cannot be read (text 39, an error) or, in a
// video capture mode (`videoMode` set), a clip larger than `sizeLimit`
// bytes (text 62, information) is reported with caption 38; otherwise the
// MMS compose form is started, and its failure is reported (text 72, an
// error). TRUE when the form was started. A photo is offered whatever its
// size.
BOOL SendFileByMms(HINSTANCE resources, HWND owner, LPCWSTR path, BOOL videoMode, DWORD sizeLimit);
// Read the user agent's "MMSAccountName" and "MMSClassName" into `out`
// (kMmsNameChars WCHARs). FALSE when the key cannot be opened; TRUE
// otherwise, with `out` changed only when the value could be read as a
// text that fits.
BOOL GetMmsAccountName(LPWSTR out);
BOOL GetMmsClassName(LPWSTR out);
