#pragma once

#include "app/providers/sdk_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class RootView;
class SingleInstance;
class StatusIcon;
class WindowActivationBackend;

// Everything of the desktop around the window, in one place: the status icon in the panel, the
// application icon, bringing the window to the front for a second start, and the session
// manager's hints. The status icon only asks; this object acts, through the core's actions and
// the window's own close.
class DesktopSeam : public QObject {
    Q_OBJECT
public:
    // `instance`: the single-instance lock whose hand-overs raise the window (none in tests).
    // `activation`: the window system's side of raising it (the toolkit's unless given).
    DesktopSeam(RootView* window, SingleInstance* instance, WindowActivationBackend* activation = nullptr);

    StatusIcon* statusIcon() const { return _icon; }

private:
    // The icon's Connect or Disconnect entry, pressed while it showed `shown`.
    QCoro::Task<void> pressFromPanel(SDKState shown);
    void showWindow();

    QPointer<RootView> _window;
    StatusIcon* _icon;
    WindowActivationBackend* _activation;
};
