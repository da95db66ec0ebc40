// The component framework of Pixolet: result codes, the component model
// (ComponentManager, ComponentObject and the records plug-ins share, in
// plugin_abi.h), component types and ids, manager property ids, and the
// Stream through which all file and memory I/O goes.
//
// Functions are Module_Verb(record, ...) and answer a ResultCode; records
// are zeroed at creation and every create has its destroy.
#pragma once

#include <cstdint>

#include "Pixolet/framework/plugin_abi.h"

enum : ResultCode {
  kResultOk = 0,
  kResultFailed = 1,  // not found, or the operation failed
  kResultBadArgument = 2,
  kResultNotSupported = 3,
  kResultNoMemory = 4,
  kResultDuplicate = 5,  // duplicate or missing entry
  kResultCancelled = 6,
  kResultPaused = 8,  // an encode job that can be resumed
  kResultBufferTooSmall = 9,
  kResultRenameFailed = 0x1000,
  kResultFileMissing = 0x1001,
  kResultSeekFailed = 0x1005,
  kResultReadFailed = 0x1006,
  kResultWriteFailed = 0x1007,
  kResultOpenFailed = 0x1008,
  kResultNotLossless = 0x42001,
  kResultSessionBusy = 0x42002,
  kResultNoZoomStep = 0x42016,
  kResultStitchFailed = 0x42032,
};

// A ComponentType is MAIN_TYPE | SUB_TYPE; lookups compare the main type
// with value & kMainTypeMask and the sub type with value & kSubTypeMask.
typedef uint32_t ComponentType;
inline constexpr uint32_t kMainTypeMask = 0xFF000000u;
inline constexpr uint32_t kSubTypeMask = 0xFFFFu;

// MAIN_TYPE values.
inline constexpr uint32_t kMainTypeSession = 0;
inline constexpr uint32_t kMainTypePluginLoader = 0x120;
inline constexpr uint32_t kMainTypeDecoder = 0x1000000;
inline constexpr uint32_t kMainTypeEncoder = 0x2000000;
inline constexpr uint32_t kMainTypeTransformer = 0x4000000;

// SUB_TYPE values (CodecSubType for codecs: the image format).
typedef uint32_t CodecSubType;
inline constexpr CodecSubType kSubTypeSession = 0;
inline constexpr CodecSubType kSubTypeBmp = 1;
inline constexpr CodecSubType kSubTypeJpeg = 2;
inline constexpr CodecSubType kSubTypeGif = 3;
inline constexpr CodecSubType kSubTypePng = 4;
inline constexpr CodecSubType kSubTypeWbmp = 5;
inline constexpr CodecSubType kSubTypePluginLoader = 0x110;

// Component ids of the system.
inline constexpr uint32_t kComponentPluginLoader = 0x81000010u;
inline constexpr uint32_t kComponentJpegDecoder = 0x81001102u;
inline constexpr uint32_t kComponentJpegEncoder = 0x81002102u;
inline constexpr uint32_t kComponentIjgDecoder = 0x81001002u;
inline constexpr uint32_t kComponentIjgEncoder = 0x81002002u;
inline constexpr uint32_t kComponentJpegTransformer = 0x81001801u;
inline constexpr uint32_t kComponentViewSession = 0x90840300u;
inline constexpr uint32_t kComponentConvertSession = 0x90840302u;
inline constexpr uint32_t kComponentCameraSession = 0x9084030bu;

// ContextProperty: ids of manager properties. Values that hold a pointer
// are sizeof(void*) bytes.
typedef uint32_t ContextProperty;
inline constexpr ContextProperty kPropertyAllocator = 0x80000001u;   // allocator handle for components
inline constexpr ContextProperty kPropertyPluginRoot = 0x80000003u;  // plug-in registry root, wide text
inline constexpr ContextProperty kPropertySessionData = 0x90800000u;
inline constexpr ContextProperty kPropertyEngine = 0x90800001u;

// Longest plug-in root path value taken from kPropertyPluginRoot, in bytes.
inline constexpr int32_t kPluginRootMaxBytes = 256;

// A file or memory stream (stream.h).
struct Stream;
