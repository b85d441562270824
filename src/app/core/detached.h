#pragma once

#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QCoro/QCoroTask>

// Starts a task that nobody waits for. An exception escaping such a task would be lost
// (or end the process from the event loop), so it is caught and logged here.
template <typename T> void startDetached(QCoro::Task<T>&& task, const char* what = "background task") {
    [](QCoro::Task<T> t, const char* label) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            logger().error(QString::fromLatin1(label) + QStringLiteral(" failed"), errorText(e));
        } catch (...) {
            logger().error(QString::fromLatin1(label) + QStringLiteral(" failed"));
        }
    }(std::move(task), what);
}
