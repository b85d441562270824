/*
 * Brings a window to the front by whichever means the platform accepts, and ends a launcher's busy
 * feedback under X11. bringToFront() restores and shows the window, then takes one of three paths:
 * a token under Wayland, a timestamp or a plain request under xcb, a plain request elsewhere.
 * Those steps go through the backend, whose system version speaks to Qt, XCB and the Wayland
 * helper. endLaunchFeedback() bypasses the backend and opens an X connection of its own, since it
 * may run without an application object.
 */
#include "app/ui/window_activation.h"

#include "app/ui/wayland_activation.h"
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

// Waits for the server's reply, so each call costs a round trip. The 0 argument has the server
// create a name it does not know yet. A failed request gives XCB_ATOM_NONE; the reply is allocated
// by XCB and must be freed here.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// Takes the root of the first screen in the setup data.
xcb_window_t rootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The startup-notification message "remove": the text, with its terminating zero, in pieces of
// 20 bytes; the first piece under _NET_STARTUP_INFO_BEGIN, the others under _NET_STARTUP_INFO.
void sendRemove(xcb_connection_t* connection, xcb_window_t from, const QString& startupId) {
    QByteArray id = startupId.toUtf8();
    id.replace('\\', "\\\\").replace('"', "\\\"").replace(' ', "\\ ");
    const QByteArray message = "remove: ID=" + id + '\0';
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    // The fixed text takes 11 bytes and the terminator one, so a plain id of 30 bytes makes 42
    // bytes, sent as pieces of 20, 20 and 2. The zeroed event leaves the rest of the last piece
    // filled with zeros.
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = offset == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + offset,
                    size_t(qMin<qsizetype>(20, message.size() - offset)));
        // Sent to the root window, where clients that selected property changes receive it. All
        // pieces carry the same window, which lets a receiver put them back together.
        xcb_send_event(connection, 0, rootOf(connection), XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}

class SystemWindowActivation : public WindowActivationBackend {
public:
    QString platform() const override { return QGuiApplication::platformName(); }

    void requestActivate(QWidget* window) override { window->activateWindow(); }

    // Does nothing without an X11 connection. The time is what a window manager compares with the
    // user's last activity when it decides whether the window may take the focus.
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
        // The substructure masks on the root window are what deliver the message to the window
        // manager, which holds the redirect selection there.
        xcb_send_event(connection, 0, root(connection),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    void sendStartupRemove(QWidget* window, const QString& startupId) override {
        if (xcb_connection_t* connection = x11())
            sendRemove(connection, xcb_window_t(window->winId()), startupId);
    }

    bool activateWithOwnToken(QWidget* window) override {
        // A widget whose native window has not been created has no handle and counts as not
        // activated.
        return window->windowHandle() && wayland_activation::activateWithOwnToken(window->windowHandle());
    }

    void alertUnlessActivated(QWidget* window) override {
        // Passing the window as the timer's context drops the callback when the window is
        // destroyed first, so the captured pointer is not used after its end.
        QTimer::singleShot(kActivationGraceMs, window, [window] {
            if (!window->isActiveWindow())
                QApplication::alert(window);
        });
    }

private:
    // Null when the application does not run on Qt's xcb platform; the senders above then do
    // nothing.
    static xcb_connection_t* x11() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }
    static xcb_window_t root(xcb_connection_t* connection) { return rootOf(connection); }
};
} // namespace

WindowActivationBackend& systemWindowActivation() {
    // Built at the first call and kept until the process ends, so the reference used as a default
    // argument stays valid.
    static SystemWindowActivation backend;
    return backend;
}

quint32 startupIdTime(const QString& startupId) {
    // The digits must end the id: host_TIME5000 gives 5000, while host_TIME5000x gives 0. A number
    // too large for 32 bits fails to convert and gives 0 as well.
    static const QRegularExpression time(QStringLiteral("_TIME([0-9]+)$"));
    const QRegularExpressionMatch match = time.match(startupId);
    return match.hasMatch() ? match.captured(1).toUInt() : 0;
}

