/*
 * Answers the procedures of a simulated route service: handle() takes a procedure with its JSON
 * arguments and either returns the inner data of the reply or throws a SimError. Accounts, nodes
 * and services come from the catalog, while the signed-in user and both kinds of settings live in
 * _state, which saveState() writes out after a change. At most one route exists; a start, stop or
 * loss sets a waiting status and arms the one-shot _routeTimer, and advanceRoute() then completes
 * the step. A stored SDK configuration takes effect only when applyConfig() copies it to
 * _activeConfig, at construction and in restart().
 */
#include "sim/sim_service.h"

#include "app/utils/small_functions.h"
#include "config/config.h"
#include "shared/totp.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

namespace {
// Upper bound on sign-ins waiting for their one-time code. login() enforces it by emptying the
// table, so the next sign-in after 256 live steps cancels them all.
constexpr int kMaxPendingMfaSteps = 256;

std::string text(const QString& s) {
    return ss(s);
}

// Reverse lookup by trial: it walks the enum values from 0 up to platform_responded_error and
// returns the first whose code matches. An enumerator with a larger value would not be found, so
// the upper limit has to follow the enum when it grows.
std::optional<TarnwickSDKError> sdkErrorOfCode(int code) {
    for (int i = 0; i <= int(TarnwickSDKError::platform_responded_error); ++i)
        if (sdkErrorCode(TarnwickSDKError(i)) == code)
            return TarnwickSDKError(i);
    return std::nullopt;
}

// Picks one entry at random and removes it, so the same node is never picked twice.
const Json* takeRandom(QList<const Json*>& pool) {
    if (pool.isEmpty())
        return nullptr;
    // bounded(n) returns 0 to n-1, which is a valid index only because the empty pool was handled
    // above.
    const qsizetype i = qsizetype(QRandomGenerator::global()->bounded(quint32(pool.size())));
    return pool.takeAt(i);
}
} // namespace

// ---- errors --------------------------------------------------------------------

SimError SimError::platform(TarnwickAPIError code, const QString& message) {
    SimError e;
    e.kind = Kind::platform;
    e.data = Json::object();
    e.data["platform_code"] = text(apiErrorName(code));
    if (!message.isEmpty())
        e.data["message"] = text(message);
    return e;
}

// Goes through the numeric code, so that named errors and scripted bare numbers end up with the
// same data layout.
SimError SimError::sdk(TarnwickSDKError code, const QString& message) {
    return sdkCode(sdkErrorCode(code), message);
}

// Takes any integer, since parseSimFailure() also accepts codes that have no TarnwickSDKError.
// Unlike a platform error, the message is always present, even when empty.
SimError SimError::sdkCode(int code, const QString& message) {
    SimError e;
    e.kind = Kind::sdk;
    e.data = Json::object();
    e.data["code"] = code;
    e.data["message"] = text(message);
    return e;
}

// The text travels in the error member; data keeps its default, an empty object.
SimError SimError::service(const QString& error) {
    SimError e;
    e.kind = Kind::service;
    e.error = error;
    return e;
}

const char* SimError::what() const noexcept {
    // The returned pointer must outlive this call, so the text is kept in a mutable member. It
    // stays valid until the next what() on the same object or until that object is destroyed.
    _what = kind == Kind::service ? ss(error) : data.dump();
    return _what.c_str();
}

