// Small services of the camera program around a captured file: the
// home-screen background, the picture viewer, opening with the shell, the
// shutter sound and the about box.
#pragma once

#include "platform/base/types.h"

// The version the about box shows.
inline constexpr WCHAR kProgramVersionText[] = u"1.0.41.9";
// The shutter sound, in the program's folder.
inline constexpr WCHAR kShutterSoundName[] = u"shutter.wav";
// The platform's picture viewer and its folder parameter.
inline constexpr WCHAR kPictureViewerPath[] = u"\\Windows\\pimg.exe";
inline constexpr WCHAR kPictureViewerFolderSwitch[] = u"-directory:";

// Makes the picture the home screen's background: writes "BgImage" under
// HKEY_CURRENT_USER "\ControlPanel\Home" and tells every window that the
// settings changed. FALSE (and nothing written) when the file is missing,
// and FALSE when the value could not be written.
BOOL SetHomeBackground(LPCWSTR path);
// Starts the picture viewer on the photo folder, or the video folder when
// `videos` is set, on the card when that storage is chosen and a card is
// present; the folders are created first. TRUE when the viewer started.
BOOL OpenPictureViewer(BOOL videos);
// Opens the file with the shell's "open" verb. FALSE for a null path or a
// missing file; TRUE otherwise, whatever the shell answers.
BOOL OpenWithShell(LPCWSTR path);
// Plays a sound file of the program's folder without waiting for it.
// Nothing for a null name or when the full path would not fit MAX_PATH.
void PlayWaveFile(LPCWSTR name);
// Shows the about box: text 8 formatted with the version, caption 163.
// Nothing without a resource module.
void ShowAbout(HINSTANCE resources, HWND owner);
