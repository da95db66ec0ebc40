// Saves a synthetic RGB565 test card as a photo through Pixolet.dll, bound
// by name as the camera program binds it:
//   save_frame DEVICE_PATH [WIDTH HEIGHT] [--zoom Z] [--quality Q]
// The photo lands under DEVICE_ROOT at DEVICE_PATH.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Pixolet/session/session.h"
#include "platform/base/utf.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "test_card.h"

namespace {

struct Options {
  std::u16string path;
  int width = 1280, height = 1024, quality = 100;
  float zoom = 1.0f;
};

// Numbers after the path fill width and then height, with options allowed before, between or after
// them. One size alone is refused, because positional then ends at 1. An unknown word or an option
// without its value counts as a size too: atoi gives 0 for it, which the final check refuses.
bool ParseOptions(int argc, char** argv, Options* o) {
  if (argc < 2) return false;
  o->path = pl::Utf8ToUtf16(argv[1]);
  int positional = 0;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--zoom") && i + 1 < argc) {
      o->zoom = std::strtof(argv[++i], nullptr);
    } else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc) {
      o->quality = std::atoi(argv[++i]);
    } else if (positional < 2) {
      (positional++ == 0 ? o->width : o->height) = std::atoi(argv[i]);
    } else {
      return false;
    }
  }
  return positional != 1 && o->width > 0 && o->height > 0;
}

// The folders on the way to the photo, made when missing.
void MakeFolders(const std::u16string& path) {
  // The search starts at index 1 to step over the leading backslash. For \a\b\c.jpg it makes \a
  // and then \a\b, parents first; the last part is the file name and is never made. Results are
  // ignored, since an existing folder also makes the call fail.
  for (size_t at = path.find(u'\\', 1); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}

struct Exports {
  PixoletInitFn init;
  PixoletSaveFileFn save;
  PixoletUninitFn uninit;
};

// An export as the function type it has.
template <typename Fn>
Fn Export(HMODULE module, const WCHAR* name) {
  // The cast goes through a plain function pointer type on its way to Fn. A name the module does
  // not export stays null, which Bind checks for.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

bool Bind(HMODULE module, Exports* e) {
  e->init = Export<PixoletInitFn>(module, u"Pixolet_Init");
  e->save = Export<PixoletSaveFileFn>(module, u"Pixolet_SaveFile");
  e->uninit = Export<PixoletUninitFn>(module, u"Pixolet_Uninit");
  return e->init && e->save && e->uninit;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "usage: save_frame DEVICE_PATH [WIDTH HEIGHT] [--zoom Z] [--quality Q]\n");
    return 2;
  }
  HMODULE module = LoadLibraryW(u"Pixolet.dll");
  Exports pix{};
  if (!module || !Bind(module, &pix)) {
    std::fprintf(stderr, "save_frame: Pixolet.dll or its exports are missing (error %u)\n", GetLastError());
    return 1;
  }
  MakeFolders(o.path);
  const std::vector<uint8_t> frame = test_card::MakeRgb565(o.width, o.height);
  PixHandle* handle = pix.init();
  // A null handle skips the save and counts as not saved. 38 is the pixel format of the words
  // MakeRgb565 packs.
  const BOOL saved = handle && pix.save(handle, o.path.c_str(), o.width, o.height, frame.data(), 38, o.quality,
                                        nullptr, o.zoom);
  // This must come before FreeLibrary, because the pointers in pix lead into the module's code.
  pix.uninit(handle);
  FreeLibrary(module);
  pl::HostPath host;
  pl::Path_ToHost(o.path.c_str(), &host);
  if (!saved) {
    std::fprintf(stderr, "save_frame: the photo was not saved\n");
    return 1;
  }
  std::printf("saved %dx%d photo (zoom %.3g, quality %d): %s\n  on the host: %s\n", o.width, o.height, o.zoom,
              o.quality, pl::Utf16ToUtf8(o.path).c_str(), host.path.c_str());
  return 0;
}
