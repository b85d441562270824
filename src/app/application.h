#pragma once

#include "models/sdk_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AppView;
class IPCTransport;

// Boot, recovery after a lost service, and the close sequence.
class TarnwickApplication : public QObject {
    Q_OBJECT
public:
    static TarnwickApplication& instance();

    // Links the client to the service and decides the first screen; never fails.
    QCoro::Task<void> boot(AppView* rootContext);
    QCoro::Task<void> reboot();
    QCoro::Task<void> delayedReboot();
    // The link to the service dropped.
    QCoro::Task<void> setAppCrash();
    // The user closed the window: hide, ask the service to stop the route, exit with 0.
    QCoro::Task<void> closeWindow();

    // The fixed English text the loading screen shows when boot fails, and its two pieces that
    // the command line shows too.
    static QString preBootErrorText();
    static QString cannotConnectText();
    static QString restartServiceHint();

    // The checks before the service may be used, for the window's boot and the command line
    // alike: open the link on `transport`, ask for the service's information, initialise the
    // global state (the same build, the route's state, its events, the service's own pre-boot
    // error). Returns false when the service may not be used (the global state's
    // `preBootError` says why) or when `stillWanted` says the caller gave up meanwhile. Fails
    // when the link cannot be opened or a request fails.
    static QCoro::Task<bool> linkService(std::unique_ptr<IPCTransport> transport,
                                         std::function<bool()> stillWanted);

    // The service's settings as a user changes them, on a copy of the configuration read (which
    // stays as it is): the debug log on or off (off turns the debug level to info and leaves any
    // other level), the connection port (none: the service chooses). Unchanged where not given.
    static SDKConfig changedServiceConfig(const SDKConfig& current, std::optional<bool> debugLog,
                                          std::optional<std::optional<qint64>> port = std::nullopt);
    // Saves the service's configuration and restarts the service, for the settings dialog and the
    // command line alike. The restart ends the link: an answer lost to that end counts as done,
    // and the crash path (or the command line's wait) takes over from there.
    static QCoro::Task<void> restartServiceWith(SDKConfig config);

    // Every state holder and the request client's subscriptions back to their start, without
    // notifying (the reboot's resets).
    static void resetStateHolders();

    // Abandons any boot or reboot under way (tests, and before a new cycle).
    void reset();
    // The view is going away: nothing may reach it through this object any more.
    void forgetView(AppView* view);
    AppView* rootContext() const { return _rootContext; }

    // Ends the process; replaced in tests.
    std::function<void(int)> exitProcess;

private:
    TarnwickApplication();
    bool isStale(quint64 generation) const { return generation != _generation; }
    void invalidate();

    static TarnwickApplication* _instance;
    AppView* _rootContext = nullptr;
    quint64 _generation = 0; // bumped by every reboot and crash: older boots give up
    bool _rebootPending = false;
};
