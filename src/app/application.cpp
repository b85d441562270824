/*
 * Drives the client from start to exit with coroutines on one shared object. boot() links to the
 * service through linkService(), asks for the user and picks the first screen. When boot() fails
 * it starts delayedReboot(), which waits and then starts reboot(), which clears the shared state
 * and runs boot() again; a dropped link joins the same loop through setAppCrash(). Because an
 * older run may still be suspended when a newer one begins, runs compare their copy of _generation
 * with the current one after a wait and give up when it has moved.
 */
#include "app/application.h"

#include "app/core/app_timings.h"
#include "app/core/app_view.h"
#include "app/core/detached.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "runtime/ipc_desktop.h"
#include "runtime/log_desktop.h"
#include "runtime/perf_probe.h"
#include "shared/exceptions.h"

#include <QCoreApplication>

TarnwickApplication* TarnwickApplication::_instance = nullptr;

TarnwickApplication& TarnwickApplication::instance() {
    if (!_instance)
        _instance = new TarnwickApplication();
    return *_instance;
}

TarnwickApplication::TarnwickApplication() : exitProcess([](int code) { QCoreApplication::exit(code); }) {
    // Installed on the first call of instance(). The static functions do not make that call, so a
    // caller that uses only those gets no crash handling from here.
    IPCClient::instance().setLinkLostHandler([this] { startDetached(setAppCrash(), "setAppCrash"); });
}

QString TarnwickApplication::cannotConnectText() {
    return QStringLiteral("Cannot connect to tarnwickd service");
}

QString TarnwickApplication::restartServiceHint() {
    return QStringLiteral("Please run this command in a terminal:\nsudo systemctl restart tarnwickd");
}

QString TarnwickApplication::preBootErrorText() {
    return cannotConnectText() + QLatin1Char('\n') + QString() + QLatin1Char('\n') + restartServiceHint() +
           QStringLiteral("\n\nThen, re-open this application");
}

QCoro::Task<bool> TarnwickApplication::linkService(std::unique_ptr<IPCTransport> transport,
                                                   std::function<bool()> stillWanted) {
    IPCClient& ipc = IPCClient::instance();
    co_await ipc.start(std::move(transport));
    // The caller may have given up during the wait, so the question is asked again after each
    // request, before its result is used.
    if (!stillWanted())
        co_return false;
    PerfProbe::phase("linked");
    const ServiceInfo info = co_await ipc.getServiceInfo();
    if (!stillWanted())
        co_return false;
    PerfProbe::phase("service-info");
    co_await GlobalProvider::instance().init(info);
    if (!stillWanted())
        co_return false;
    PerfProbe::phase("global-state");
    co_return !GlobalProvider::instance().preBootError();
}