// Checks the procedure, then the class, then the code, so *problem describes the first part that
// is wrong. It is written only on failure and must not be null.
std::optional<std::pair<IPCProcedureName, SimError>>
parseSimFailure(const QString& procedure, const QString& kind, const QString& code, QString* problem) {
    const auto name = procedureFromName(procedure);
    if (!name) {
        *problem = QStringLiteral("unknown procedure: ") + procedure;
        return std::nullopt;
    }
    if (kind == QLatin1String("platform")) {
        // A missing code becomes ERR_UNKNOWN and then passes through the same name lookup as a
        // given one.
        const QString codeName = code.isEmpty() ? QStringLiteral("ERR_UNKNOWN") : code;
        const auto api = apiErrorFromName(codeName);
        if (!api) {
            *problem = QStringLiteral("unknown platform error code: ") + code;
            return std::nullopt;
        }
        return std::make_pair(*name, SimError::platform(*api));
    }
    if (kind == QLatin1String("sdk")) {
        // Must start as true: without a code the system_error branch is taken and toInt() never
        // writes to it. With a code such as "12x", or one too large for an int, toInt() sets it to
        // false.
        bool ok = true;
        const int number = code.isEmpty() ? sdkErrorCode(TarnwickSDKError::system_error) : code.toInt(&ok);
        if (!ok) {
            *problem = QStringLiteral("sdk error code must be an integer: ") + code;
            return std::nullopt;
        }
        // A number without a name is accepted too. If 77 had no enumerator, the message would read
        // "Simulated failure (code 77)".
        const auto known = sdkErrorOfCode(number);
        const QString label = known ? sdkErrorName(*known) : QStringLiteral("code %1").arg(number);
        return std::make_pair(*name,
                              SimError::sdkCode(number, QStringLiteral("Simulated failure (%1)").arg(label)));
    }
    if (kind == QLatin1String("service")) {
        // A service error carries only text, so a code given here would have nowhere to go; it is
        // refused instead of being dropped silently.
        if (!code.isEmpty()) {
            *problem = QStringLiteral("a service failure takes no code");
            return std::nullopt;
        }
        return std::make_pair(*name, SimError::service(QStringLiteral("Simulated failure of ") + procedure));
    }
    *problem = QStringLiteral("error class must be platform, sdk or service: ") + kind;
    return std::nullopt;
}

// ---- service -------------------------------------------------------------------

SimService::SimService(SimCatalog catalog, SimStateStore store, SimLog& log, SimSettings settings,
                       QObject* parent)
    : QObject(parent), _catalog(std::move(catalog)), _store(std::move(store)), _log(log),
      _settings(std::move(settings)) {
    // A problem while loading is not fatal: it is logged, and the simulation runs on with whatever
    // state load() returned.
    QString problem;
    _state = _store.load(&problem);
    if (!problem.isEmpty())
        _log.warning(problem);
    // The catalog may no longer contain the account that was stored. The id is cleared in memory
    // only; the stored state keeps it until the next saveState().
    if (!_state.userId.isEmpty() && !_catalog.accountById(_state.userId)) {
        _log.warning(QStringLiteral("stored user %1 is unknown; nobody is signed in").arg(_state.userId));
        _state.userId.clear();
    }
    // Sets the stored log level, so the warnings above are still logged under the level the log
    // had before.
    applyConfig();
    // One shot serves one transition. start() on a running timer replaces the pending shot, so
    // there is never more than one transition due.
    _routeTimer.setSingleShot(true);
    connect(&_routeTimer, &QTimer::timeout, this, &SimService::advanceRoute);
    if (const SimAccount* user = _catalog.accountById(_state.userId))
        _log.info(QStringLiteral("signed in from the previous run: ") + user->email);
}

Json SimService::handle(IPCProcedureName procedure, const Json& args) {
    // Scripted failures come before everything else, including the sign-in and argument checks, so
    // a procedure that is made to fail changes no state.
    if (auto it = _failures.find(procedure); it != _failures.end()) {
        _log.info(QStringLiteral("scripted failure of ") + procedureName(procedure));
        // Throws a copy; the entry stays in the map, and the procedure keeps failing until the
        // failure is cleared.
        throw it->second;
    }
    // Sign-in is not checked here but by the procedures that need it, through requireUser().
    // Settings, configuration, log and the list of routes are answered with nobody signed in.
    switch (procedure) {
    case IPCProcedureName::get_service_info:
        return serviceInfo();
    case IPCProcedureName::get_nodes_list:
        return nodesList(args);
    case IPCProcedureName::get_random_route:
        return randomRoute(args);
    case IPCProcedureName::do_set_connection_settings:
        return setConnectionSettings(args);
    case IPCProcedureName::get_sdk_config:
        return sdkConfig();
    case IPCProcedureName::do_set_sdk_config:
        return setSdkConfig(args);
    case IPCProcedureName::get_all_routes:
        return allRoutes();
    case IPCProcedureName::do_route_start:
        return routeStart(args);
    case IPCProcedureName::do_route_stop:
        return routeStop();
    case IPCProcedureName::get_log:
        return log();
    case IPCProcedureName::do_restart_service:
        return Json::object(); // the server restarts after replying
    case IPCProcedureName::get_latest_version:
        return Json{{"version", text(_settings.latestVersion)}};
    case IPCProcedureName::do_platform_user_login:
        return login(args);
    case IPCProcedureName::do_platform_user_response_mfa:
        return responseMfa(args);
    case IPCProcedureName::do_platform_user_logout:
        return logout();
    case IPCProcedureName::get_platform_user_info:
        return userInfo();
    case IPCProcedureName::get_user_services_accesses:
        return userServices();
    }
    // Reached only by a value without a case, as each case returns. Leaving out a default lets
    // compilers warn when a new procedure is not handled.
    throw SimError::service(QStringLiteral("Unhandled procedure"));
}

