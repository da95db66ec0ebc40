// The device's picture viewer. Started as
//   pimg.exe -directory:<folder>
// it opens a window of class "PictureViewer" whose title is the folder and
// which lists the folder's files, one name a line, until it is closed.
// Without that switch, or for a folder that does not exist, it ends at
// once with exit code 1 or 2.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr WCHAR kClassName[] = u"PictureViewer";
constexpr std::u16string_view kFolderSwitch = u"-directory:";
constexpr int kLineHeight = 16;

enum ExitCode { kExitDone = 0, kExitNoFolderSwitch = 1, kExitNoFolder = 2, kExitNoWindow = 3 };

std::u16string g_folder;
std::vector<std::u16string> g_names;

// The folder named after "-directory:" (the rest of the command line,
// surrounding quotes removed); empty without the switch.
std::u16string FolderOf(std::u16string_view commandLine) {
  const size_t at = commandLine.find(kFolderSwitch);
  if (at == std::u16string_view::npos) return {};
  std::u16string_view folder = commandLine.substr(at + kFolderSwitch.size());
  if (folder.size() >= 2 && folder.front() == u'"' && folder.back() == u'"')
    folder = folder.substr(1, folder.size() - 2);
  return std::u16string(folder);
}

// The names of the files (not sub-folders) of the folder.
std::vector<std::u16string> FilesOf(const std::u16string& folder) {
  std::u16string pattern = folder;
  if (pattern.empty() || pattern.back() != u'\\') pattern += u'\\';
  pattern += u"*";
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void Paint(HWND hwnd) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(hwnd, &paint);
  RECT client{};
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  int y = 0;
  for (const std::u16string& name : g_names) {
    ExtTextOutW(dc, 2, y, 0, nullptr, name.c_str(), static_cast<UINT>(name.size()), nullptr);
    y += kLineHeight;
  }
  EndPaint(hwnd, &paint);
}

LRESULT CALLBACK ViewerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main() {
  g_folder = FolderOf(GetCommandLineW());
  if (g_folder.empty()) return kExitNoFolderSwitch;
  const DWORD attributes = GetFileAttributesW(g_folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return kExitNoFolder;
  g_names = FilesOf(g_folder);
  WNDCLASSW wc{};
  wc.lpfnWndProc = ViewerProc;
  wc.lpszClassName = kClassName;
  if (!RegisterClassW(&wc)) return kExitNoWindow;
  HWND hwnd = CreateWindowExW(0, kClassName, g_folder.c_str(), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return kExitNoWindow;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return kExitDone;
}
