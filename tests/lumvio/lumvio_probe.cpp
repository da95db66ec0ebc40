// A device program in "\Windows\" that reports, in the registry key
// "\Probe", what the program's folder lookup and imaging-library binding
// see from there.
#include "lumvio/app.h"
#include "lumvio/imaging_library.h"
#include "lumvio/registry_helpers.h"

int main() {
  WCHAR folder[MAX_PATH] = u"";
  const BOOL found = GetModuleFolder(folder);
  RegWriteDword(HKEY_LOCAL_MACHINE, u"\\Probe", u"found", found ? 1 : 0);
  RegWriteString(HKEY_LOCAL_MACHINE, u"\\Probe", u"folder", folder);

  HMODULE library = nullptr;
  PixoletInitFn init = nullptr;
  PixoletUninitFn uninit = nullptr;
  PixoletResizeFileFn resize = nullptr;
  PixoletSaveFileFn save = nullptr;
  const BOOL loaded = LoadImagingLibrary(&library, &init, &uninit, &resize, &save);
  const DWORD bound = (init ? 1 : 0) + (uninit ? 1 : 0) + (resize ? 1 : 0) + (save ? 1 : 0);
  RegWriteDword(HKEY_LOCAL_MACHINE, u"\\Probe", u"loaded", loaded ? 1 : 0);
  RegWriteDword(HKEY_LOCAL_MACHINE, u"\\Probe", u"bound", bound);
  if (library) FreeLibrary(library);
  return 0;
}
