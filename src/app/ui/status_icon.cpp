#include "app/ui/status_icon.h"

#include "app/components/theme.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/ui/status_icon_state.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// `unknown`: the route's state is not known to the user (the main page is not live): no badge.
enum class Shown { disconnected, inProgress, connected, unknown };

Shown shownOf(SDKState state) {
    switch (state) {
    case SDKState::disconnected:
        return Shown::disconnected;
    case SDKState::connected:
        return Shown::connected;
    case SDKState::connecting:
    case SDKState::disconnecting:
    case SDKState::reconnecting:
        return Shown::inProgress;
    }
    return Shown::disconnected;
}

// The application icon with a badge in the corner: grey while disconnected, a ring of the
// connected colour while on the way, filled in that colour once connected.
QPixmap badged(int size, Shown shown) {
    QPixmap pixmap = QPixmap::fromImage(tw::appIconImage(size));
    if (pixmap.isNull()) {
        pixmap = QPixmap(size, size);
        pixmap.fill(Qt::transparent);
    }
    if (shown == Shown::unknown)
        return pixmap;
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = size * 0.44;
    const qreal outline = qMax<qreal>(1.0, size / 16.0);
    // In the corner, its white outline inside the picture.
    const QRectF badge(size - d - outline / 2, size - d - outline / 2, d, d);
    p.setPen(QPen(Qt::white, outline));
    p.setBrush(Qt::white);
    p.drawEllipse(badge);
    const QRectF inner = badge.adjusted(outline, outline, -outline, -outline);
    switch (shown) {
    case Shown::disconnected:
        p.setPen(Qt::NoPen);
        p.setBrush(tw::kInactiveGrey);
        p.drawEllipse(inner);
        break;
    case Shown::inProgress: {
        const qreal ring = qMax<qreal>(1.5, size / 10.0);
        p.setPen(QPen(tw::kGradientStart, ring));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(inner.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        break;
    }
    case Shown::connected:
        p.setPen(Qt::NoPen);
        p.setBrush(tw::kGradientStart);
        p.drawEllipse(inner);
        break;
    case Shown::unknown:
        break;
    }
    return pixmap;
}

QIcon iconFor(Shown shown) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(badged(size, shown));
    return icon;
}

// Whether the X11 display has a system-tray manager (the owner of _NET_SYSTEM_TRAY_S<screen>).
bool xembedManagerPresent() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The screen of DISPLAY (":0.1" is screen 1), as the toolkit's tray docks there.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    const int screen = dot > colon ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    bool present = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        present = owner && owner->owner != XCB_NONE;
        free(owner);
    }
    free(atom);
    return present;
}
} // namespace

StatusIcon::Tray StatusIcon::trayFor(bool statusNotifierHost, bool xembedManager) {
    if (statusNotifierHost)
        return Tray::statusNotifier;
    return xembedManager ? Tray::xembed : Tray::none;
}

StatusIcon::StatusIcon(QObject* parent) : QObject(parent) {}

StatusIcon::~StatusIcon() {
    delete _tray;
    delete _menu;
}

void StatusIcon::windowShown() {
    if (_windowShown)
        return;
    _windowShown = true;
    // An X11 system tray owns a selection and, when it starts, announces that to every client
    // (a MANAGER message on the root window; a panel may come after the client). The platform
    // listens for that announcement once its tray window has been asked for, and tells it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        native->nativeResourceForScreen("traywindow", QGuiApplication::primaryScreen());
        connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(lookForXembedTray()));
        lookForXembedTray();
    }
    // Every desktop session announces its bus; without one there is no status notifier host to
    // reach (and no attempt to start a bus is wanted).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    _watcher.setConnection(bus);
    _watcher.addWatchedService(kWatcherService);
    _watcher.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    connect(&_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusIcon::askForHost);
    bus.connect(kWatcherService, kWatcherPath, kWatcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(askForHost()));
    askForHost();
}

void StatusIcon::lookForXembedTray() {
    if (_tray || _xembedManager)
        return;
    _xembedManager = xembedManagerPresent();
    if (_xembedManager && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // A panel that takes both kinds registers its host too, perhaps a moment later: the
        // answer to the host question decides.
        QTimer::singleShot(500, this, &StatusIcon::createWhenPossible);
        return;
    }
    createWhenPossible();
}

void StatusIcon::askForHost() {
    if (_hostRegistered)
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call] {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError() || !reply.value().variant().toBool())
            return;
        _hostRegistered = true;
        createWhenPossible();
    });
}

void StatusIcon::createWhenPossible() {
    if (_tray || !_windowShown)
        return;
    const Tray kind = trayFor(_hostRegistered, _xembedManager);
    if (kind == Tray::none)
        return;
    _menu = new QMenu;
    _status = _menu->addAction(QString());
    _status->setEnabled(false);
    _menu->addSeparator();
    _show = _menu->addAction(QString());
    connect(_show, &QAction::triggered, this, &StatusIcon::showWindowRequested);
    _connect = _menu->addAction(QString());
    // The page's own flow, with the state this menu showed: a press on an older state does nothing.
    connect(_connect, &QAction::triggered, this, [this] { emit connectPressed(_shownAccessState); });
    _menu->addSeparator();
    _quit = _menu->addAction(QString());
    connect(_quit, &QAction::triggered, this, &StatusIcon::quitRequested);

    {
        // Qt asks the session bus whether a host is registered, here and once per process. Without
        // a session bus that question must not start one (libdbus would launch a bus daemon for
        // the display): it is asked of an address that answers at once that nobody is there.
        const bool noBus = qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
        if (noBus)
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnwick-no-session-bus");
        _tray = new QSystemTrayIcon;
        if (noBus)
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    _trayKind = kind;
    _tray->setContextMenu(_menu);
    connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit showWindowRequested();
    });
    status_icon_state::observe(this, [this] { _refresh.markStale(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { refresh(); });
    refresh();
    _tray->show();
    logger().info(kind == Tray::statusNotifier
                      ? QStringLiteral("Status icon shown in the panel (status notifier item)")
                      : QStringLiteral("Status icon shown in the panel (X11 system tray)"));
}

void StatusIcon::refresh() {
    // The same truth as the window: the route's state only while the main page is live, else
    // what keeps the user from it (loading, the lost link, another version, signed out).
    const AppPhase phase = GlobalProvider::phase();
    const SDKState state = status_icon_state::routeState();
    const QString status = phase == AppPhase::live ? statusLine(state) : GlobalProvider::phaseText(phase);
    // Only a change goes to the panel: each new picture or tooltip is a message on the bus, and a
    // burst of events redraws this once per turn of the loop.
    const Shown shown = phase == AppPhase::live ? shownOf(state) : Shown::unknown;
    if (int(shown) != _shownPicture) {
        _shownPicture = int(shown);
        _tray->setIcon(iconFor(shown));
    }
    const QString toolTip = QString::fromUtf8(Config::APP_DISPLAY_NAME) + QLatin1Char('\n') + status;
    if (toolTip != _toolTip) {
        _toolTip = toolTip;
        _tray->setToolTip(toolTip);
    }
    _status->setText(status);
    _show->setText(msg::tray::show_window());
    // The page's button: its label, and offered exactly when a press of it would act.
    const InvisibleAccessProvider& access = InvisibleAccessProvider::instance();
    _shownAccessState = access.sdkState();
    _connect->setText(InvisibleAccessProvider::connectButtonLabel(_shownAccessState));
    _connect->setEnabled(access.connectOffered());
    _quit->setText(msg::tray::quit());
}