Json SimService::serviceInfo() const {
    Json out = Json::object();
    // The key is present in either case, with an explicit null when there is no error. Both
    // branches are wrapped in Json because the conditional operator needs a common type.
    out["preBootError"] = _settings.preBootError ? Json(text(*_settings.preBootError)) : Json(nullptr);
    out["ciCommitSHA"] = text(_settings.buildId);
    return out;
}

// Serves as a guard as well as a lookup: several callers ignore the result and rely on the throw.
// The account is looked up anew on each call, so a sign-out counts from the next procedure on.
const SimAccount& SimService::requireUser() const {
    const SimAccount* user = _state.userId.isEmpty() ? nullptr : _catalog.accountById(_state.userId);
    if (!user)
        throw SimError::platform(TarnwickAPIError::ERR_AUTH_REQUIRED);
    return *user;
}

// ---- nodes and routes ------------------------------------------------------------

Json SimService::nodesList(const Json& args) const {
    // Comes before the arguments are read, so a caller who is not signed in gets ERR_AUTH_REQUIRED
    // even when the arguments are wrong too.
    requireUser();
    const QString type = json::requiredString(args, "type");
    if (type != QLatin1String("pu") && type != QLatin1String("master") && type != QLatin1String("holonode"))
        throw SimError::platform(TarnwickAPIError::ERR_VALIDATION,
                                 QStringLiteral("Unknown node type: ") + type);
    return Json{{"list", _catalog.nodesOfKind(type)}};
}

// Draws the exit node first, then ps1, then the remaining three, and takes each pick out of the
// pools still to be drawn from. The country, if given, limits the choice of pr only.
Json SimService::randomRoute(const Json& args) const {
    requireUser();
    const QString country = json::optionalString(args, "country").value_or(QString());

    // The kinds are tested independently, so one node can be in several pools. The pointers are
    // used after the loop, so nodes() has to give access to the catalog's own list and not to a
    // temporary copy.
    QList<const Json*> holos, masters, pus;
    for (const Json& node : _catalog.nodes()) {
        if (!SimCatalog::nodeIsActive(node))
            continue;
        if (SimCatalog::nodeHasKind(node, QStringLiteral("holonode")) &&
            (country.isEmpty() || SimCatalog::nodeCountry(node) == country))
            holos.append(&node);
        if (SimCatalog::nodeHasKind(node, QStringLiteral("master")))
            masters.append(&node);
        if (SimCatalog::nodeHasKind(node, QStringLiteral("pu")))
            pus.append(&node);
    }
    const auto notEnough = [] { return SimError::platform(TarnwickAPIError::ERR_NOT_ENOUGH_NODES); };
    // Compares addresses rather than pointers, so a second entry with the same address is removed
    // as well.
    const auto without = [](QList<const Json*>& pool, const Json* node) {
        pool.removeIf([&](const Json* n) { return n->at("address") == node->at("address"); });
    };

    const Json* pr = takeRandom(holos);
    if (!pr)
        throw notEnough();
    without(masters, pr);
    without(pus, pr);
    const Json* ps1 = takeRandom(masters);
    if (!ps1)
        throw notEnough();
    // Only pus needs this, since masters is not drawn from again.
    without(pus, ps1);
    // Three draws from one pool give three different entries because takeRandom() removes each
    // pick. With only two left, ps2 comes back null and the request is refused.
    const Json* pu1 = takeRandom(pus);
    const Json* pu2 = takeRandom(pus);
    const Json* ps2 = takeRandom(pus);
    if (!pu1 || !pu2 || !ps2)
        throw notEnough();
    Json out = Json::object();
    out["pu1"] = *pu1;
    out["pu2"] = *pu2;
    out["ps1"] = *ps1;
    out["ps2"] = *ps2;
    out["pr"] = *pr;
    return out;
}

