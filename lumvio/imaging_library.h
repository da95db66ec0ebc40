// Binding of the imaging library Pixolet, which the program loads from its
// own folder and calls through four exports.
#pragma once

#include "platform/modules/modules.h"

// The library's handle; only the library looks inside.
struct PixHandle;

typedef PixHandle* (*PixoletInitFn)();
typedef BOOL (*PixoletSaveFileFn)(PixHandle* handle, const WCHAR* path, int width, int height, const void* pixels,
                                  int pixelFormat, int quality, HMODULE module, float zoom);
typedef BOOL (*PixoletResizeFileFn)(PixHandle* handle, const WCHAR* sourcePath, const WCHAR* targetPath, int width,
                                    int height, int quality);
typedef void (*PixoletUninitFn)(PixHandle* handle);

// Loads "Pixolet.dll" from the program's folder into *module and binds the
// four exports by name (a missing export stays NULL). FALSE, with the
// entry points NULL, when the library cannot be loaded. The caller frees
// the module.
BOOL LoadImagingLibrary(HMODULE* module, PixoletInitFn* init, PixoletUninitFn* uninit, PixoletResizeFileFn* resize,
                        PixoletSaveFileFn* saveFile);
