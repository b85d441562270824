#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

// A view's refresh from the state holders it shows. A notification only marks the view stale;
// the refresh runs once, on the next turn of the event loop, however often the holders notified
// meanwhile. A service can report thousands of route changes a second: the holders take in
// every one, the view draws the last.
class LazyRefresh {
public:
    LazyRefresh(QObject* view, std::function<void()> refresh) : _view(view), _refresh(std::move(refresh)) {}
    LazyRefresh(const LazyRefresh&) = delete;
    LazyRefresh& operator=(const LazyRefresh&) = delete;

    // Marks the view stale on each notification of `holder`.
    template <typename Holder> void follow(Holder& holder) {
        QObject::connect(&holder, &Holder::changed, _view, [this] { markStale(); });
    }

    void markStale() {
        if (_stale)
            return;
        _stale = true;
        // Dropped with the view, which owns this object too.
        QMetaObject::invokeMethod(
            _view, [this] { flush(); }, Qt::QueuedConnection);
    }

    // Refreshes now if a notification is still waiting.
    void flush() {
        if (!_stale)
            return;
        _stale = false;
        _refresh();
    }

    bool isStale() const { return _stale; }

private:
    QObject* _view;
    std::function<void()> _refresh;
    bool _stale = false;
};
