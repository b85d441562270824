#include "app/ui/desktop_seam.h"

#include "app/components/theme.h"
#include "app/core/app_view.h"
#include "app/core/detached.h"
#include "app/providers/invisible_access_provider.h"
#include "app/ui/notification_dbus.h"
#include "app/ui/root_view.h"
#include "app/ui/status_icon.h"
#include "app/ui/window_activation.h"
#include "runtime/notification_desktop.h"
#include "runtime/single_instance.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSessionManager>
#include <QTimer>

#include <functional>

namespace {
// The application icon, from the same files the installation puts into the icon theme.
QIcon appIcon() {
    QIcon icon;
    // The sizes a window manager shows a window by; larger ones (launchers, the task switcher
    // of some desktops) come from the installed icon theme through the desktop entry. Each
    // size is decoded here and sent to the window system with the window.
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(tw::appIconImage(size)));
    return icon;
}

// Runs `action` once the event loop is free after the window's first paint: after what that
// paint left queued (the frame's flush, activation, focus, the first key a user presses), so
// that none of it waits for the action.
void afterFirstPaint(QWidget* window, std::function<void()> action) {
    class Filter : public QObject {
    public:
        Filter(QWidget* window, std::function<void()> action) : QObject(window), _action(std::move(action)) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                // Queued from the paint, the first turn lands among the paint's own events; the
                // action goes to the back of the queue as it stands after them.
                QTimer::singleShot(0, this, [this] {
                    QTimer::singleShot(0, this, [this] {
                        _action();
                        deleteLater();
                    });
                });
            }
            return false;
        }

    private:
        std::function<void()> _action;
    };
    window->installEventFilter(new Filter(window, std::move(action)));
}
} // namespace

DesktopSeam::DesktopSeam(RootView* window, SingleInstance* instance, WindowActivationBackend* activation)
    : QObject(window), _window(window), _icon(new StatusIcon(this)),
      _activation(activation ? activation : &systemWindowActivation()) {
    connect(_icon, &StatusIcon::showWindowRequested, this, &DesktopSeam::showWindow);
    connect(_icon, &StatusIcon::connectPressed, this, [this](SDKState shown) {
        if (!_window || _window->isClosing())
            return;
        if (shown == SDKState::disconnected)
            showWindow(); // the route's progress shows on the page
        startDetached(pressFromPanel(shown), "connectOrDisconnect");
    });
    connect(_icon, &StatusIcon::quitRequested, this, [this] {
        if (_window)
            _window->close(); // the window's own close sequence
    });

    // Neither the application icon nor the panel's is part of the first frame: decoding them
    // waits until that is on screen.
    afterFirstPaint(window, [this] {
        QApplication::setWindowIcon(appIcon());
        _icon->windowShown();
    });

    if (instance) {
        QPointer<RootView> target = window;
        WindowActivationBackend* activation = _activation;
        instance->activate = [target, activation](const ActivationRequest& request) {
            if (!target || target->isClosing())
                return false;
            // A user who starts the client again wants the window now, whatever it shows.
            target->showFirst();
            bringToFront(target, request, ActivationOrigin::laterStart, *activation);
            return true;
        };
    }
    // Without notify-send, route notifications go to the desktop's notification service.
    PushNotificationSingleton::fallback = sendNotificationOverDBus;
    // The autostart entry starts the client at login; the session manager need not restart it
    // (it would pass options the client does not take).
    connect(qApp, &QGuiApplication::saveStateRequest, this,
            [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
}

QCoro::Task<void> DesktopSeam::pressFromPanel(SDKState shown) {
    QPointer<DesktopSeam> self(this);
    // A refusal that comes late is told to the window there is then.
    const ActionOutcome outcome =
        co_await InvisibleAccessProvider::instance().pressConnect(AppView::live(), shown);
    // The refusal is told in the window, which may be behind others or minimised while the panel
    // is used: it comes up where the user can read why the route did not change.
    if (self && outcome == ActionOutcome::refused)
        self->showWindow();
}

void DesktopSeam::showWindow() {
    if (_window && !_window->isClosing()) {
        _window->showFirst();
        bringToFront(_window, {}, ActivationOrigin::panel, *_activation);
    }
}
