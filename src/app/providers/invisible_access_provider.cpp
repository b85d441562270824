#include "app/providers/invisible_access_provider.h"
#include "app/providers/global_provider.h"

#include "app/core/app_view.h"
#include "app/ipc_client/ipc_client.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "shared/exceptions.h"

#include <QSet>

QString nodeRoleCaption(NodeRole role) {
    switch (role) {
    case NodeRole::pu1:
        return QStringLiteral("Pu1");
    case NodeRole::pu2:
        return QStringLiteral("Pu2");
    case NodeRole::slave:
        return QStringLiteral("Slave");
    case NodeRole::master:
        return QStringLiteral("Master");
    case NodeRole::holo:
        return QStringLiteral("Holonode");
    }
    return QString();
}

QString convertNodeToString(const TarnwickNode& node) {
    return node.address + QStringLiteral(" (") + node.country + QLatin1Char(')');
}

QStringList convertListNodeToListString(const QList<TarnwickNode>& nodes) {
    QStringList out;
    out.reserve(nodes.size());
    for (const TarnwickNode& node : nodes)
        out.append(convertNodeToString(node));
    return out;
}

InvisibleAccessProvider* InvisibleAccessProvider::_instance = nullptr;

InvisibleAccessProvider& InvisibleAccessProvider::instance() {
    if (!_instance)
        _instance = new InvisibleAccessProvider();
    return *_instance;
}

const QList<TarnwickNode>& InvisibleAccessProvider::nodesOf(NodeRole role) const {
    switch (role) {
    case NodeRole::pu1:
        return pu1Nodes;
    case NodeRole::pu2:
        return pu2Nodes;
    case NodeRole::slave:
        return slaveNodes;
    case NodeRole::master:
        return masterNodes;
    case NodeRole::holo:
        return holoNodes;
    }
    return pu1Nodes;
}

int& InvisibleAccessProvider::indexRef(NodeRole role) {
    switch (role) {
    case NodeRole::pu1:
        return pu1Index;
    case NodeRole::pu2:
        return pu2Index;
    case NodeRole::slave:
        return slaveIndex;
    case NodeRole::master:
        return masterIndex;
    case NodeRole::holo:
        return holoIndex;
    }
    return pu1Index;
}

int InvisibleAccessProvider::indexOf(NodeRole role) const {
    return const_cast<InvisibleAccessProvider*>(this)->indexRef(role);
}

const TarnwickNode* InvisibleAccessProvider::selectedNodePtr(NodeRole role) const {
    const QList<TarnwickNode>& list = nodesOf(role);
    const int index = indexOf(role);
    if (index < 0 || index >= list.size())
        return nullptr;
    return &list.at(index);
}

std::optional<TarnwickNode> InvisibleAccessProvider::selectedNode(NodeRole role) const {
    if (const TarnwickNode* node = selectedNodePtr(role))
        return *node;
    return std::nullopt;
}

QCoro::Task<void> InvisibleAccessProvider::fetchData() {
    IPCClient& ipc = IPCClient::instance();
    // All three at once; each task is already running when the first is awaited.
    auto puTask = ipc.getListSnodes();
    const quint64 load = ++_loadGeneration;
    auto masterTask = ipc.getListMaster();
    auto holoTask = ipc.getListHolo();
    QList<TarnwickNode> pu = co_await std::move(puTask);
    QList<TarnwickNode> master = co_await std::move(masterTask);
    QList<TarnwickNode> holo = co_await std::move(holoTask);
    if (load != _loadGeneration)
        co_return; // a newer load (or a reset) owns the lists now
    TarnwickNodePool pool =
        TarnwickNodePool::getPoolFromIPC({std::move(pu), std::move(master), std::move(holo)});

    pu1Nodes = pool.puNodes;
    pu2Nodes = pool.puNodes;
    slaveNodes = pool.puNodes;
    masterNodes = pool.masterNodes;
    holoNodes = pool.holoNodes;
    // QList shares its data until written: give each role a list of its own.
    pu2Nodes.detach();
    slaveNodes.detach();

    QList<TarnwickNode> all;
    QSet<QString> seen;
    for (const auto* list : {&pool.puNodes, &pool.masterNodes, &pool.holoNodes})
        for (const TarnwickNode& node : *list)
            if (!seen.contains(node.address)) {
                seen.insert(node.address);
                all.append(node);
            }
    allNodes = std::move(all);

    co_await generateRandomRoute(std::nullopt);
    if (load != _loadGeneration)
        co_return;

    QStringList found;
    for (const TarnwickNode& node : std::as_const(holoNodes))
        if (!found.contains(node.country))
            found.append(node.country);
    countries = std::move(found);
    isReady = true;
    emit changed();
}

