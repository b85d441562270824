#pragma once

#include "runtime/notification_desktop.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>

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

// Waits for one of these delays. A plain QTimer is coarse (it may fire 5% early or late);
// the application's delays are meant as written.
inline QCoro::Task<void> sleepPrecisely(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
}
