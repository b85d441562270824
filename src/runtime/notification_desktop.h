#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QProcess;

// Desktop notifications through the desktop's notify-send. At most one notify-send runs at a
// time: a flood of route events must not become a flood of processes. While one runs, only the
// latest message waits; it goes out when the running one ends, or once that one has run for
// staleAfter, whichever comes first.
class PushNotificationSingleton : public QObject {
    Q_OBJECT
public:
    static PushNotificationSingleton& instance();
    // Starts notify-send without a shell and without waiting (or queues the message behind
    // the one running); never fails.
    void send(const QString& message);
    // Forgets the waiting message; a running notify-send ends on its own.
    void reset();

    // How long a running notify-send may hold the next notification back. The application's
    // delays name it (AppTimings::notificationStale), so that tests shorten and restore it there.
    static inline std::chrono::milliseconds staleAfter{5000};

    // Where notify-send is missing, the same notification goes to this (the window sets it to
    // the desktop's notification service on the session bus); unset, it is dropped.
    static inline std::function<void(const QString& message)> fallback;

    bool isBusy() const { return _running != nullptr; }
    std::optional<QString> pendingMessage() const { return _pending; }

private:
    PushNotificationSingleton();
    void start(const QString& message);
    void release(QProcess* process);

    QProcess* _running = nullptr;
    std::optional<QString> _pending;
    QTimer _staleTimer;
    static PushNotificationSingleton* _instance;
};
inline PushNotificationSingleton& PushNotification() {
    return PushNotificationSingleton::instance();
}