QCoro::Task<void> InvisibleAccessProvider::generateRandomRoute(std::optional<QString> country) {
    const quint64 load = _loadGeneration;
    const TarnwickRoute route = co_await IPCClient::instance().getRandomRoute(std::move(country));
    if (load != _loadGeneration)
        co_return; // the lists it maps onto were replaced meanwhile
    applyRoute(route);
}

void InvisibleAccessProvider::applyRoute(const TarnwickRoute& route) {
    pu1Index = int(pu1Nodes.indexOf(route.pu1));
    pu2Index = int(pu2Nodes.indexOf(route.pu2));
    masterIndex = int(masterNodes.indexOf(route.ps1));
    slaveIndex = int(slaveNodes.indexOf(route.ps2));
    holoIndex = int(holoNodes.indexOf(route.pr));
}

QCoro::Task<void> InvisibleAccessProvider::setCountryIndex(int index) {
    if (index < 0 || index >= countries.size())
        co_return;
    const quint64 load = _loadGeneration;
    const TarnwickRoute route = co_await IPCClient::instance().getRandomRoute(countries.at(index));
    // A connect pressed while the route was on its way locked the route: the nodes sent stay shown.
    if (load != _loadGeneration || sdkState != SDKState::disconnected)
        co_return;
    applyRoute(route);
    emit changed();
}

void InvisibleAccessProvider::toggleCustomNodes() {
    showCustomNodes = !showCustomNodes;
    emit changed();
}

void InvisibleAccessProvider::setNodeRoleIndex(NodeRole role, int index) {
    indexRef(role) = index;
    emit changed();
}

std::optional<NodeRole> InvisibleAccessProvider::getNodeRole(const TarnwickNode& node) const {
    for (NodeRole role : kAllNodeRoles) {
        const TarnwickNode* selected = selectedNodePtr(role);
        if (selected && *selected == node)
            return role;
    }
    return std::nullopt;
}

