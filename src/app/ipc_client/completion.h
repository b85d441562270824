#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

// A result that completes later, once, with a value or an exception, and that a coroutine
// can co_await. The waiting coroutine is resumed from the event loop, never from inside
// the code that completes it, so a reply line is fully handled before its caller goes on.
template <typename T> class Completion {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;
    };

public:
    explicit Completion(QObject* context) : _state(std::make_shared<State>()), _context(context) {}

    bool isDone() const { return _state->done; }

    void complete(T value) {
        if (_state->done)
            return;
        _state->value.emplace(std::move(value));
        finish();
    }

    void fail(std::exception_ptr error) {
        if (_state->done)
            return;
        _state->error = std::move(error);
        finish();
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume() {
            if (state->error)
                std::rethrow_exception(state->error);
            return std::move(*state->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    void finish() {
        _state->done = true;
        if (auto waiter = std::exchange(_state->waiter, {}))
            QMetaObject::invokeMethod(
                _context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> _state;
    QObject* _context;
};
