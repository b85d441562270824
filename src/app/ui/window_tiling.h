#pragma once

class QWidget;

namespace window_tiling {
// Whether the compositor has tiled the window (placed it against other windows or screen edges
// at a size of its choosing). Wayland compositors tell it with xdg-shell's tiled states; Qt 6.4
// keeps them in its Wayland plugin without a public interface, so they are read from the
// plugin's library at run time. False on every other platform (X11 tells nothing) and where the
// plugin does not offer them.
bool isTiled(const QWidget* window);
} // namespace window_tiling
