#include "app/providers/invisible_access_provider.h"
#include "app/providers/global_provider.h"

#include "app/core/app_view.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "shared/exceptions.h"

#include <QSet>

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

// A role's candidates and selected index, for the holder itself and for readers alike.
template <typename Self> auto InvisibleAccessProvider::slotOf(Self& self, NodeRole role) {
    struct Slot {
        decltype(&self._pu1Nodes) nodes;
        decltype(&self._pu1Index) index;
    };
    switch (role) {
    case NodeRole::pu2:
        return Slot{&self._pu2Nodes, &self._pu2Index};
    case NodeRole::slave:
        return Slot{&self._slaveNodes, &self._slaveIndex};
    case NodeRole::master:
        return Slot{&self._masterNodes, &self._masterIndex};
    case NodeRole::holo:
        return Slot{&self._holoNodes, &self._holoIndex};
    case NodeRole::pu1:
        break;
    }
    return Slot{&self._pu1Nodes, &self._pu1Index};
}

const QList<TarnwickNode>& InvisibleAccessProvider::nodesOf(NodeRole role) const {
    return *slotOf(*this, role).nodes;
}

int InvisibleAccessProvider::indexOf(NodeRole role) const {
    return *slotOf(*this, role).index;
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

    _pu1Nodes = pool.puNodes;
    _pu2Nodes = pool.puNodes;
    _slaveNodes = pool.puNodes;
    _masterNodes = pool.masterNodes;
    _holoNodes = pool.holoNodes;
    // QList shares its data until written: give each role a list of its own.
    _pu2Nodes.detach();
    _slaveNodes.detach();

    QList<TarnwickNode> all;
    QSet<QString> seen;
    for (const auto* list : {&pool.puNodes, &pool.masterNodes, &pool.holoNodes})
        for (const TarnwickNode& node : *list)
            if (!seen.contains(node.address)) {
                seen.insert(node.address);
                all.append(node);
            }
    _allNodes = std::move(all);

    co_await generateRandomRoute(std::nullopt);
    if (load != _loadGeneration)
        co_return;

    QStringList found;
    for (const TarnwickNode& node : std::as_const(_holoNodes))
        if (!found.contains(node.country))
            found.append(node.country);
    _countries = std::move(found);
    _isReady = true;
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
    _pu1Index = int(_pu1Nodes.indexOf(route.pu1));
    _pu2Index = int(_pu2Nodes.indexOf(route.pu2));
    _masterIndex = int(_masterNodes.indexOf(route.ps1));
    _slaveIndex = int(_slaveNodes.indexOf(route.ps2));
    _holoIndex = int(_holoNodes.indexOf(route.pr));
}

QCoro::Task<void> InvisibleAccessProvider::setCountryIndex(int index) {
    if (index < 0 || index >= _countries.size())
        co_return;
    const quint64 load = _loadGeneration;
    const TarnwickRoute route = co_await IPCClient::instance().getRandomRoute(_countries.at(index));
    // A connect pressed while the route was on its way locked the route: the nodes sent stay shown.
    if (load != _loadGeneration || sdkState() != SDKState::disconnected)
        co_return;
    applyRoute(route);
    emit changed();
}

void InvisibleAccessProvider::toggleCustomNodes() {
    _showCustomNodes = !_showCustomNodes;
    emit changed();
}

void InvisibleAccessProvider::setNodeRoleIndex(NodeRole role, int index) {
    *slotOf(*this, role).index = index;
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

namespace {
// The connection settings were refused: without them the route is not started.
class SettingsRefused : public GeneralError {
public:
    using GeneralError::GeneralError;
};

// A connect abandoned because the client is closing: nobody is left to tell.
class ClosingAbandoned : public GeneralError {
public:
    ClosingAbandoned() : GeneralError(QStringLiteral("The client is closing")) {}
};
} // namespace

QCoro::Task<void> InvisibleAccessProvider::startRoute(QStringList route) {
    try {
        co_await IPCClient::instance().setConnectionSettings(
            TarnwickSDKConnSettings{_autoRetry, _killSwitch});
    } catch (const LinkLostError&) {
        throw;
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("Cannot set connection settings"), errorText(e));
        throw SettingsRefused(errorMessage(e));
    }
    // The window was closed while the settings were on their way: its stop has gone out, and no
    // start may follow it.
    if (GlobalProvider::instance().isClosing())
        throw ClosingAbandoned();
    const auto info = co_await IPCClient::instance().startPrivacyRoute(std::move(route));
    logger().debug(routeInfoText(info));
}

