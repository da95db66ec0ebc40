/*
 * Runs the program from start to end: WinMain lets one instance through by a named mutex, finds a
 * module with the texts, makes the main window and pumps messages until quit. A second instance
 * only brings the first one's window forward. The module handles are process-wide globals set in
 * WinMain before the window exists. A libraryLoaded flag travels along with them, so that a
 * library is freed only by the run that loaded it.
 */
#include "lumvio/app.h"

#include <new>

#include "Pixolet/framework/plat_string.h"
#include "lumvio/main_wnd.h"
#include "lumvio/trace.h"
#include "platform/resource/resource.h"

namespace {

// Text 9 tells whether a module is the resource module; text 4 of the
// program module is the window's first title.
constexpr UINT kTextProbe = 9;
constexpr UINT kTextFirstTitle = 4;
constexpr int kProbeChars = 64;
constexpr DWORD kShortestModuleName = 4;

HINSTANCE g_programModule = nullptr;
HINSTANCE g_resourceModule = nullptr;
UINT g_verbMessage = 0;

bool HoldsTexts(HINSTANCE module) {
  WCHAR probe[kProbeChars];
  return LoadStringW(module, kTextProbe, probe, kProbeChars) > 0;
}

// Keeps the current resource module when it holds the texts, else loads
// the resource library in its place.
bool EnsureResourceModule(int* libraryLoaded) {
  // WinMain first sets the program itself as resource module, so the library is loaded only when
  // the program lacks text 9.
  if (g_resourceModule && HoldsTexts(g_resourceModule)) return true;
  HMODULE library = LoadLibraryW(kResourceLibraryName);
  if (!library) {
    Trace(u"EnsureResourceModule LoadLibrary Failed");
    return false;
  }
  g_resourceModule = library;
  *libraryLoaded = 1;
  return true;
}

void CloseInstanceMutex(HANDLE mutex) {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

void FreeResourceLibrary(int libraryLoaded) {
  // Without the flag, g_resourceModule may be the program's own module, which must not be freed
  // here.
  if (libraryLoaded && g_resourceModule) FreeLibrary(g_resourceModule);
}

// Another instance holds the mutex: its window comes to the front and
// this process ends.
void ActivateRunningInstance() {
  int libraryLoaded = 0;
  if (!EnsureResourceModule(&libraryLoaded)) return;
  if (HWND running = FindWindowW(kMainWindowClass, nullptr)) SetForegroundWindow(ForegroundHandle(running));
  FreeResourceLibrary(libraryLoaded);
}

void RunMessageLoop() {
  MSG msg{};
  // The result is 0 for the quit message and -1 for an error; the test for above 0 ends the loop
  // on both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

HINSTANCE ProgramModule() { return g_programModule; }
HINSTANCE ResourceModule() { return g_resourceModule; }
UINT VerbMessage() { return g_verbMessage; }
void SetVerbMessage(UINT id) { g_verbMessage = id; }

// The buffer must hold the folder, its closing backslash and a terminator; MAX_PATH characters are
// enough. For \Windows\lumvio.exe the last separator is at index 8, so 9 characters are copied and
// the result is \Windows\.
BOOL GetModuleFolder(LPWSTR buffer) {
  if (!buffer) return FALSE;
  WCHAR name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH - 1);
  // A name that filled the buffer was cut: its folder is not known.
  if (length < kShortestModuleName || length >= MAX_PATH - 1) return FALSE;
  const WCHAR* lastSeparator = nullptr;
  for (const WCHAR* p = name; *p; ++p)
    if (*p == u'\\') lastSeparator = p;
  if (!lastSeparator) return FALSE;
  const size_t folderChars = static_cast<size_t>(lastSeparator - name) + 1;
  Plat_MemCpy(buffer, name, folderChars * sizeof(WCHAR));
  buffer[folderChars] = 0;
  return TRUE;
}

namespace {

// Text `id` of `module` into `buffer` of MAX_PATH WCHARs; empty for id 0
// or a missing text.
void LoadText(HINSTANCE module, UINT id, WCHAR* buffer) {
  buffer[0] = 0;
  // The buffer is emptied again after a failed load, so the caller gets a terminated string
  // whatever the call left there.
  if (id != 0 && LoadStringW(module, id, buffer, MAX_PATH) <= 0) buffer[0] = 0;
}

}  // namespace

int ShowMessageBox(HINSTANCE resourceModule, HWND owner, UINT textId, UINT captionId, UINT type) {
  if (!resourceModule) return 0;
  WCHAR text[MAX_PATH];
  LoadText(resourceModule, textId, text);
  return ShowMessageBoxText(resourceModule, owner, text, captionId, type);
}

int ShowMessageBoxText(HINSTANCE resourceModule, HWND owner, LPCWSTR text, UINT captionId, UINT type) {
  if (!resourceModule) return 0;
  WCHAR caption[MAX_PATH];
  LoadText(resourceModule, captionId, caption);
  return MessageBoxW(owner, text ? text : u"", caption, type);
}

CMainWnd* CreateMainWindow(HINSTANCE instance, int showCommand, int* libraryLoaded) {
  Trace(u"CreateMainWindow start");
  int loaded = 0;
  WCHAR title[MAX_PATH];
  // Here title is only scratch space: the call tests that the program's folder can be found, and
  // the title text overwrites it below.
  if (!GetModuleFolder(title)) return nullptr;
  if (!EnsureResourceModule(&loaded)) return nullptr;
  // Reported before the window is made, so the caller can free the library even when a later step
  // returns null.
  if (loaded && libraryLoaded) *libraryLoaded = 1;
  LoadStringW(instance, kTextFirstTitle, title, MAX_PATH);
  CMainWnd* wnd = new (std::nothrow) CMainWnd();
  if (!wnd) return nullptr;
  wnd->SetResourceModule(g_resourceModule);
  wnd->Create(kMainWindowClass, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, instance,
              nullptr, nullptr);
  // Create's result is not used; a window that is not alive afterwards counts as failed, and its
  // object is deleted here. On success the caller owns it.
  if (!wnd->IsWindowAlive()) {
    delete wnd;
    return nullptr;
  }
  wnd->Show(showCommand);
  Trace(u"CreateMainWindow end");
  return wnd;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  g_programModule = instance;
  g_resourceModule = instance;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  if (!mutex) return 0;
  // The last error must be read before another call can change it. CreateMutexW gives a valid
  // handle for an existing mutex too, so this path closes it as well.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    ActivateRunningInstance();
    CloseInstanceMutex(mutex);
    return 0;
  }
  int libraryLoaded = 0;
  CMainWnd* wnd = CreateMainWindow(instance, showCommand, &libraryLoaded);
  if (wnd) {
    RunMessageLoop();
    // The window was given the resource module, so it is deleted before the library is freed.
    delete wnd;
  }
  FreeResourceLibrary(libraryLoaded);
  CloseInstanceMutex(mutex);
  return 0;
}
