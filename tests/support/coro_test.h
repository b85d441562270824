#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

// Runs coroutines from tests without QCoro::waitFor (which hangs when the task throws):
// a wrapper task records the value or the exception, and the event loop spins until done.
template <typename T> struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool done = false;

    // Rethrows the recorded exception as the original type.
    void rethrow() const {
        if (error)
            std::rethrow_exception(error);
    }
};

namespace detail {
template <typename T> QCoro::Task<void> record(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Starts the task now; the outcome fills in as the event loop runs.
template <typename T> std::shared_ptr<TaskOutcome<T>> startTask(QCoro::Task<T>&& task) {
    auto out = std::make_shared<TaskOutcome<T>>();
    detail::record(std::move(task), out);
    return out;
}

// Lets the views show what the state holders hold: a view redraws on the turn of the event loop
// after a holder notified.
inline void settle() {
    QCoreApplication::sendPostedEvents();
}

// Spins the event loop until `done()` holds or the time is up; returns whether it held. The views
// have then drawn the state that made it hold.
template <typename Pred> bool spinUntil(Pred done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    settle();
    return true;
}

template <typename T> TaskOutcome<T> runTask(QCoro::Task<T>&& task, int timeoutMs = 10000) {
    auto out = startTask(std::move(task));
    spinUntil([&] { return out->done; }, timeoutMs);
    return std::move(*out);
}

// The exception of an outcome as type E; none when it failed otherwise or not at all.
template <typename E, typename T> std::optional<E> errorAs(const TaskOutcome<T>& outcome) {
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}