Json SimService::setConnectionSettings(const Json& args) {
    TarnwickSDKConnSettings settings;
    settings.autoReconnect = json::requiredBool(args, "autoReconnect");
    settings.killSwitch = json::requiredBool(args, "killSwitch");
    // Assigned only after both arguments were read, so a missing or mistyped one leaves the old
    // settings whole. A running route is not touched; loseRoute() and advanceRoute() read the
    // settings when they need them.
    _state.connSettings = settings;
    _log.info(QStringLiteral("connection settings: autoReconnect=%1 killSwitch=%2")
                  .arg(settings.autoReconnect ? "on" : "off", settings.killSwitch ? "on" : "off"));
    saveState();
    return Json::object();
}

Json SimService::allRoutes() const {
    // Created as an array explicitly, so that without a route the client gets an empty list and
    // not null.
    Json list = Json::array();
    if (_route)
        list.push_back(Json{{"status", text(userRouteStatusName(_route->status))}, {"id", _route->id}});
    return Json{{"list", list}};
}

Json SimService::routeStart(const Json& args) {
    requireUser();
    const QString mode = json::requiredString(args, "mode");
    // A route that is still stopping counts as running. A client that wants to switch routes has
    // to wait for ROUTE_INACTIVE before it starts the next one.
    if (_route)
        throw SimError::sdk(TarnwickSDKError::system_error,
                            QStringLiteral("A route is already running (%1); stop it first")
                                .arg(userRouteStatusName(_route->status)));
    // Both helpers only validate and collect reply fields. If one throws, no route exists yet and
    // no route id has been used up.
    Json info;
    if (mode == QLatin1String("privacy"))
        info = startPrivacy(args);
    else if (mode == QLatin1String("tunnel"))
        info = startTunnel(args);
    else
        throw SimError::sdk(TarnwickSDKError::protocol_error, QStringLiteral("Unknown route mode: ") + mode);

    Route route;
    // Ids count up from 1 for the lifetime of this object; restart() does not reset them, so an id
    // never returns with another route.
    route.id = _nextRouteId++;
    route.mode = mode;
    _route = route;
    Json reply = Json{{"routeId", route.id}, {"mode", text(mode)}};
    // Adds the fields of the chosen mode, for example exitIP and exitCountry. A field named
    // routeId or mode would overwrite the one set above.
    for (auto it = info.begin(); it != info.end(); ++it)
        reply[it.key()] = it.value();
    _log.info(QStringLiteral("route %1 (%2) starting").arg(route.id).arg(mode));
    // Needs _route to be set already. With a direct connection, listeners hear PENDING_START
    // before the caller has its reply.
    setRouteStatus(UserRouteStatus::PENDING_START);
    _routeTimer.start(_settings.routeDelayMs);
    return reply;
}

