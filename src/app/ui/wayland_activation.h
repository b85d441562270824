#pragma once

class QWindow;

namespace wayland_activation {
// Asks the compositor (xdg-activation) for a token for `window` and activates the window with
// it. The request names the window's surface and the application, but no input event: a token
// tied to an input serial is refused for a window that does not have the focus, which is
// exactly the window a panel's "Show window" is for. Runs on an event queue of its own, beside
// the toolkit's. False when the platform is not Wayland, the compositor has no xdg-activation,
// or it grants no token.
bool activateWithOwnToken(QWindow* window);
} // namespace wayland_activation
