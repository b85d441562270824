#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>

// Runs a notification at most once per turn of the event loop, however often it is asked for
// meanwhile: a service can report thousands of changes a second, and observers that show the
// state need only the latest one.
class ChangeCoalescer {
public:
    ChangeCoalescer(QObject* owner, std::function<void()> notify)
        : _owner(owner), _notify(std::move(notify)) {}

    void request() {
        if (_pending)
            return;
        _pending = true;
        // Dropped with the owner, which owns this coalescer too.
        QMetaObject::invokeMethod(
            _owner,
            [this] {
                _pending = false;
                _notify();
            },
            Qt::QueuedConnection);
    }
    bool isPending() const { return _pending; }

private:
    QObject* _owner;
    std::function<void()> _notify;
    bool _pending = false;
};

// A value reported faster than it is shown: the latest report waits for the next showing. A
// change made directly to the shown value after the latest report is newer, and stands.
template <typename T> class PendingValue {
public:
    void record(const T& shown, const T& reported) {
        _reported = reported;
        _shownAtReport = shown;
    }
    // The latest value, shown or not.
    T latest(const T& shown) const { return applies(shown) ? *_reported : shown; }
    // Shows the latest report, unless a direct change came after it.
    void applyTo(T& shown) {
        if (applies(shown))
            shown = *_reported;
        _reported.reset();
    }
    void clear() { _reported.reset(); }

private:
    bool applies(const T& shown) const { return _reported && shown == _shownAtReport; }
    std::optional<T> _reported;
    T _shownAtReport{};
};

// A holder's shown value that follows both kinds of change: one made directly is shown at once,
// one the service reports unasked at most once per turn of the event loop. `notify` runs after
// each showing.
template <typename T> class ShownValue {
public:
    ShownValue(QObject* owner, T& shown, std::function<void()> notify)
        : _shown(shown), _notify(std::move(notify)), _later(owner, [this] {
              _pending.applyTo(_shown);
              _notify();
          }) {}

    void set(const T& value) {
        _pending.clear();
        _shown = value;
        _notify();
    }
    void report(const T& value) {
        _pending.record(_shown, value);
        _later.request();
    }
    // The latest value, shown or not.
    T latest() const { return _pending.latest(_shown); }
    void clear() { _pending.clear(); }

private:
    T& _shown;
    std::function<void()> _notify;
    PendingValue<T> _pending; // reported, not yet shown
    ChangeCoalescer _later;
};
