// Opening host files under the device's rules: dispositions, share modes,
// read-only files and folders, regular files only.
//
// Internal to the platform library.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/files/file_share.h"

namespace pl {

struct OpenRequest {
  ShareMode mode;
  DWORD disposition = 0;      // CREATE_NEW ... TRUNCATE_EXISTING, checked by the caller
  bool inReadOnlyFolder = false;  // "\Windows\": nothing may be created or written
  bool writeThrough = false;
  DWORD newAttributes = 0;    // READONLY, HIDDEN, SYSTEM of a file this open creates
};

// Opens `hostPath`; answers the descriptor (marked with the request's share
// mode, closed-on-exec) or -1 with the last error set. `*existed` tells
// whether the file was there before.
int Files_OpenHost(const std::string& hostPath, const OpenRequest& request, bool* existed);

}  // namespace pl
