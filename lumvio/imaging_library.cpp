/*
 * Loads the imaging library by full path from the program's own folder and looks up its entry
 * points by name. The outs are cleared before the first step that can fail, and success says only
 * that the module loaded, so callers must test each entry point before use.
 */
#include "lumvio/imaging_library.h"

#include "Pixolet/framework/plat_string.h"
#include "lumvio/app.h"

namespace {

constexpr WCHAR kLibraryName[] = u"Pixolet.dll";

// An export by name, converted to its own type through the generic
// function type.
template <typename Fn>
Fn Bind(HMODULE module, LPCWSTR name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

}  // namespace

BOOL LoadImagingLibrary(HMODULE* module, PixoletInitFn* init, PixoletUninitFn* uninit, PixoletResizeFileFn* resize,
                        PixoletSaveFileFn* saveFile) {
  if (!module || !init || !uninit || !resize || !saveFile) return FALSE;
  *module = nullptr;
  *init = nullptr;
  *uninit = nullptr;
  *resize = nullptr;
  *saveFile = nullptr;
  WCHAR path[MAX_PATH];
  if (!GetModuleFolder(path)) return FALSE;
  // The name has 11 characters, so with a MAX_PATH of 260 the folder may have at most 248, its
  // closing separator included.
  if (Plat_WcsLen(path) + Plat_WcsLen(kLibraryName) >= MAX_PATH) return FALSE;
  Plat_WcsCat(path, kLibraryName);
  *module = LoadLibraryW(path);
  if (!*module) return FALSE;
  *init = Bind<PixoletInitFn>(*module, u"Pixolet_Init");
  *uninit = Bind<PixoletUninitFn>(*module, u"Pixolet_Uninit");
  *resize = Bind<PixoletResizeFileFn>(*module, u"Pixolet_ResizeFile");
  *saveFile = Bind<PixoletSaveFileFn>(*module, u"Pixolet_SaveFile");
  return TRUE;
}
