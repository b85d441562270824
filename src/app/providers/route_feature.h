#pragma once

#include "app/providers/sdk_state.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <optional>

// What Invisible Access and Invisible Services share about the user's one route: each feature's
// view of its state, which follows every status the service reports, and the way a start or a
// stop runs.
class RouteFeatureProvider : public QObject {
    Q_OBJECT
public:
    SDKState sdkState() const { return _sdkState; }

    // A state the service reported (through the global state). It stands over whatever a start or
    // stop still waiting for its answer set.
    void onStateChanged(SDKState state);

    // "Please firstly disconnect" while the route is not disconnected: the route's nodes, its
    // settings and the page on show may not change then. None otherwise.
    std::optional<QString> routeChangeRefusal() const;

signals:
    void changed();

protected:
    RouteFeatureProvider() = default;

    // Runs after each reported state is taken in, before observers are told.
    virtual void stateTaken(SDKState before, SDKState now) {
        Q_UNUSED(before)
        Q_UNUSED(now)
    }

    // Tells the user of a refused start or stop, or hands the refusal back to be passed on to the
    // caller (the features differ in which refusals they tell themselves).
    using RefusalHandler = std::function<std::exception_ptr(std::exception_ptr refusal)>;

    // One start or stop of the route. `busy` (connecting or disconnecting) is taken at once and
    // observers are told; then `request` runs. A refusal may come without any event, so after one
    // the state is read back from the service (`fallback` when that read fails too), unless an
    // event came meanwhile. A link that ends first is no refusal: the crash path tells the user
    // and starts again from the service's state, so nothing is shown or read here.
    // The caller keeps `request` and `onRefused` until this completes (named locals: GCC 12
    // destroys temporaries of a co_await expression twice).
    using Request = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> changeRoute(SDKState busy, SDKState fallback, const Request& request,
                                  const RefusalHandler& onRefused);

    void resetState() { _sdkState = SDKState::disconnected; }

private:
    SDKState _sdkState = SDKState::disconnected;
};
