#pragma once

#include "runtime/notification_desktop.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>

// The application's delays. Tests may shorten them, and only through this setting.
struct AppTimings {
    static inline std::chrono::milliseconds rebootDelay{5000}; // retry after a failed boot or a lost link
    static inline std::chrono::milliseconds exitDelay{200};    // between the stop request and exit
    static inline std::chrono::milliseconds pageDelay{10};     // a step after a page opened or closed
    static inline std::chrono::milliseconds dialogDelay{50};   // a step after a dialog closed
    // The longest the window waits, hidden, for its first screen other than the loading screen.
    static inline std::chrono::milliseconds firstShowLimit{200};
    // From the page's lists being loaded (or its map being hidden) to the map being made ahead
    // of the map button, once the page has drawn them and waits for the user.
    static inline std::chrono::milliseconds mapPrepareDelay{300};
    // How long a running notify-send may hold the next notification back. The notifier keeps it:
    // the runtime does not include the application.
    static inline std::chrono::milliseconds& notificationStale = PushNotificationSingleton::staleAfter;

    static void restoreDefaults() {
        rebootDelay = std::chrono::milliseconds(5000);
        exitDelay = std::chrono::milliseconds(200);
        pageDelay = std::chrono::milliseconds(10);
        dialogDelay = std::chrono::milliseconds(50);
        firstShowLimit = std::chrono::milliseconds(200);
        mapPrepareDelay = std::chrono::milliseconds(300);
        notificationStale = std::chrono::milliseconds(5000);
    }
};

// Waits until a running timer times out; a timer that is not running does not wait.
struct TimerTimeout {
    QTimer& timer;
    bool await_ready() const { return !timer.isActive(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        QObject::connect(
            &timer, &QTimer::timeout, &timer, [waiting] { waiting.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const {}
};

// Waits on the event loop for a delay.
inline QCoro::Task<void> sleepFor(std::chrono::milliseconds delay, Qt::TimerType type = Qt::CoarseTimer) {
    QTimer timer;
    timer.setTimerType(type);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await TimerTimeout{timer};
}

// Waits for one of these delays. A plain QTimer is coarse (it may fire 5% early or late);
// the application's delays are meant as written.
inline QCoro::Task<void> sleepPrecisely(std::chrono::milliseconds delay) {
    return sleepFor(delay, Qt::PreciseTimer);
}
