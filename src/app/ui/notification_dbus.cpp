#include "app/ui/notification_dbus.h"

#include "config/config.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

namespace {
// The urgency levels of the notification protocol: 0 low, 1 normal, 2 critical.
constexpr uchar kUrgencyNormal = 1;

// What notify-send says by default (normal urgency), and the desktop entry, so that notification
// centres group and mute the client's notifications with its launcher.
QVariantMap dbusHints() {
    return {
        {QStringLiteral("desktop-entry"), QString::fromUtf8(Config::APP_ID)},
        // A byte on the bus, as the notification protocol types it; an integer would be ignored.
        {QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal)},
    };
}
} // namespace

void sendNotificationOverDBus(const QString& message) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString summary = QString::fromUtf8(Config::APP_DISPLAY_NAME);
    const QString iconName = QString::fromUtf8(Config::ICON_NAME);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // server's default, as notify-send leaves it).
    call << summary << uint(0) << iconName << summary << message << QStringList() << dbusHints() << int(-1);
    bus.call(call, QDBus::NoBlock);
}
