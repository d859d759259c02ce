// The window display: an SDL2 window showing the composed device screen, twice
// its size on small screens. The mouse is the pen; typed text goes to the
// focused control; Enter, Escape, Tab, Backspace, Delete and the arrows are
// keys; F5 rotates the screen; closing the window asks the program to quit.
#include <SDL.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/display.h"
#include "platform/ui/input.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell_host.h"

namespace ce::host {
namespace {

std::thread gThread;
std::atomic<bool> gStop{false};

std::uint32_t KeyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    default: return 0;
  }
}

void Loop(std::promise<std::string>* ready) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    ready->set_value(SDL_GetError());
    return;
  }
  // Without a display SDL falls back to drivers that show nothing; that is no window.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "offscreen" || driver == "dummy" || driver.empty()) {
    SDL_Quit();
    ready->set_value("no display is available");
    return;
  }
  int w = ScreenWidth(), h = ScreenHeight();
  int scale = w <= 320 && h <= 320 ? 2 : 1;
  SDL_Window* window = SDL_CreateWindow("UVO device", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale,
                                        h * scale, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    ready->set_value(SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return;
  }
  ready->set_value("");
  SDL_Texture* texture = nullptr;
  int tw = 0, th = 0;
  // The device's wait cursor shows as the host's busy cursor.
  SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  SDL_Cursor* wait = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  SDL_StartTextInput();
  while (!gStop) {
    SDL_Event e;
    while (SDL_WaitEventTimeout(&e, 33)) {
      Point p{e.button.x / scale, e.button.y / scale};
      switch (e.type) {
        case SDL_QUIT: QuitEverywhere(0); break;
        case SDL_MOUSEBUTTONDOWN: PenDown(p); break;
        case SDL_MOUSEBUTTONUP: PenUp(p); break;
        case SDL_TEXTINPUT:
          for (const char* c = e.text.text; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x80) TypeCharacter(static_cast<char16_t>(*c));
          break;
        case SDL_KEYDOWN:
          if (e.key.keysym.sym == SDLK_F5) {
            RotateScreen();
          } else if (e.key.keysym.sym == SDLK_BACKSPACE) {
            TypeCharacter(u'\b');
          } else if (std::uint32_t key = KeyOf(e.key.keysym.sym)) {
            KeyPress(key);
          }
          break;
        default: break;
      }
      if (gStop) break;
    }
    w = ScreenWidth(), h = ScreenHeight();
    if (w != tw || h != th) {
      if (texture) SDL_DestroyTexture(texture);
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
      SDL_SetWindowSize(window, w * scale, h * scale);
      tw = w, th = h;
    }
    SDL_SetCursor(CurrentCursor().value == IDC_WAIT ? wait : arrow);
    std::vector<std::uint32_t> pixels = ComposeScreen();
    SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
  if (texture) SDL_DestroyTexture(texture);
  SDL_FreeCursor(arrow);
  SDL_FreeCursor(wait);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace

bool StartWindowDisplay(std::string* error) {
  std::promise<std::string> ready;
  std::future<std::string> result = ready.get_future();
  gStop = false;
  gThread = std::thread(Loop, &ready);
  std::string reason = result.get();
  if (reason.empty()) return true;
  gThread.join();
  *error = reason.empty() ? "no display" : reason;
  return false;
}

void StopWindowDisplay() {
  gStop = true;
  if (gThread.joinable()) gThread.join();
}

}  // namespace ce::host
