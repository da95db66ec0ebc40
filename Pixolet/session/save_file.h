// The parts of Pixolet_SaveFile: the output callbacks it hands the camera
// session, the photo's EXIF record, and the zoom in thousandths.
#pragma once

#include <cstdint>

#include "Pixolet/session/session.h"

// The user record of the SaveFile output callbacks: their destination and
// its length in bytes follow nine words they do not read.
struct SaveFileUser {
  int32_t reserved[9];
  uint8_t* destination;
  int32_t length;
};

// Prepare: fills the buffer with 0xFF for the user's length; 0.
int32_t SaveFile_FillBuffer(uint8_t* buffer, const int32_t* size, PixelFormat format, int32_t stride, const Rect* rect,
                            void* user);
// Present: copies the user's length of bytes into its destination; 0.
int32_t SaveFile_CopyOut(uint8_t* buffer, const Rect* rect, void* user);
// Acquire: the user's length := *bytes and *buffer a new Plat_Alloc block
// of that size; 4 when it cannot be had (or the size is negative); 0.
int32_t SaveFile_AllocBuffer(uint8_t** buffer, int32_t* bytes, int32_t* value, const Rect* rect, void* user);
// Release: frees the buffer with Plat_Free; 0.
int32_t SaveFile_FreeBuffer(uint8_t* buffer, void* user, int32_t value);

// Where the photo's EXIF texts are, under HKEY_LOCAL_MACHINE.
inline constexpr WCHAR kSaveFileSettingsKey[] = u"\\SoftWare\\Morvane\\Camera";
inline constexpr WCHAR kSaveFileMakeValue[] = u"exif info make";
inline constexpr WCHAR kSaveFileModelValue[] = u"exif info model";
inline constexpr WCHAR kSaveFileVersionValue[] = u"exif info version";
inline constexpr char kSaveFileDefaultMake[] = " ";
inline constexpr char kSaveFileDefaultModel[] = "MorVane Application";
inline constexpr char kSaveFileDefaultVersion[] = "0210";
// Make and Model are kept in blocks of this size: at most 129 characters.
inline constexpr int32_t kSaveFileTextBytes = 130;

// The photo's EXIF: a zeroed record with valid 1, Make and Model from the
// registry (or the defaults), both dates from the local time, ExifVersion
// and the pixel dimensions. *ownedMake and *ownedModel are the texts made
// here (NULL for a default), freed by SaveFile_FreeExifTexts.
void SaveFile_BuildExif(ExifInfo* info, int32_t width, int32_t height, char** ownedMake, char** ownedModel);
void SaveFile_FreeExifTexts(char* ownedMake, char* ownedModel);
// The local time as "YYYY:MM:DD HH:MM:SS".
void SaveFile_FormatDate(const SYSTEMTIME& time, char (&text)[kExifDateBytes]);

// zoom x 1000, multiplied in single precision and truncated toward zero.
// 2 (nothing stored) for NaN or a product outside the 32-bit range.
ResultCode SaveFile_ZoomToThousandths(float zoom, int32_t* thousandths);
