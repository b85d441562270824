#include "app/ui/window_activation.h"

#include "runtime/log_desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
// How long an activation without the launcher's time may take before the window is marked urgent.
constexpr int kActivationGraceMs = 1000;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

class SystemWindowActivation : public WindowActivationBackend {
public:
    QString platform() const override { return QGuiApplication::platformName(); }

    void requestActivate(QWidget* window) override { window->activateWindow(); }

    void sendActiveWindow(QWidget* window, quint32 time) override {
        xcb_connection_t* connection = x11();
        if (!connection)
            return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window->winId());
        event.type = atom(connection, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 1; // source: an application
        event.data.data32[1] = time;
        event.data.data32[2] = XCB_NONE; // the application's currently active window: none
        xcb_send_event(connection, 0, root(connection),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    void sendStartupRemove(QWidget* window, const QString& startupId) override {
        xcb_connection_t* connection = x11();
        if (!connection)
            return;
        // Startup-notification messages: the text, with its terminating zero, in pieces of 20
        // bytes; the first piece under _NET_STARTUP_INFO_BEGIN, the others under _NET_STARTUP_INFO.
        QByteArray id = startupId.toUtf8();
        id.replace('\\', "\\\\").replace('"', "\\\"").replace(' ', "\\ ");
        const QByteArray message = "remove: ID=" + id + '\0';
        const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
        const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
        for (qsizetype offset = 0; offset < message.size(); offset += 20) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 8;
            event.window = xcb_window_t(window->winId());
            event.type = offset == 0 ? begin : more;
            std::memcpy(event.data.data8, message.constData() + offset,
                        size_t(qMin<qsizetype>(20, message.size() - offset)));
            xcb_send_event(connection, 0, root(connection), XCB_EVENT_MASK_PROPERTY_CHANGE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection);
    }

    void alertUnlessActivated(QWidget* window) override {
        QTimer::singleShot(kActivationGraceMs, window, [window] {
            if (!window->isActiveWindow())
                QApplication::alert(window);
        });
    }

private:
    static xcb_connection_t* x11() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }
    static xcb_window_t root(xcb_connection_t* connection) {
        return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
};
} // namespace

WindowActivationBackend& systemWindowActivation() {
    static SystemWindowActivation backend;
    return backend;
}

quint32 startupIdTime(const QString& startupId) {
    static const QRegularExpression time(QStringLiteral("_TIME([0-9]+)$"));
    const QRegularExpressionMatch match = time.match(startupId);
    return match.hasMatch() ? match.captured(1).toUInt() : 0;
}

void bringToFront(QWidget* window, const ActivationRequest& request, WindowActivationBackend& backend) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    const QString platform = backend.platform();
    const QString prefix = QStringLiteral("Another start of the client: ");
    if (platform == QLatin1String("wayland")) {
        // Launchers on GLib before 2.76 (GTK's gtk-launch among them) hand the xdg-activation
        // token over as DESKTOP_STARTUP_ID only.
        const QString token =
            !request.activationToken.isEmpty() ? request.activationToken : request.startupId;
        if (token.isEmpty()) {
            // A compositor raises a window only with a token of the user's launch.
            logger().info(prefix + QStringLiteral("no activation token, the window is not raised"));
            return;
        }
        // Qt's plugin reads the token at this request and nowhere else; nothing may run between.
        qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
        backend.requestActivate(window);
        qunsetenv("XDG_ACTIVATION_TOKEN"); // where the plugin did not take it, no child inherits it
        logger().info(prefix + QStringLiteral("activation requested with the launcher's token (from %1)")
                                   .arg(request.activationToken.isEmpty()
                                            ? QStringLiteral("DESKTOP_STARTUP_ID")
                                            : QStringLiteral("XDG_ACTIVATION_TOKEN")));
        return;
    }
    if (platform == QLatin1String("xcb")) {
        const quint32 time = startupIdTime(request.startupId);
        if (!request.startupId.isEmpty() && time != 0) {
            backend.sendActiveWindow(window, time);
            backend.sendStartupRemove(window, request.startupId);
            logger().info(prefix +
                          QStringLiteral("activation requested with the launcher's time %1").arg(time));
            return;
        }
        backend.requestActivate(window);
        if (!request.startupId.isEmpty())
            backend.sendStartupRemove(window, request.startupId);
        backend.alertUnlessActivated(window);
        logger().info(prefix + QStringLiteral("activation requested without the launcher's time, "
                                              "urgency if it is refused"));
        return;
    }
    backend.requestActivate(window);
    logger().info(prefix + QStringLiteral("activation requested"));
}