QCoro::Task<void> InvisibleAccessProvider::connectOrDisconnect(AppView& context) {
    if (sdkState() != SDKState::disconnected) {
        // A refused stop is passed on: the page tells it.
        const Request stop = [] { return IPCClient::instance().stopUser(); };
        const RefusalHandler passOn = [](std::exception_ptr refusal) { return refusal; };
        co_await changeRoute(SDKState::disconnecting, sdkState(), stop, passOn);
        co_return;
    }
    QStringList route;
    QSet<QString> unique;
    for (const RouteRoleOnWire& place : kRouteWireOrder) {
        const TarnwickNode* node = selectedNodePtr(place.role);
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
    _ownRoute = true;
    // The settings and the start-route are told here when the network layer refused them; any
    // other refusal of the start is passed on to the page. Whatever route the service then
    // reports is not this connect's.
    const Request start = [this, route] { return startRoute(route); };
    const RefusalHandler tell = [this, &context](std::exception_ptr refusal) -> std::exception_ptr {
        _ownRoute = false;
        try {
            std::rethrow_exception(refusal);
        } catch (const SettingsRefused& e) {
            context.showAlert(msg::error::error_message(e.message()));
        } catch (const TarnwickSDKException& e) {
            context.showAlert(msg::error::error_message(e.message()));
        } catch (const ClosingAbandoned&) {
        } catch (...) {
            return refusal;
        }
        return nullptr;
    };
    co_await changeRoute(SDKState::connecting, SDKState::disconnected, start, tell);
}

QString InvisibleAccessProvider::connectButtonLabel(SDKState state) {
    switch (state) {
    case SDKState::disconnected:
        return msg::common::connect();
    case SDKState::connecting:
        return msg::status::connecting();
    case SDKState::connected:
    case SDKState::reconnecting:
        return msg::common::disconnect();
    case SDKState::disconnecting:
        // The button already names where the press leads, while the spinner shows the wait.
        return msg::status::disconnected();
    }
    return msg::common::connect();
}

bool InvisibleAccessProvider::connectOffered() const {
    return AppRouterProvider::instance().currentRoute() == AppRoute::invisibleAccess && _isReady &&
           !isBusy(sdkState()) && !GlobalProvider::instance().isClosing();
}

QCoro::Task<ActionOutcome> InvisibleAccessProvider::pressConnect(AppView& context,
                                                                 std::optional<SDKState> shown,
                                                                 std::optional<RouteIntent> intent) {
    if (const auto stop = pressGate(context, shown, intent))
        co_return *stop;
    // A refusal is told in the context; anything else that ends the request is told there too.
    // The link's loss is told by the crash path (the change of route returns quietly then).
    CountingView counted(context);
    try {
        co_await connectOrDisconnect(counted);
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("Connect or disconnect failed"), errorText(e));
        counted.showAlert(msg::error::error_message(errorMessage(e)));
    }
    co_return counted.alerts > 0 ? ActionOutcome::refused : ActionOutcome::acted;
}

bool InvisibleAccessProvider::chooseAutoRetry(AppView& context, bool value) {
    if (refusedWhileLocked(context))
        return false;
    setAutoRetry(value);
    return true;
}

bool InvisibleAccessProvider::chooseKillSwitch(AppView& context, bool value) {
    if (refusedWhileLocked(context))
        return false;
    // Unticking too: the two boxes change only through a state the service accepts.
    if (!_autoRetry) {
        context.showAlert(msg::invisible_access::kill_switch_requires_auto_reconnect_to_be_enabled());
        return false;
    }
    setKillSwitch(value);
    return true;
}

QCoro::Task<ActionOutcome> InvisibleAccessProvider::chooseCountry(AppView& context, int index) {
    if (refusedWhileLocked(context))
        co_return ActionOutcome::refused;
    if (index < 0 || index >= _countries.size())
        co_return ActionOutcome::unchanged;
    co_await setCountryIndex(index);
    co_return ActionOutcome::acted;
}

bool InvisibleAccessProvider::chooseNode(AppView& context, NodeRole role, int index) {
    if (refusedWhileLocked(context))
        return false;
    setNodeRoleIndex(role, index);
    return true;
}

bool InvisibleAccessProvider::useConnectionChoices(AppView& context, TarnwickSDKConnSettings choices) {
    if (refusedWhileLocked(context))
        return false;
    if (choices.killSwitch && !choices.autoReconnect) {
        context.showAlert(msg::invisible_access::kill_switch_requires_auto_reconnect_to_be_enabled());
        return false;
    }
    _autoRetry = choices.autoReconnect;
    _killSwitch = choices.killSwitch;
    emit changed();
    return true;
}

void InvisibleAccessProvider::setAutoRetry(bool value) {
    _autoRetry = value;
    if (!value) {
        _killSwitch = false;
        TarnwickPreferences::setKillSwitch(false);
    }
    TarnwickPreferences::setAutoReconnect(value);
    emit changed();
}

void InvisibleAccessProvider::setKillSwitch(bool value) {
    _killSwitch = value;
    TarnwickPreferences::setKillSwitch(value);
    emit changed();
}

void InvisibleAccessProvider::stateTaken(SDKState, SDKState now) {
    // A route that went down, even for a moment, is not the one this page started.
    if (now == SDKState::disconnected)
        _ownRoute = false;
}

void InvisibleAccessProvider::clearReadyState() {
    // A stored value of another type (an edited file) reads as off rather than breaking the page.
    try {
        _autoRetry = TarnwickPreferences::getAutoReconnect();
    } catch (const TypeError& e) {
        logger().error(QStringLiteral("Cannot read auto retry preference"), e.message());
        _autoRetry = false;
    }
    try {
        _killSwitch = TarnwickPreferences::getKillSwitch();
    } catch (const TypeError& e) {
        logger().error(QStringLiteral("Cannot read kill switch preference"), e.message());
        _killSwitch = false;
    }
    _showCustomNodes = false;
    _isReady = false;
    ++_loadGeneration; // a load still on its way belongs to a page that is gone
    emit changed();
}

void InvisibleAccessProvider::reset() {
    ++_loadGeneration;
    _ownRoute = false;
    _isReady = false;
    resetState();
    _showCustomNodes = false;
    _pu1Index = _pu2Index = _slaveIndex = _masterIndex = _holoIndex = 0;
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
        context.resizeWindow(Config::WINDOW_WIDTH, Config::WINDOW_HEIGHT);
    else
        context.resizeWindow(Config::WINDOW_MAP_WIDTH, Config::WINDOW_HEIGHT);
}

void InvisibleAccessProvider::setCanToggleMap(bool value) {
    _canToggleMap = value;
    emit changed();
}