void bringToFront(QWidget* window, const ActivationRequest& request, ActivationOrigin origin,
                  WindowActivationBackend& backend) {
    // Clears the minimised flag alone, so a maximised or full-screen window comes back in that
    // state.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // A token a panel handed over stays in the environment until it is used: no child process
    // may inherit it, whichever way the window is activated now.
    const QString panelToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    const QString platform = backend.platform();
    const QString prefix = origin == ActivationOrigin::panel
                               ? QStringLiteral("Show window from the panel: ")
                               : QStringLiteral("Another start of the client: ");
    if (platform == QLatin1String("wayland")) {
        // Launchers on GLib before 2.76 (GTK's gtk-launch among them) hand the xdg-activation
        // token over as DESKTOP_STARTUP_ID only.
        QString token = !request.activationToken.isEmpty() ? request.activationToken : request.startupId;
        QString source = !request.activationToken.isEmpty() ? QStringLiteral("the launcher's token (from "
                                                                             "XDG_ACTIVATION_TOKEN)")
                                                            : QStringLiteral("the launcher's token (from "
                                                                             "DESKTOP_STARTUP_ID)");
        // The panel's token serves panel requests alone, and only when the request brought none. A
        // later start without a token goes on to ask for one of its own.
        if (token.isEmpty() && origin == ActivationOrigin::panel && !panelToken.isEmpty()) {
            token = panelToken;
            source = QStringLiteral("the panel's token");
        }
        if (!token.isEmpty()) {
            // Qt's plugin reads the token at this request and nowhere else; nothing may run between.
            qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
            backend.requestActivate(window);
            // Covers a backend that did not use up the token, so it can neither reach a child
            // process nor be taken for a later activation.
            qunsetenv("XDG_ACTIVATION_TOKEN");
            logger().info(prefix + QStringLiteral("activation requested with ") + source);
            return;
        }
        // A compositor raises a window only with a token; without one handed over, the client
        // asks for one for its own window.
        if (backend.activateWithOwnToken(window)) {
            logger().info(prefix + QStringLiteral("activation requested with a token asked for the window"));
            return;
        }
        logger().info(prefix + QStringLiteral("no activation token granted, the window is not raised"));
        return;
    }
    if (platform == QLatin1String("xcb")) {
        const quint32 time = startupIdTime(request.startupId);
        // Zero stands for no usable time, both for an id without the suffix and for one that ends
        // in _TIME0. Such a start takes the plain request below.
        if (!request.startupId.isEmpty() && time != 0) {
            backend.sendActiveWindow(window, time);
            backend.sendStartupRemove(window, request.startupId);
            logger().info(prefix +
                          QStringLiteral("activation requested with the launcher's time %1").arg(time));
            return;
        }
        backend.requestActivate(window);
        // The launcher's feedback ends even when its id carried no time, since the window is
        // already shown.
        if (!request.startupId.isEmpty())
            backend.sendStartupRemove(window, request.startupId);
        // A window manager may refuse a request without the launcher's time, so the urgency mark
        // is the fallback that still tells the user.
        backend.alertUnlessActivated(window);
        logger().info(prefix + (origin == ActivationOrigin::panel
                                    ? QStringLiteral("activation requested, urgency if it is refused")
                                    : QStringLiteral("activation requested without the launcher's time, "
                                                     "urgency if it is refused")));
        return;
    }
    // Reached on platforms such as offscreen, where neither tokens nor X11 messages apply.
    backend.requestActivate(window);
    logger().info(prefix + QStringLiteral("activation requested"));
}

void endLaunchFeedback(const QString& startupId) {
    // Without DISPLAY there is no X server to tell, and connecting would only fail.
    if (startupId.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even on failure, so the error is asked for separately and
    // the disconnect below runs in both cases.
    if (xcb_connection_has_error(connection) == 0) {
        // The messages need a window to come from: one of our own that is never shown.
        const xcb_window_t from = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, from, rootOf(connection), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Must come before the window is destroyed: the server handles requests in order, so the
        // messages name a window that still exists.
        sendRemove(connection, from, startupId);
        xcb_destroy_window(connection, from);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
}
