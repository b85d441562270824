#pragma once

#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace detail {
// Marks a detached task as running for as long as its frame lives. The registry holds an
// address inside every such frame: a task still waiting when the process ends (a reboot
// delay, a request nobody answers) is alive rather than lost, and the count shows whether
// background work piles up.
class DetachedInFlight {
public:
    DetachedInFlight();
    ~DetachedInFlight();
    DetachedInFlight(const DetachedInFlight&) = delete;
    DetachedInFlight& operator=(const DetachedInFlight&) = delete;
};
} // namespace detail

// How many detached tasks have started and not yet ended.
std::size_t detachedTasksInFlight();

// Starts a task that nobody waits for. An exception escaping such a task would be lost
// (or end the process from the event loop), so it is caught and logged here.
template <typename T> void startDetached(QCoro::Task<T>&& task, const char* what = "background task") {
    [](QCoro::Task<T> t, const char* label) -> QCoro::Task<void> {
        const detail::DetachedInFlight inFlight;
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            logger().error(QString::fromLatin1(label) + QStringLiteral(" failed"), errorText(e));
        } catch (...) {
            logger().error(QString::fromLatin1(label) + QStringLiteral(" failed"));
        }
    }(std::move(task), what);
}