// Checks the five addresses in wire order and stops at the first that fails, so the reported error
// belongs to the earliest bad node. Changes no state.
Json SimService::startPrivacy(const Json& args) {
    const Json& list = json::requiredList(args, "route");
    QStringList route;
    for (const Json& item : list) {
        // A wrong JSON type is a malformed request and not a refusal, hence TypeError in place of
        // SimError.
        if (!item.is_string())
            throw TypeError("\"route\": expected a list of strings");
        route.append(qs(item.get<std::string>()));
    }
    // Has to precede the loop, which indexes both route and kRouteWireOrder with 0 to 4.
    if (route.size() != 5)
        throw SimError::sdk(TarnwickSDKError::protocol_error,
                            QStringLiteral("A privacy route needs five nodes, got %1").arg(route.size()));
    QSet<QString> seen;
    for (int i = 0; i < 5; ++i) {
        const QString& address = route[i];
        if (seen.contains(address))
            throw SimError::sdk(TarnwickSDKError::protocol_error,
                                QStringLiteral("Duplicated node in route: ") + address);
        seen.insert(address);
        const Json* node = _catalog.nodeByAddress(address);
        if (!node)
            throw SimError::sdk(TarnwickSDKError::platform_responded_error,
                                QStringLiteral("Unknown node: ") + address);
        // The position decides the role: the node at index i must have the kind that
        // kRouteWireOrder lists at i.
        const RouteRoleOnWire& place = kRouteWireOrder[i];
        if (!SimCatalog::nodeHasKind(*node, nodeCompatName(place.kind)))
            throw SimError::sdk(TarnwickSDKError::protocol_error,
                                QStringLiteral("Node %1 cannot serve as %2").arg(address, nodeRoleCaption(place.role)));
        if (!SimCatalog::nodeIsActive(*node))
            throw SimError::sdk(TarnwickSDKError::tcp_error,
                                QStringLiteral("Node %1 does not answer").arg(address));
    }
    // Cannot be null, as the loop has already found each of the five addresses. Index 4, the last
    // node, is the exit.
    const Json* exit = _catalog.nodeByAddress(route[4]);
    Json info = Json::object();
    info["exitIP"] = text(route[4]);
    info["exitCountry"] = exit->at("location").at("country");
    return info;
}

// Accepts either a service id or a pair of addresses. A non-empty serviceId wins, and the address
// arguments are then not even read.
Json SimService::startTunnel(const Json& args) {
    const SimAccount& user = requireUser();
    const QString serviceId = json::optionalString(args, "serviceId").value_or(QString());
    if (!serviceId.isEmpty()) {
        // Searches only the tenant of the signed-in user, so a service of another tenant is
        // reported as unknown.
        const Json* service = _catalog.serviceOfTenant(user.tenant, serviceId);
        if (!service)
            throw SimError::sdk(TarnwickSDKError::platform_responded_error,
                                QStringLiteral("Unknown service: ") + serviceId);
        if (!service->at("status").at("active").get<bool>())
            throw SimError::sdk(TarnwickSDKError::permission_error,
                                QStringLiteral("Service \"%1\" is not active")
                                    .arg(qs(service->at("nickname").get<std::string>())));
        return Json{{"serviceId", text(serviceId)}, {"publicIP", service->at("publicIP")}};
    }
    const QString server = json::optionalString(args, "ipTunnelServer").value_or(QString());
    const QString hidden = json::optionalString(args, "hiddenServiceIP").value_or(QString());
    const QString resolvName = json::optionalString(args, "hiddenServiceResolvName").value_or(QString());
    if (server.isEmpty() || hidden.isEmpty())
        throw SimError::sdk(TarnwickSDKError::protocol_error,
                            QStringLiteral("A tunnel needs a service id, or a server and a service address"));
    // The server is tested before the hidden service, so with two bad addresses the message names
    // the server. The resolver name is passed on unchecked.
    for (const QString& address : {server, hidden})
        if (!isValidIPv4(address))
            throw SimError::sdk(TarnwickSDKError::protocol_error,
                                QStringLiteral("Invalid IPv4 address: ") + address);
    Json info = Json{{"ipTunnelServer", text(server)}, {"hiddenServiceIP", text(hidden)}};
    if (!resolvName.isEmpty())
        info["hiddenServiceResolvName"] = text(resolvName);
    return info;
}

// Returns before the route has ended. The client learns of the end from the ROUTE_INACTIVE event,
// which follows after routeDelayMs.
Json SimService::routeStop() {
    requireUser();
    if (!_route) {
        // Nothing to stop. By default the event still tells a client that waits for the end of a
        // route; the real service sends none, since nothing changed.
        if (!_settings.quietIdleStop)
            emit routeStatusChanged(userRouteStatusName(UserRouteStatus::ROUTE_INACTIVE));
        return Json::object();
    }
    beginStop();
    return Json::object();
}

