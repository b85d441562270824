/*
 * Runs notify-send for one message at a time and keeps the newest further message waiting. send()
 * either starts a process or overwrites the waiting message. A finished process, a failed start
 * and the stale timer all end in release(), which frees the slot and starts what waits.
 */
#include "runtime/notification_desktop.h"

#include "config/config.h"

#include <QProcess>

namespace {
const QString kSummary = QString::fromUtf8(Config::APP_DISPLAY_NAME);
const QString kIconName = QString::fromUtf8(Config::ICON_NAME);
} // namespace

PushNotificationSingleton* PushNotificationSingleton::_instance = nullptr;

PushNotificationSingleton& PushNotificationSingleton::instance() {
    if (!_instance)
        _instance = new PushNotificationSingleton();
    return *_instance;
}

PushNotificationSingleton::PushNotificationSingleton() {
    _staleTimer.setSingleShot(true);
    // Going stale gives up the slot but does not kill the process; its own finished handler still
    // deletes it later.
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
        // Other errors, such as a crash, are followed by finished, which cleans up. A failed start
        // has no finished signal, so cleanup happens here.
        if (error != QProcess::FailedToStart)
            return;
        // No notify-send: hand the same notification to the desktop's notification service.
        if (fallback)
            fallback(message);
        process->deleteLater();
        release(process);
    });
    // Set before the process starts, so that a failure reported from within start() is recognised
    // by release().
    _running = process;
    _staleTimer.start(staleAfter);
    process->start(QStringLiteral("notify-send"), {QStringLiteral("--icon=") + kIconName, kSummary, message});
}

void PushNotificationSingleton::release(QProcess* process) {
    if (!process || process != _running)
        return; // one that went stale ending late
    _running = nullptr;
    _staleTimer.stop();
    // Emptied before the next start, so the same message is not sent twice.
    if (auto next = std::exchange(_pending, std::nullopt))
        start(*next);
}
