// What the rest of the platform needs to know about loaded modules.
//
// Internal to the platform library.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace pl {

// Canonical host path of the file of a loaded module (NULL: the program);
// empty when `module` is not loaded. Resources are read from this file.
std::string Module_HostPath(HMODULE module);

// The host loader's message for the last LoadLibraryW of this thread that
// failed in the host loader; for diagnostics only.
const std::string& Module_LastLoadError();

}  // namespace pl
