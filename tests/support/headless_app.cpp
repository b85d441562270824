/*
 * Drives the client's singletons through boot, sign-in and loading against a simulator process.
 * startSim() has to come before the helpers that need the service, and it exports the socket path
 * the client connects to. The boot helpers build on one another: bootSignedIn() calls bootTo(),
 * which starts the boot and spins the event loop until the route appears.
 */
#include "support/headless_app.h"

#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "runtime/log_desktop.h"
#include "support/coro_test.h"

#include <QTest>

HeadlessApp::HeadlessApp() {
    logger().setSink([this](const QByteArray& l) { log << QString::fromUtf8(l); });
}

// The sink goes first because it captures this and writes to log. The fixture then resets the
// client while the simulator is still alive.
HeadlessApp::~HeadlessApp() {
    logger().setSink({});
    fx.reset();
    sim.reset();
    qunsetenv("TARNWICKD_SOCKET");
}

bool HeadlessApp::startSim(const QStringList& args) {
    sim = std::make_unique<SimProcess>();
    if (!sim->start(args))
        return false;
    sim->exportSocketPath();
    return true;
}

int HeadlessApp::bootFailures() const {
    return int(log.filter(QStringLiteral("Exception on application boot")).size());
}

int HeadlessApp::requestsOf(const char* procedure) const {
    // The space after the name keeps a longer procedure name with the same beginning from being
    // counted.
    return int(
        QString::fromUtf8(sim->output()).count(QStringLiteral("request %1 ").arg(QLatin1String(procedure))));
}

void HeadlessApp::signInDemo() {
    auto signin = runTask(IPCClient::instance().userSignin(QStringLiteral("demo@tarnwick.example"),
                                                           QStringLiteral("orva-demo")));
    // Comes before the value is read, since a task that threw leaves it empty.
    signin.rethrow();
    QVERIFY(signin.value->value);
}

void HeadlessApp::startDetachedBoot() {
    startTask(app().boot(&fx->view));
}

void HeadlessApp::bootTo(AppRoute route) {
    startDetachedBoot();
    QVERIFY(spinUntil([&] { return router().currentRoute() == route; }));
}

void HeadlessApp::bootSignedIn() {
    bootTo(AppRoute::signin);
    signInDemo();
    QVERIFY(runTask(AuthProvider::instance().reloadUser()).value.value_or(false));
    router().navigateTo(AppRoute::invisibleAccess);
    runTask(access().fetchData()).rethrow();
    QVERIFY(access().isReady());
}
