#include "platform/display/sdl_display.h"

#include <SDL.h>

#include <array>
#include <cstdio>

#include "platform/devctl/input.h"
#include "platform/display/screen.h"
#include "platform/window/window.h"

namespace pl {

namespace {

// How often the thread looks for a change of the screen while no host event
// comes (real milliseconds).
constexpr int kFrameMs = 15;
// The phone's camera (shutter) key.
constexpr UINT kCameraKey = 0xC3;

struct KeyMapEntry {
  SDL_Keycode key;
  UINT phoneKey;
};

// Host keys and the phone keys they work. Digits map to themselves.
constexpr std::array<KeyMapEntry, 34> kKeyMap{{
    {SDLK_UP, VK_TUP},           {SDLK_DOWN, VK_TDOWN},         {SDLK_LEFT, VK_TLEFT},
    {SDLK_RIGHT, VK_TRIGHT},     {SDLK_RETURN, VK_TACTION},     {SDLK_KP_ENTER, VK_TACTION},
    {SDLK_ESCAPE, VK_TBACK},     {SDLK_BACKSPACE, VK_BACK},     {SDLK_F1, VK_TSOFT1},
    {SDLK_F2, VK_TSOFT2},        {SDLK_F3, VK_TTALK},           {SDLK_F4, VK_TEND},
    {SDLK_HOME, VK_HOME},        {SDLK_SPACE, kCameraKey},      {SDLK_PAGEUP, VK_TVOLUMEUP},
    {SDLK_PAGEDOWN, VK_TVOLUMEDOWN}, {SDLK_F6, VK_TVOLUMEUP},   {SDLK_F7, VK_TVOLUMEDOWN},
    {SDLK_F8, VK_TSTAR},         {SDLK_F9, VK_TPOUND},          {SDLK_F10, VK_TRECORD},
    {SDLK_ASTERISK, VK_TSTAR},   {SDLK_KP_MULTIPLY, VK_TSTAR},  {SDLK_HASH, VK_TPOUND},
    {SDLK_KP_0, '0'},            {SDLK_KP_1, '1'},              {SDLK_KP_2, '2'},
    {SDLK_KP_3, '3'},            {SDLK_KP_4, '4'},              {SDLK_KP_5, '5'},
    {SDLK_KP_6, '6'},            {SDLK_KP_7, '7'},              {SDLK_KP_8, '8'},
    {SDLK_KP_9, '9'},
}};

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  LONG width = 0;  // of the texture, in screen pixels
  LONG height = 0;
  int scale = 1;
  uint64_t shownGeneration = 0;
  bool stale = true;  // shown pixels out of date (exposed, resized)
};

bool MakeTexture(Window& w, LONG width, LONG height) {
  if (w.texture) SDL_DestroyTexture(w.texture);
  w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width, height);
  w.width = width;
  w.height = height;
  w.stale = true;
  return w.texture != nullptr;
}

bool Open(Window& w, LONG width, LONG height, int scale) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels when scaled up
  // A small picture needs no GPU: the software renderer draws straight
  // into the window on every host.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  w.scale = scale;
  w.window = SDL_CreateWindow(kDisplayWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                              height * scale, 0);
  if (!w.window) return false;
  w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  // Keys are phone keys, not text: no input method.
  SDL_StopTextInput();
  return w.renderer && MakeTexture(w, width, height);
}

void Close(Window& w) {
  if (w.texture) SDL_DestroyTexture(w.texture);
  if (w.renderer) SDL_DestroyRenderer(w.renderer);
  if (w.window) SDL_DestroyWindow(w.window);
  w = Window{};
}

// Copies the screen into the texture when it changed; answers whether the
// window needs drawing.
bool Refresh(Window& w) {
  ScreenAccess screen;
  if (!screen.Ok()) return false;
  if (screen.Generation() == w.shownGeneration && !w.stale) return false;
  if (screen.Width() != w.width || screen.Height() != w.height) {
    if (!MakeTexture(w, screen.Width(), screen.Height())) return false;
    SDL_SetWindowSize(w.window, screen.Width() * w.scale, screen.Height() * w.scale);
  }
  SDL_UpdateTexture(w.texture, nullptr, screen.Pixels(), static_cast<int>(screen.Width() * sizeof(uint16_t)));
  w.shownGeneration = screen.Generation();
  return true;
}

void Draw(Window& w) {
  SDL_RenderClear(w.renderer);
  SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
  SDL_RenderPresent(w.renderer);
  w.stale = false;
}

void HandleEvent(Window& w, const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (const UINT vk = SdlKey_ToPhoneKey(e.key.keysym.sym)) {
        if (e.type == SDL_KEYDOWN)
          DevCtl_KeyDown(vk);
        else
          DevCtl_KeyUp(vk);
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        w.stale = true;
      break;
    case SDL_QUIT:
      // Closing the window asks the program in front to close.
      if (HWND front = GetForegroundWindow()) PostMessageW(front, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

UINT SdlKey_ToPhoneKey(int sdlKeyCode) {
  if (sdlKeyCode >= SDLK_0 && sdlKeyCode <= SDLK_9) return static_cast<UINT>('0' + (sdlKeyCode - SDLK_0));
  for (const KeyMapEntry& k : kKeyMap)
    if (k.key == sdlKeyCode) return k.phoneKey;
  return 0;
}

SdlDisplay::~SdlDisplay() { Stop(); }

bool SdlDisplay::Start(LONG width, LONG height, int scale) {
  m_thread = std::thread([this, width, height, scale] { Run(width, height, scale); });
  std::unique_lock<std::mutex> g(m_lock);
  m_started.wait(g, [this] { return m_state != StartState::kStarting; });
  const bool up = m_state == StartState::kUp;
  g.unlock();
  if (!up) m_thread.join();
  return up;
}

void SdlDisplay::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void SdlDisplay::Report(StartState state) {
  std::lock_guard<std::mutex> g(m_lock);
  m_state = state;
  m_started.notify_all();
}

void SdlDisplay::Run(LONG width, LONG height, int scale) {
  // The program keeps its own signal handling, and the host its screen saver.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "display: no window (%s); the screen stays headless\n", SDL_GetError());
    Report(StartState::kFailed);
    return;
  }
  Window w;
  if (!Open(w, width, height, scale)) {
    std::fprintf(stderr, "display: no window (%s); the screen stays headless\n", SDL_GetError());
    Close(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    Report(StartState::kFailed);
    return;
  }
  m_shown = true;
  Report(StartState::kUp);
  while (!m_stop) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kFrameMs)) {
      do HandleEvent(w, e);
      while (SDL_PollEvent(&e));
    }
    if (Refresh(w)) Draw(w);
  }
  m_shown = false;
  Close(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace pl
