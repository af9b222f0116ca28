#pragma once
// What the window-mode commands need of a window; the edge implements it
// over the real window.

#include "result.h"

namespace zx {

class WindowModes {
public:
    virtual ~WindowModes() = default;
    // Each issues one request to the window system and answers at once.
    virtual Result setAlwaysOnTop(bool enabled) = 0;
    virtual Result setMini(bool mini) = 0;
};

}  // namespace zx
