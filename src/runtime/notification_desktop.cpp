#include "runtime/notification_desktop.h"

#include "config/config.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

namespace {
const QString kSummary = QString::fromUtf8(Config::APP_DISPLAY_NAME);
const QString kIconName = QString::fromUtf8(Config::ICON_NAME);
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

PushNotificationSingleton* PushNotificationSingleton::_instance = nullptr;

PushNotificationSingleton& PushNotificationSingleton::instance() {
    if (!_instance)
        _instance = new PushNotificationSingleton();
    return *_instance;
}

PushNotificationSingleton::PushNotificationSingleton() {
    _staleTimer.setSingleShot(true);
    connect(&_staleTimer, &QTimer::timeout, this, [this] { release(_running); });
}

void PushNotificationSingleton::send(const QString& message) {
    if (_running) {
        _pending = message; // a middle state of a burst may be skipped; the last one is shown
        return;
    }
    start(message);
}

void PushNotificationSingleton::reset() {
    _pending.reset();
}

void PushNotificationSingleton::start(const QString& message) {
    auto* process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process] {
        process->deleteLater();
        release(process);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, message](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        // No notify-send: hand the same notification to the desktop's notification service.
        sendOverDBus(message);
        process->deleteLater();
        release(process);
    });
    _running = process;
    _staleTimer.start(staleAfter);
    process->start(QStringLiteral("notify-send"), {QStringLiteral("--icon=") + kIconName, kSummary, message});
}

void PushNotificationSingleton::release(QProcess* process) {
    if (!process || process != _running)
        return; // one that went stale ending late
    _running = nullptr;
    _staleTimer.stop();
    if (auto next = std::exchange(_pending, std::nullopt))
        start(*next);
}

void PushNotificationSingleton::sendOverDBus(const QString& message) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // server's default, as notify-send leaves it).
    call << kSummary << uint(0) << kIconName << kSummary << message << QStringList() << dbusHints()
         << int(-1);
    bus.call(call, QDBus::NoBlock);
}
