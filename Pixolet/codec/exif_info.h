// ExifInfo: the library's in-memory EXIF record, read from and written to
// APP1 "Exif" segments (exif_reader.h, exif_writer.h).
//
// The record is zero-initialised by whoever creates it. Texts are owned,
// zero-terminated byte strings from Plat_Alloc (no arena); the record is an
// in-memory structure whose byte size binds nothing, since segments are
// read and written field by field.
#pragma once

#include <cstdint>

// An unsigned rational: numerator over denominator (0/0 is a zero value).
struct ExifRatio {
  uint32_t numerator;
  uint32_t denominator;
};

// A signed rational.
struct ExifSignedRatio {
  int32_t numerator;
  int32_t denominator;
};

// Length of the three date texts: "YYYY:MM:DD HH:MM:SS" and a zero byte.
inline constexpr int32_t kExifDateBytes = 20;
// ExifVersion, ComponentsConfiguration and FlashpixVersion: four bytes in
// file order.
inline constexpr int32_t kExifVersionBytes = 4;

// What the reader met, filled only by Exif_ParseTiff; the writer never
// reads it. A length word holds the tag's value size in bytes (UserComment
// with its 8-byte character code, 20 for the dates); a "has" word is 1 when
// the tag was met.
struct ExifParseWords {
  uint16_t makeLength;
  uint16_t modelLength;
  uint16_t dateTimeOriginalLength;
  uint16_t dateTimeDigitizedLength;
  uint16_t hasExifVersion;
  uint16_t hasXResolution;
  uint16_t hasYResolution;
  uint16_t hasResolutionUnit;
  uint16_t userCommentLength;
  uint16_t isoSpeedRatingsCount;
  uint16_t hasFlash;
  uint16_t hasLightSource;
  uint16_t hasExposureProgram;
  uint16_t hasColorSpace;
  uint16_t hasShutterSpeedValue;
  uint16_t hasFNumber;
  uint16_t hasApertureValue;
  uint16_t hasCompressedBitsPerPixel;
  uint16_t hasExposureTime;
  uint16_t hasFocalLength;
  uint16_t hasBrightnessValue;
  uint16_t hasExposureBiasValue;
  uint16_t hasMaxApertureValue;
  uint16_t hasSubjectDistance;
  uint16_t hasMeteringMode;
  uint16_t hasExposureIndex;
  uint16_t dateTimeLength;
  uint16_t softwareLength;
  uint16_t hasOrientation;
  uint16_t imageDescriptionLength;
  uint16_t hasYCbCrPositioning;
  uint16_t copyrightLength;
  uint16_t hasComponentsConfiguration;
  uint16_t hasFlashpixVersion;
  uint16_t hasPixelXDimension;
  uint16_t hasPixelYDimension;
  uint16_t makerNoteLength;
};

// Fields in the record's order; the EXIF tag (and its directory) follows
// each field that has one.
struct ExifInfo {
  int32_t valid;  // 1 in every record the reader creates; Exif_Free releases only those
  char* make;     // 271 IFD0
  char* model;    // 272 IFD0
  char dateTimeOriginal[kExifDateBytes];   // 36867 EXIF
  char dateTimeDigitized[kExifDateBytes];  // 36868 EXIF
  uint8_t exifVersion[kExifVersionBytes];  // 36864 EXIF, e.g. "0220"
  ExifRatio xResolution;                // 282 IFD0
  ExifRatio yResolution;                // 283 IFD0
  uint32_t resolutionUnit;                 // 296 IFD0
  char* userComment;                       // 37510 EXIF: the bytes after the 8-byte character code
  char* extraText[3];                      // neither read nor written; copied and released with the record
  uint16_t flash;                          // 37385 EXIF
  uint16_t* isoSpeedRatings;               // 34855 EXIF: parsed.isoSpeedRatingsCount values
  uint16_t lightSource;                    // 37384 EXIF
  uint16_t exposureProgram;                // 34850 EXIF, read only
  uint16_t colorSpace;                     // 40961 EXIF
  ExifSignedRatio shutterSpeedValue;         // 37377 EXIF
  ExifRatio fNumber;                    // 33437 EXIF
  ExifRatio apertureValue;              // 37378 EXIF
  ExifRatio compressedBitsPerPixel;     // 37122 EXIF
  ExifRatio exposureTime;               // 33434 EXIF
  ExifRatio focalLength;                // 37386 EXIF
  ExifSignedRatio brightnessValue;           // 37379 EXIF
  ExifSignedRatio exposureBiasValue;         // 37380 EXIF
  ExifRatio maxApertureValue;           // 37381 EXIF
  ExifRatio subjectDistance;            // 37382 EXIF
  uint32_t meteringMode;                   // 37383 EXIF
  ExifRatio exposureIndex;              // 41493 EXIF, read only
  char dateTime[kExifDateBytes];           // 306 IFD0, read only
  char* software;                          // 305 IFD0, read only
  uint16_t orientation;                    // 274 IFD0
  char* imageDescription;                  // 270 IFD0
  uint16_t yCbCrPositioning;               // 531 IFD0
  char* copyright;                         // 33432 IFD0
  uint8_t componentsConfiguration[kExifVersionBytes];  // 37121 EXIF; written unless all zero
  uint8_t flashpixVersion[kExifVersionBytes];          // 40960 EXIF
  uint16_t pixelXDimension;                            // 40962 EXIF
  uint16_t pixelYDimension;                            // 40963 EXIF
  char* makerNote;                                     // 37500 EXIF: the tag's bytes, zero-terminated
  ExifParseWords parsed;
};
