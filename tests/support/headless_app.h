#pragma once

#include "app/application.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "support/app_fixture.h"
#include "support/sim_process.h"

#include <QStringList>

#include <memory>

// The client's logic without a window, against the substitute service: the state holders start
// clean, log lines are kept, and the helpers boot, sign in and open the features as the screens
// would.
class HeadlessApp {
public:
    HeadlessApp();
    ~HeadlessApp();

    std::unique_ptr<AppFixture> fx = std::make_unique<AppFixture>();
    std::unique_ptr<SimProcess> sim;
    QStringList log;

    static TarnwickApplication& app() { return TarnwickApplication::instance(); }
    static AppRouterProvider& router() { return AppRouterProvider::instance(); }
    static GlobalProvider& global() { return GlobalProvider::instance(); }
    static InvisibleAccessProvider& access() { return InvisibleAccessProvider::instance(); }
    static InvisibleServiceProvider& services() { return InvisibleServiceProvider::instance(); }

    // Starts the substitute service and points the client at it.
    bool startSim(const QStringList& args = {});
    int bootFailures() const;
    // How many requests of this procedure the service received.
    int requestsOf(const char* procedure) const;

    void signInDemo();
    void startDetachedBoot();
    // Boots and waits until the router leaves the loading screen for `route`.
    void bootTo(AppRoute route);
    // Boots, signs the demo user in and loads Invisible Access.
    void bootSignedIn();
};