QCoro::Task<void> InvisibleAccessProvider::connectOrDisconnect(AppView& context) {
    if (sdkState == SDKState::disconnected) {
        // The order of the route on the wire: Pu1, Pu2, Master, Slave, Holonode.
        QStringList route;
        QSet<QString> unique;
        for (NodeRole role :
             {NodeRole::pu1, NodeRole::pu2, NodeRole::master, NodeRole::slave, NodeRole::holo}) {
            const auto node = selectedNode(role);
            if (!node) {
                // A role without a node (an empty list, or a route node missing from it).
                context.showAlert(msg::error::there_are_not_enough_nodes_to_make_a_route());
                emit changed();
                co_return;
            }
            route.append(node->address);
            unique.insert(node->address);
        }
        if (unique.size() < 5) {
            context.showAlert(msg::error::error_you_have_duplicated_nodes());
            emit changed();
            co_return;
        }
        GlobalProvider& global = GlobalProvider::instance();
        sdkState = SDKState::connecting;
        _ownRoute = true;
        const quint64 serial = global.routeStatusSerial();
        emit changed();
        bool refused = false;
        std::exception_ptr passOn;
        try {
            co_await IPCClient::instance().setConnectionSettings(
                TarnwickSDKConnSettings{autoRetry, killSwitch});
        } catch (const LinkLostError&) {
            co_return; // the crash path tells the user and starts again from the service's state
        } catch (const std::exception& e) {
            // Without its settings the route is not started: a refused start.
            logger().error(QStringLiteral("Cannot set connection settings"), errorText(e));
            context.showAlert(msg::error::error_message(errorMessage(e)));
            refused = true;
        }
        if (!refused) {
            try {
                const auto info = co_await IPCClient::instance().startPrivacyRoute(route);
                logger().debug(routeInfoText(info));
            } catch (const LinkLostError&) {
                co_return;
            } catch (const TarnwickSDKException& e) {
                context.showAlert(msg::error::error_message(e.message()));
                refused = true;
            } catch (...) {
                passOn = std::current_exception();
            }
        }
        // A refusal may come without any event: never stay "connecting" for good. Whatever
        // route the service then reports is not this connect's.
        if (refused || passOn) {
            _ownRoute = false;
            co_await global.recoverRouteStatus(serial, SDKState::disconnected);
        }
        emit changed();
        if (passOn)
            std::rethrow_exception(passOn);
        co_return;
    }
    GlobalProvider& global = GlobalProvider::instance();
    const SDKState before = sdkState;
    sdkState = SDKState::disconnecting;
    const quint64 serial = global.routeStatusSerial();
    emit changed();
    std::exception_ptr passOn;
    try {
        co_await IPCClient::instance().stopUser();
    } catch (const LinkLostError&) {
        co_return;
    } catch (...) {
        passOn = std::current_exception();
    }
    if (passOn)
        co_await global.recoverRouteStatus(serial, before);
    emit changed();
    if (passOn)
        std::rethrow_exception(passOn);
}

void InvisibleAccessProvider::setAutoRetry(bool value) {
    autoRetry = value;
    if (!value) {
        killSwitch = false;
        TarnwickPreferences::setKillSwitch(false);
    }
    TarnwickPreferences::setAutoReconnect(value);
    emit changed();
}

void InvisibleAccessProvider::setKillSwitch(bool value) {
    killSwitch = value;
    TarnwickPreferences::setKillSwitch(value);
    emit changed();
}

void InvisibleAccessProvider::onStateChanged(SDKState state) {
    // A route that went down, even for a moment, is no longer the one this page started.
    if (state == SDKState::disconnected)
        _ownRoute = false;
    sdkState = state;
    emit changed();
}

void InvisibleAccessProvider::clearReadyState() {
    // A stored value of another type (an edited file) reads as off rather than breaking the page.
    try {
        autoRetry = TarnwickPreferences::getAutoReconnect();
    } catch (const TypeError& e) {
        logger().error(QStringLiteral("Cannot read auto retry preference"), e.message());
        autoRetry = false;
    }
    try {
        killSwitch = TarnwickPreferences::getKillSwitch();
    } catch (const TypeError& e) {
        logger().error(QStringLiteral("Cannot read kill switch preference"), e.message());
        killSwitch = false;
    }
    showCustomNodes = false;
    isReady = false;
    ++_loadGeneration; // a load still on its way belongs to a page that is gone
    emit changed();
}

void InvisibleAccessProvider::reset() {
    ++_loadGeneration;
    _ownRoute = false;
    isReady = false;
    sdkState = SDKState::disconnected;
    showCustomNodes = false;
    pu1Index = pu2Index = slaveIndex = masterIndex = holoIndex = 0;
}

void InvisibleAccessProvider::clearInvisibleAccess() {
    reset();
    emit changed();
}

bool InvisibleAccessProvider::screenBigEnoughForMap(const AppView& context) const {
    return context.windowWidth() > 800;
}

void InvisibleAccessProvider::toggleMap(AppView& context) {
    if (screenBigEnoughForMap(context))
        context.resizeWindow(600, 720);
    else
        context.resizeWindow(1200, 720);
}

void InvisibleAccessProvider::setCanToggleMap(bool value) {
    canToggleMap = value;
    emit changed();
}
