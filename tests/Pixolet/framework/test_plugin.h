// What the test plug-in module registers, and how a test steers it.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

namespace test_plugin {

inline constexpr WCHAR kModulePath[] = u"\\Windows\\pixolet_test_plugin.dll";
inline constexpr char kModuleFile[] = "pixolet_test_plugin.dll";
inline constexpr WCHAR kNoExportModulePath[] = u"\\Windows\\pixolet_test_noexport.dll";

// A JPEG encoder preferred over the built-in ones, and a PNG decoder.
inline constexpr uint32_t kEncoderId = 0x82002002u;
inline constexpr uint32_t kEncoderPriority = 4;
inline constexpr uint32_t kDecoderId = 0x82001004u;
inline constexpr uint32_t kDecoderPriority = 1;

// A 4-byte manager property: when present, the plug-in registers nothing
// and its ULP_RegisterComponents answers the property's value.
inline constexpr uint32_t kForcedResultProperty = 0x7E000001u;

}  // namespace test_plugin