QCoro::Task<void> TarnwickApplication::boot(AppView* rootContext) {
    _rootContext = rootContext;
    // Taken before the first wait. If this run holds 3 and a crash raises _generation to 4,
    // isStale(3) is true at the next check and the run ends without navigating.
    const quint64 generation = _generation;
    IPCClient& ipc = IPCClient::instance();
    QString failure;
    PerfProbe::phase("boot");
    try {
        std::unique_ptr<IPCTransport> transport = co_await getIPCTransportCurrentPlatform();
        const bool usable =
            co_await linkService(std::move(transport), [this, generation] { return !isStale(generation); });
        if (!usable)
            co_return; // a pre-boot error stays on the loading screen, no retry; or a newer boot runs

        // Carries the error text out of the handler, since C++ allows no co_await inside a catch
        // block and the signed-out path has to wait for init(). A failed user request thus leads
        // to the sign-in screen, while a failure of that later init() reaches the outer catch and
        // counts as a failed boot.
        std::optional<QString> signedOut;
        try {
            TarnwickUser user = co_await ipc.getCurrentUser();
            if (isStale(generation))
                co_return;
            co_await AuthProvider::instance().init(std::move(user));
            if (isStale(generation))
                co_return;
            // A required upgrade holds a signed-in user on the upgrade card too.
            AppRouterProvider::instance().navigateTo(
                AuthProvider::instance().status() == AuthStatus::mustUpgrade ? AppRoute::signin
                                                                             : AppRoute::invisibleAccess);
        } catch (const std::exception& e) {
            signedOut = errorText(e);
        }
        if (signedOut) {
            if (isStale(generation))
                co_return;
            PerfProbe::phase("user");
            logger().error(*signedOut);
            co_await AuthProvider::instance().init(std::nullopt);
            if (isStale(generation))
                co_return;
            AppRouterProvider::instance().navigateTo(AppRoute::signin);
        }
        // Without this return a successful boot would run on into the failure steps below.
        co_return;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // A stale run must stop before discardTransport(), which would otherwise act on the client a
    // newer run is using.
    if (isStale(generation))
        co_return;
    logger().error(QStringLiteral("Exception on application boot: ") + failure);
    // The link of a failed boot is closed here, so that its end does not count as a crash.
    ipc.discardTransport();
    GlobalProvider::instance().setPrebootError(preBootErrorText(), PreBootReason::unreachable);
    startDetached(delayedReboot(), "delayedReboot");
}

QCoro::Task<void> TarnwickApplication::delayedReboot() {
    if (_rebootPending)
        co_return; // one reboot at a time
    // Set before the wait, so that a second call during the delay returns at once.
    _rebootPending = true;
    const quint64 generation = _generation;
    co_await sleepPrecisely(AppTimings::rebootDelay);
    if (isStale(generation))
        co_return; // a crash or a reset came in between and owns the next reboot
    // Cleared before the reboot starts, so that a boot that fails again can schedule the next one.
    _rebootPending = false;
    startDetached(reboot(), "reboot");
}

// Lets a new delayedReboot() begin while an older one still sleeps: the older one wakes with a
// stale number and leaves the flag alone, as it may now belong to the newer wait.
void TarnwickApplication::invalidate() {
    ++_generation;
    _rebootPending = false;
}

void TarnwickApplication::reset() {
    invalidate();
    _rootContext = nullptr;
}

void TarnwickApplication::forgetView(AppView* view) {
    // A late call for an earlier view leaves the current one in place.
    if (_rootContext == view)
        _rootContext = nullptr;
}

SDKConfig TarnwickApplication::changedServiceConfig(const SDKConfig& current, std::optional<bool> debugLog,
                                                    std::optional<std::optional<qint64>> port) {
    SDKConfig next = current.clone();
    if (debugLog == true)
        next.logLevel = SDKLogLevel::Debug;
    else if (debugLog == false && current.logLevel == SDKLogLevel::Debug)
        next.logLevel = SDKLogLevel::Info;
    // An empty outer optional keeps the port as it is; an outer one holding an empty inner value
    // overwrites it with none.
    if (port)
        next.sdkNodePort = *port;
    return next;
}

QCoro::Task<void> TarnwickApplication::restartServiceWith(SDKConfig config) {
    IPCClient& ipc = IPCClient::instance();
    // Outside the try: if saving fails, the error reaches the caller and no restart is requested.
    co_await ipc.setSDKConfig(std::move(config));
    try {
        co_await ipc.restartService();
    } catch (const LinkLostError&) {
        // The service went down to restart before it answered.
    }
}

void TarnwickApplication::resetStateHolders() {
    IPCClient::instance().reset();
    GlobalProvider::instance().reset();
    AppRouterProvider::instance().reset();
    AuthProvider::instance().reset();
    InvisibleAccessProvider::instance().reset();
    InvisibleServiceProvider::instance().reset();
}

QCoro::Task<void> TarnwickApplication::reboot() {
    // Raised before the resets, so that a suspended boot finds itself stale instead of writing
    // into the cleared state. The boot started below copies the new number.
    ++_generation;
    resetStateHolders();
    startDetached(boot(_rootContext), "boot");
    co_return;
}

QCoro::Task<void> TarnwickApplication::setAppCrash() {
    // Has to come before delayedReboot() below, which would return at once if an earlier wait
    // still held the flag. The delay therefore counts anew from this crash.
    invalidate();
    GlobalProvider::instance().setAppCrash();
    if (_rootContext)
        _rootContext->closeAllDialogs();
    startDetached(delayedReboot(), "delayedReboot");
    co_return;
}

QCoro::Task<void> TarnwickApplication::closeWindow() {
    // From here on no start goes out, so the stop below is the client's last word on the route.
    GlobalProvider::instance().setClosing();
    AppView* view = AppView::current();
    if (view)
        view->hideWindow();
    // Not awaited, so a slow answer cannot hold up the exit; the delay below gives the request
    // time to go out before stop() ends the client.
    startDetached(IPCClient::instance().stopUser(), "stopUser");
    co_await sleepPrecisely(AppTimings::exitDelay);
    co_await IPCClient::instance().stop();
    if (view)
        view->destroyWindow();
    exitProcess(0);
}