// Shared by an explicit stop, a sign-out and a change of user. It may interrupt a start or a
// reconnection: restarting the timer discards the shot that was due, so the route can no longer
// become active.
void SimService::beginStop() {
    // A second stop is ignored; otherwise each repeat would restart the delay and put off the end.
    if (!_route || _route->status == UserRouteStatus::PENDING_STOP)
        return;
    _log.info(QStringLiteral("route %1 stopping").arg(_route->id));
    setRouteStatus(UserRouteStatus::PENDING_STOP);
    _routeTimer.start(_settings.routeDelayMs);
}

bool SimService::loseRoute(QString* problem) {
    if (!_route || _route->status != UserRouteStatus::ROUTE_ACTIVE) {
        *problem = QStringLiteral("no active route");
        return false;
    }
    _log.warning(QStringLiteral("route %1 lost").arg(_route->id));
    // The kill switch is read at the moment of the loss and only selects which of the two statuses
    // is announced; autoReconnect is read later, when the timer fires.
    setRouteStatus(_state.connSettings.killSwitch ? UserRouteStatus::RECONNECTING_WITH_KILLSW
                                                  : UserRouteStatus::RECONNECTING);
    _routeTimer.start(_settings.routeDelayMs);
    return true;
}

// Completes the transition that the current status waits for. Starting ends in ROUTE_ACTIVE,
// stopping ends with no route, and reconnecting goes either way.
void SimService::advanceRoute() {
    if (!_route)
        return;
    switch (_route->status) {
    case UserRouteStatus::PENDING_START:
        _log.info(QStringLiteral("route %1 active").arg(_route->id));
        setRouteStatus(UserRouteStatus::ROUTE_ACTIVE);
        break;
    case UserRouteStatus::RECONNECTING:
    case UserRouteStatus::RECONNECTING_WITH_KILLSW:
        // The settings of this moment decide, so a client may still change them while it waits.
        if (_state.connSettings.autoReconnect) {
            _log.info(QStringLiteral("route %1 rebuilt").arg(_route->id));
            setRouteStatus(UserRouteStatus::ROUTE_ACTIVE);
            break;
        }
        _log.info(QStringLiteral("route %1 given up (auto-reconnect is off)").arg(_route->id));
        // The route is cleared before the signal, so a listener that asks for the current status
        // or starts a new route finds none. setRouteStatus() cannot announce this, because it
        // writes into _route.
        _route.reset();
        emit routeStatusChanged(userRouteStatusName(UserRouteStatus::ROUTE_INACTIVE));
        break;
    case UserRouteStatus::PENDING_STOP:
        _log.info(QStringLiteral("route %1 stopped").arg(_route->id));
        _route.reset();
        emit routeStatusChanged(userRouteStatusName(UserRouteStatus::ROUTE_INACTIVE));
        break;
    // Neither status waits for anything, so a shot that arrives here changes nothing.
    case UserRouteStatus::ROUTE_ACTIVE:
    case UserRouteStatus::ROUTE_INACTIVE:
        break;
    }
}

// Requires a route, as _route is dereferenced unchecked. The status is stored before the signal
// goes out, so a listener reading currentStatusName() gets the same value.
void SimService::setRouteStatus(UserRouteStatus status) {
    _route->status = status;
    _log.debug(QStringLiteral("route status ") + userRouteStatusName(status));
    emit routeStatusChanged(userRouteStatusName(status));
}

// ---- configuration and log ------------------------------------------------------

Json SimService::sdkConfig() const {
    // Returns the stored configuration, which differs from _activeConfig between a change and the
    // next restart().
    return _state.sdkConfig.toJson();
}

Json SimService::setSdkConfig(const Json& args) {
    const QString levelName = json::requiredString(args, "logLevel");
    const auto level = sdkLogLevelFromName(levelName);
    if (!level)
        throw SimError::platform(TarnwickAPIError::ERR_VALIDATION,
                                 QStringLiteral("Unknown log level: ") + levelName);
    const std::optional<qint64> port = json::optionalInt(args, "sdkNodePort");
    // Ports 1 and 65535 are both accepted and 0 is refused. Leaving the argument out is how a
    // client asks for the automatic choice.
    if (port && (*port < 1 || *port > 65535))
        throw SimError::platform(TarnwickAPIError::ERR_VALIDATION,
                                 QStringLiteral("Node port out of range: %1").arg(*port));
    // Reached only when level and port are both valid, so a refused request changes neither. The
    // running log level stays as it is until applyConfig().
    _state.sdkConfig = SDKConfig(*level, port);
    _log.info(
        QStringLiteral("configuration stored (logLevel=%1, sdkNodePort=%2); it applies at the next restart")
            .arg(levelName, port ? QString::number(*port) : QStringLiteral("automatic")));
    saveState();
    return Json::object();
}

