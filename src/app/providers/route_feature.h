#pragma once

#include "app/providers/sdk_state.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <optional>

class AppView;

// What a press asks for where the face names it (the command line). The window's and the status
// icon's buttons name none: they do what the state they showed offers.
enum class RouteIntent { connect, disconnect };

// What became of a user's action: done (or under way), refused with an alert in the face's
// context, or nothing to do (a stale press, a busy button, a disconnect while disconnected).
enum class ActionOutcome { acted, refused, unchanged };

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
    // While the route is up or changing, its nodes, settings and the page on show stay as they
    // are: the faces show those controls disabled.
    bool routeLocked() const { return _sdkState != SDKState::disconnected; }

    // The connect button is busy (a spinner, no reaction) while the route is on its way up or down.
    static bool isBusy(SDKState state) {
        return state == SDKState::connecting || state == SDKState::disconnecting;
    }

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

    // The checks every connect button runs first, in this order: nothing starts while the client
    // closes; a press names the state its face showed, and one that differs from the state held
    // does nothing; a connect asked for while the route is not disconnected is refused; a
    // disconnect asked for stops any route not down or going down; a busy button does nothing.
    // None means the press goes on.
    std::optional<ActionOutcome> pressGate(AppView& context, std::optional<SDKState> shown,
                                           std::optional<RouteIntent> intent) const;
    // Shows "Please firstly disconnect" and answers true while the route is not disconnected.
    bool refusedWhileLocked(AppView& context) const;

private:
    SDKState _sdkState = SDKState::disconnected;
};
