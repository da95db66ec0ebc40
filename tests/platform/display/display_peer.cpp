// A second program on the test's device: draws on the screen or reports
// what the screen looks like to it, then ends.
//   display_peer fill X Y W H RRGGBB   fills a screen rectangle
//   display_peer caps                  prints HORZRES VERTRES
//   display_peer shown                 draws, prints whether it shows the window
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devctl/screen.h"
#include "platform/gdi/gdi.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HDC screen = GetDC(nullptr);
  if (!screen) return 3;
  int rc = 2;
  if (std::strcmp(argv[1], "caps") == 0) {
    std::printf("%d %d\n", GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES));
    rc = 0;
  } else if (std::strcmp(argv[1], "shown") == 0) {
    const RECT r{0, 0, 1, 1};
    FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    std::printf("%d %d\n", static_cast<int>(DevCtl_GetDisplayBackend()), DevCtl_IsDisplayShown());
    rc = 0;
  } else if (std::strcmp(argv[1], "fill") == 0 && argc == 7) {
    const RECT r{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[2]) + std::atoi(argv[4]),
                 std::atoi(argv[3]) + std::atoi(argv[5])};
    const unsigned long c = std::strtoul(argv[6], nullptr, 16);
    HBRUSH brush = CreateSolidBrush(RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    rc = FillRect(screen, &r, brush) ? 0 : 4;
    DeleteObject(brush);
  }
  ReleaseDC(nullptr, screen);
  return rc;
}
