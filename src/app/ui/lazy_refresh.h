#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// A view's refresh from the state holders it shows. A notification only marks the view stale;
// the refresh runs once, on the next turn of the event loop, however often the holders notified
// meanwhile. A service can report thousands of route changes a second: the holders take in
// every one, the view draws the last.
class LazyRefresh {
public:
    LazyRefresh(QObject* view, std::function<void()> refresh) : _view(view), _refresh(std::move(refresh)) {}
    // A member of its view, it goes before the view's QObject does: nothing reaches it after.
    ~LazyRefresh() {
        *_alive = false;
        for (const QMetaObject::Connection& c : _connections)
            QObject::disconnect(c);
    }
    LazyRefresh(const LazyRefresh&) = delete;
    LazyRefresh& operator=(const LazyRefresh&) = delete;

    // Marks the view stale on each notification of `holder`.
    template <typename Holder> void follow(Holder& holder) {
        _connections.push_back(QObject::connect(&holder, &Holder::changed, _view, [this] { markStale(); }));
    }

    void markStale() {
        if (_stale || !*_alive)
            return;
        _stale = true;
        QMetaObject::invokeMethod(
            _view,
            [this, alive = _alive] {
                if (*alive)
                    flush();
            },
            Qt::QueuedConnection);
    }

    // Refreshes now if a notification is still waiting.
    void flush() {
        if (!_stale)
            return;
        _stale = false;
        _refresh();
    }

private:
    QObject* _view;
    std::function<void()> _refresh;
    bool _stale = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::vector<QMetaObject::Connection> _connections;
};