void SimService::applyConfig() {
    _activeConfig = _state.sdkConfig;
    _log.setLevel(_activeConfig.logLevel);
}

Json SimService::log() const {
    std::string content = text(_log.text());
    // The default of 0 never pads, since a size cannot be below it.
    if (qint64(content.size()) < _settings.logFillBytes) {
        // Older lines of a long-running service, so that a very large log can be fetched.
        std::string filler;
        filler.reserve(size_t(_settings.logFillBytes));
        // Taken once, so all filler lines share one time stamp and the clock is not read and
        // formatted for each of them.
        const std::string stamp =
            text(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        for (qint64 line = 1; qint64(filler.size() + content.size()) < _settings.logFillBytes; ++line)
            filler += stamp + " [debug] sdk: keep-alive answered by node 10." + std::to_string(line % 256) +
                      ".0.1, line " + std::to_string(line) + "\n";
        // The filler goes in front, so the real entries stay at the end, where the newest lines of
        // a log are expected.
        content.insert(0, filler);
    }
    return Json{{"content", std::move(content)}, {"platform", text(platformDescription())}};
}

QString SimService::currentStatusName() const {
    return userRouteStatusName(_route ? _route->status : UserRouteStatus::ROUTE_INACTIVE);
}

// Reports the active log level and port, not the stored ones. The single arg() call with all
// values substitutes in one pass, so a percent sign in the build id is not taken for a
// placeholder.
QString SimService::platformDescription() const {
    return QStringLiteral(
               "tarnwickd-sim %1 (build %2) on %3, kernel %4 %5, %6; Qt %7; log level %8; node port %9")
        .arg(QLatin1String(Config::APP_VERSION), _settings.buildId, QSysInfo::prettyProductName(),
             QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
             QLatin1String(qVersion()), sdkLogLevelName(_activeConfig.logLevel),
             _activeConfig.sdkNodePort ? QString::number(*_activeConfig.sdkNodePort)
                                       : QStringLiteral("automatic"));
}

// Keeps the signed-in user, the pending second steps and the scripted failures; only the route and
// the active configuration change. No routeStatusChanged is emitted for the route that ends here.
void SimService::restart() {
    if (_route) {
        _log.info(QStringLiteral("route %1 torn down by the restart").arg(_route->id));
        // Cancels the transition that was due; otherwise the timer would still fire after its
        // route is gone.
        _routeTimer.stop();
        _route.reset();
    }
    applyConfig();
    _log.info(QStringLiteral("restarted with logLevel=%1, sdkNodePort=%2")
                  .arg(sdkLogLevelName(_activeConfig.logLevel),
                       _activeConfig.sdkNodePort ? QString::number(*_activeConfig.sdkNodePort)
                                                 : QStringLiteral("automatic")));
}

// ---- accounts --------------------------------------------------------------------

Json SimService::login(const Json& args) {
    const QString email = json::requiredString(args, "email");
    const QString password = json::requiredString(args, "password");
    const SimAccount* account = _catalog.accountByEmail(email);
    // An unknown address and a wrong password give the same error, so the reply does not reveal
    // which of the two was wrong.
    if (!account || account->password != password) {
        _log.info(QStringLiteral("sign-in refused: wrong e-mail or password"));
        throw SimError::platform(TarnwickAPIError::ERR_USER_EMAIL_PASSWORD_INCORRECT);
    }
    if (account->totpSecret.isEmpty())
        return signIn(*account);

    // Drop steps that can no longer complete, and keep the table bounded.
    for (auto it = _mfaSteps.begin(); it != _mfaSteps.end();)
        it =
            it->age.elapsed() >= qint64(_settings.mfaTtlSeconds) * 1000 ? _mfaSteps.erase(it) : std::next(it);
    // Checked after the expired steps are gone. If 256 live ones remain, all are dropped and their
    // owners have to sign in again.
    if (_mfaSteps.size() >= kMaxPendingMfaSteps)
        _mfaSteps.clear();
    const QString mfaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    MfaStep step;
    step.userId = account->id;
    // Starts the age of the step. The lifetime is compared at each check, so a changed MFA
    // lifetime also applies to steps already pending.
    step.age.start();
    _mfaSteps.insert(mfaId, step);
    _log.info(QStringLiteral("second step required for ") + account->email);
    return Json{{"mfaId", text(mfaId)}, {"mfaTypes", Json::array({"totp"})}};
}

// Completes a sign-in begun by login(). A wrong code or type leaves the step in place, so the
// client may try again with the same mfaId until it expires.
Json SimService::responseMfa(const Json& args) {
    const QString mfaId = json::requiredString(args, "mfaId");
    const QString mfaType = json::requiredString(args, "mfaType");
    const QString code = json::requiredString(args, "mfaResponse");
    auto it = _mfaSteps.find(mfaId);
    if (it == _mfaSteps.end()) {
        _log.info(QStringLiteral("one-time code refused: unknown second step"));
        throw SimError::platform(TarnwickAPIError::ERR_MFA_INVALID, QStringLiteral("Unknown sign-in step."));
    }
    // The factor is widened first because from 2147484 seconds on the product no longer fits an
    // int. With 300 seconds the limit is 300000 ms, and an age of exactly that counts as expired.
    if (it->age.elapsed() >= qint64(_settings.mfaTtlSeconds) * 1000) {
        _mfaSteps.erase(it);
        _log.info(QStringLiteral("one-time code refused: the second step expired"));
        throw SimError::platform(TarnwickAPIError::ERR_MFA_EXPIRED,
                                 QStringLiteral("The sign-in step has expired, please sign in again."));
    }
    if (mfaType != QLatin1String("totp"))
        throw SimError::platform(TarnwickAPIError::ERR_VALIDATION,
                                 QStringLiteral("Unsupported second-factor type: ") + mfaType);
    const SimAccount* account = _catalog.accountById(it->userId);
    if (!account || !totpVerify(account->totpSecret, code.trimmed(), QDateTime::currentSecsSinceEpoch())) {
        _log.info(QStringLiteral("one-time code refused"));
        throw SimError::platform(TarnwickAPIError::ERR_MFA_INVALID,
                                 QStringLiteral("The one-time code is not valid."));
    }
    // Makes the mfaId usable only once. The account was fetched from the catalog and does not
    // depend on the erased step.
    _mfaSteps.erase(it);
    _log.info(QStringLiteral("one-time code accepted"));
    return signIn(*account);
}

Json SimService::signIn(const SimAccount& account) {
    // Runs before the user id changes. The same user signing in again keeps the route; for anyone
    // else it is stopped.
    if (_state.userId != account.id && _route) {
        _log.info(QStringLiteral("another user signs in; the route stops"));
        beginStop();
    }
    _state.userId = account.id;
    saveState();
    _log.info(QStringLiteral("signed in: ") + account.email);
    // Two UUIDs of 16 bytes each, written in hex, make 64 characters. The token is only handed
    // out; requireUser() goes by _state.userId.
    const QByteArray token =
        QUuid::createUuid().toRfc4122().toHex() + QUuid::createUuid().toRfc4122().toHex();
    return Json{{"value", token.toStdString()}};
}

Json SimService::logout() {
    // The stop only begins here. The timer finishes it after the user is gone, since
    // advanceRoute() needs nobody signed in.
    if (_route)
        beginStop();
    if (!_state.userId.isEmpty()) {
        _log.info(QStringLiteral("signed out"));
        _state.userId.clear();
        saveState();
    }
    return Json::object();
}

Json SimService::userInfo() const {
    return requireUser().profile;
}

Json SimService::userServices() const {
    const SimAccount& user = requireUser();
    return Json{{"list", _catalog.servicesOfTenant(user.tenant)}};
}

// A failed save is logged and not thrown, so the procedure still succeeds and the change holds in
// memory, though a later run will not see it.
void SimService::saveState() {
    QString problem;
    if (!_store.save(_state, &problem))
        _log.error(QStringLiteral("cannot save the state: ") + problem);
}
