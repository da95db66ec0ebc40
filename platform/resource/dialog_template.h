// Reading a standard dialog template (DLGTEMPLATE and its DLGITEMTEMPLATE
// controls) into plain records, with a bound on every read: for the dialog
// manager, which creates dialogs from them, and for checks that a template
// holds the controls a program expects.
//
// Internal to the platform library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace pl {

// A class, menu or title that the template gives either as a number
// (ordinal) or as a string.
struct SzOrOrdinal {
  WORD ordinal = 0;  // non-zero: the number form
  std::u16string text;
};

struct DialogControlInfo {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  SzOrOrdinal cls;                     // ordinal 0x0080 button ... 0x0085 combo box, or a class name
  SzOrOrdinal title;                   // text, or the ordinal of a resource (an icon)
  const BYTE* creationData = nullptr;  // after the size word; inside the template
  size_t creationSize = 0;             // bytes, without the size word
};

struct DialogTemplateInfo {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  SzOrOrdinal menu;  // none: ordinal 0 and empty text
  SzOrOrdinal cls;   // none: the dialog class
  std::u16string title;
  WORD pointSize = 0;  // with DS_SETFONT
  std::u16string font;
  std::vector<DialogControlInfo> controls;
};

// Reads the template of `size` bytes, which must start on a DWORD
// boundary. False for a damaged template and for the extended form
// (DLGTEMPLATEEX), which this device does not read.
bool DialogTemplate_Parse(const void* data, size_t size, DialogTemplateInfo* out);

// The control with `id`, or nullptr.
const DialogControlInfo* DialogTemplate_Control(const DialogTemplateInfo& dialog, WORD id);

}  // namespace pl
