#pragma once

#include "runtime/single_instance.h"

#include <QString>
#include <QtGlobal>

class QWidget;

// Who asks for the window: a later start of the client (with the launcher's tokens it was given),
// or the panel (the status icon's entry or a click on it).
enum class ActivationOrigin { laterStart, panel };

// The window system's side of bringing the window to the front. Replaced by a recording fake
// in tests, where no compositor or window manager answers.
class WindowActivationBackend {
public:
    virtual ~WindowActivationBackend() = default;
    // The toolkit's platform: "wayland", "xcb", "offscreen", …
    virtual QString platform() const = 0;
    // Asks the toolkit to activate the window. Under Wayland, Qt's plugin sends the token it
    // finds in XDG_ACTIVATION_TOKEN (and unsets it); under X11 it sends _NET_ACTIVE_WINDOW with
    // the toolkit's own time.
    virtual void requestActivate(QWidget* window) = 0;
    // Wayland: asks the compositor for a token for the window itself (xdg-activation, without an
    // input event's serial, which a compositor refuses for a window without the focus) and
    // activates the window with it. False where the compositor grants none.
    virtual bool activateWithOwnToken(QWidget* window) = 0;
    // X11: _NET_ACTIVE_WINDOW with the launcher's time.
    virtual void sendActiveWindow(QWidget* window, quint32 time) = 0;
    // X11: the startup notification's "remove" message, which ends the launcher's feedback.
    virtual void sendStartupRemove(QWidget* window, const QString& startupId) = 0;
    // Marks the window urgent unless it has become active meanwhile.
    virtual void alertUnlessActivated(QWidget* window) = 0;
};

// The backend of the running toolkit.
WindowActivationBackend& systemWindowActivation();

// The time in the "_TIME<n>" part of a startup id, or 0 when it has none.
quint32 startupIdTime(const QString& startupId);

// Shows the window (restored if minimised) and asks the window system to activate it. Under
// Wayland with the launcher's token of the later start, else the token a panel handed over
// (Qt's status notifier item keeps it in XDG_ACTIVATION_TOKEN), else one asked for the window
// itself; under X11 with the launcher's time where there is one. Logs what was requested
// (whether the window system grants it, the client cannot tell).
void bringToFront(QWidget* window, const ActivationRequest& request, ActivationOrigin origin,
                  WindowActivationBackend& backend = systemWindowActivation());

// Ends the launcher's busy feedback of a start that opens no window (X11 startup notification;
// under Wayland the token simply expires). Needs no application object.
void endLaunchFeedback(const QString& startupId);
