// Numbers of the program's resources (texts, dialogs, menus, icons) and of
// the commands and controls that its menus and dialogs carry. The program
// takes every user-visible text, dialog, menu and icon by these numbers
// from its resource module.
#pragma once

#include "platform/base/types.h"

// Texts.
enum : UINT {
  kTextFileMissing = 2,
  kTextTitle = 4,  // also the program module's first window title
  kTextBusy = 5,
  kTextZoomLabel = 6,
  kTextSizeLabel = 7,
  kTextAboutFormat = 8,  // one %s: the version
  kTextPhoto = 9,        // also the probe of the resource module
  kTextVideo = 10,
  kTextPhotoPrefixLabel = 12,
  kTextQuality100 = 13,
  kTextQuality90 = 14,
  kTextQuality80 = 15,
  kTextQuality70 = 16,
  kTextStorageDevice = 17,
  kTextStorageCard = 18,
  kTextVideoPrefixLabel = 19,
  kTextFormat3gp = 20,
  kTextFormatMp4 = 21,
  kTextMmsVideo = 22,
  kTextSoundOn = 23,
  kTextSoundOff = 24,
  kTextCaptionDelete = 25,
  kTextBackgroundFailed = 28,
  kTextCaptionPhoto = 29,
  kTextCaptionVideo = 30,
  kTextCaptionMmsVideo = 31,
  kTextClipMissing = 32,
  kTextNoStorage = 33,
  kTextPrefixInvalid = 34,
  kTextCaptionMms = 38,
  kTextSizeUnknown = 39,
  kTextBackgroundSet = 41,
  kTextContactFailed = 42,
  kTextMailFailed = 45,
  kTextTypePhoto = 46,
  kTextTypeMp4 = 47,
  kTextType3gp = 48,
  kTextResolutionFormat = 49,  // two %d: width, height
  kTextRenameHint = 50,
  kTextKb = 51,
  kTextNameInvalid = 53,
  kTextCaptionStart = 54,
  kTextRenameFailed = 55,
  kTextReplaceFile = 56,
  kTextCaptureFailed = 58,
  kTextDeleteQuestion = 60,  // one %s: the file's name
  kTextDeleteFailed = 61,
  kTextClipTooLarge = 62,
  kTextCaptionProperties = 63,
  kTextCaptionSettings = 64,
  kTextPrefixEmpty = 65,
  kTextNameEmpty = 66,
  kTextSendMarked = 68,
  kTextSendDone = 69,
  kTextSendFailed = 70,
  kTextSendSearching = 71,
  kTextMmsFailed = 72,
  kTextStartFailed = 74,
  kTextNoMemory = 75,
  kTextCaptionAbout = 163,
};

// Dialog templates.
enum : UINT {
  kDialogSettings = 130,
  kDialogProperties = 147,
  kDialogBluetooth = 179,
};

// Menus of the soft-key bar.
enum : UINT {
  kMenuPhotoPreview = 129,
  kMenuDialog = 131,
  kMenuPhotoReview = 137,
  kMenuVideoPreview = 143,
  kMenuVideoReview = 144,
  kMenuRecording = 145,
  kMenuBusy = 146,
  kMenuBluetooth = 180,
  kMenuPhotoHandOff = 181,
  kMenuVideoHandOff = 182,
};

// Icons.
enum : UINT {
  kIconSoundOff = 168,
  kIconSoundOn = 169,
  kIconPhotosLeft = 170,
  kIconStorageCard = 171,
  kIconMmsClipTime = 172,
  kIconEffect = 173,
  kIconStorageDevice = 174,
  kIconVideoMode = 175,
  kIconRecording = 176,
  kIconVideoTime = 177,
  kIconSearching = 193,
  kIconDevice = 194,
  kIconFile = 195,
};

// Commands.
enum : UINT {
  kCmdConfirm = 32775,
  kCmdCancel = 32776,
  kCmdCapture = 32777,
  kCmdSettings = 32778,
  kCmdExit = 32780,
  kCmdModePhoto = 32781,
  kCmdModeVideo = 32782,
  kCmdModeMmsVideo = 32783,
  kCmdPhoto1280 = 32784,
  kCmdPhoto640 = 32785,
  kCmdPhoto320 = 32786,
  kCmdPhoto160 = 32787,
  kCmdEffect1 = 32788,
  kCmdEffect2 = 32789,
  kCmdEffect3 = 32790,
  kCmdEffect4 = 32791,
  kCmdDelete = 32793,
  kCmdSendMms = 32794,
  kCmdSendMail = 32795,
  kCmdSendBluetooth = 32796,
  kCmdSetBackground = 32798,
  kCmdAssignContact = 32799,
  kCmdProperties = 32800,
  kCmdPictureViewer = 32801,
  kCmdVideo176 = 32804,
  kCmdVideo128 = 32805,
  kCmdPlayClip = 32806,
  kCmdRecord = 32807,
  kCmdStopRecord = 32809,
  kCmdBackToVideo = 32810,
  kCmdBackToPhoto = 32811,
  kCmdEffectNone = 32812,
  kCmdAbout = 32814,
  kCmdSendMark = 32817,
  kCmdSendCancel = 32819,
};

// Controls of the dialogs.
enum : WORD {
  kCtlSoundLabel = 1009,
  kCtlModeList = 1015,
  kCtlPrefixLabel = 1018,
  kCtlQualityList = 1019,  // the format list in the video modes
  kCtlSoundFrame = 1020,
  kCtlStorageList = 1022,
  kCtlSoundList = 1023,
  kCtlPrefixEdit = 1024,
  kCtlNameEdit = 1025,
  kCtlType = 1027,
  kCtlResolution = 1028,
  kCtlSize = 1029,
  kCtlDate = 1030,
  kCtlRenameHint = 1031,
  kCtlFileList = 1038,
  kCtlDeviceList = 1043,
};
