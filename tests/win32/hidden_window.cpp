// The hidden window: one per process, made on first use and kept.
#include "win32/hidden_window.h"

#include <windows.h>

namespace qpz::test {

// Keeps the window in a static local, so its class is registered once even if threads call
// together. A failure is kept as well: after a 0, later calls return 0 without trying again.
intptr_t HiddenWindow() {
  static const HWND window = [] {
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "qpz_test_host";
    RegisterClassA(&c);
    // Without WS_VISIBLE the window stays hidden.
    HWND w = CreateWindowExA(0, c.lpszClassName, "qpz test host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                             nullptr, c.hInstance, nullptr);
    if (w == nullptr) {
      w = CreateWindowExA(0, c.lpszClassName, "qpz test host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance,
                          nullptr);
    }
    return w;
  }();
  return reinterpret_cast<intptr_t>(window);
}

}  // namespace qpz::test
