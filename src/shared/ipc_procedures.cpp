/*
 * Maps procedures to their wire names, writes the arguments of the start-route request and reads
 * the replies that need more than a one-line constructor. Parsing happens inside the response
 * constructors, so a failure there leaves no half-read object behind. List replies share the shape
 * of a "list" member holding the elements. They differ in how strict they are: a bad node or route
 * fails the whole reply, while an access with an unusable address is set aside.
 */
#include "shared/ipc_procedures.h"

#include "shared/exceptions.h"

namespace {
// Indexed by the value of IPCProcedureName, so the order must match the enum. The declared size
// rejects surplus names at compile time, but a forgotten one would only leave a null entry at the
// end.
constexpr const char* kNames[kProcedureCount] = {
    "get_service_info",
    "get_nodes_list",
    "get_random_route",
    "do_set_connection_settings",
    "get_sdk_config",
    "do_set_sdk_config",
    "get_all_routes",
    "do_route_start",
    "do_route_stop",
    "get_log",
    "do_restart_service",
    "get_latest_version",
    "do_platform_user_login",
    "do_platform_user_response_mfa",
    "do_platform_user_logout",
    "get_platform_user_info",
    "get_user_services_accesses",
};

// Reads "list" into typed elements in the order received. An exception from one element leaves the
// function, so the caller gets the complete list or none.
template <typename T> QList<T> readList(const Json& data) {
    const Json& list = json::requiredList(data, "list");
    QList<T> out;
    out.reserve(qsizetype(list.size()));
    for (const Json& item : list) {
        json::requireObject(item, "list element");
        out.append(T(item));
    }
    return out;
}
} // namespace

QString procedureName(IPCProcedureName name) {
    return QLatin1String(kNames[static_cast<int>(name)]);
}

std::optional<IPCProcedureName> procedureFromName(const QString& name) {
    for (int i = 0; i < kProcedureCount; ++i)
        if (name == QLatin1String(kNames[i]))
            return static_cast<IPCProcedureName>(i);
    return std::nullopt;
}

PStartRouteRequest PStartRouteRequest::privacy(QStringList route) {
    PStartRouteRequest r;
    r.mode = TarnwickMode::privacy;
    r.route = std::move(route);
    return r;
}

PStartRouteRequest PStartRouteRequest::tunnelWithServiceId(QString serviceId) {
    PStartRouteRequest r;
    r.mode = TarnwickMode::tunnel;
    r.serviceId = std::move(serviceId);
    return r;
}

PStartRouteRequest PStartRouteRequest::tunnel(QString ipTunnelServer, QString hiddenServiceIP) {
    PStartRouteRequest r;
    r.mode = TarnwickMode::tunnel;
    r.ipTunnelServer = std::move(ipTunnelServer);
    r.hiddenServiceIP = std::move(hiddenServiceIP);
    r.hiddenServiceResolvName = QString();
    return r;
}

// The checks run in order, so a tunnel request with a serviceId is sent in that form even if the
// addresses are set too. An empty but present route still counts as set and is sent as []. A
// default-constructed request has privacy mode and no route, so it reaches the throw.
Json PStartRouteRequest::toJson() const {
    Json out = Json::object();
    if (mode == TarnwickMode::privacy && route) {
        out["mode"] = "privacy";
        Json list = Json::array();
        for (const QString& address : *route)
            list.push_back(ss(address));
        out["route"] = std::move(list);
        return out;
    }
    if (mode == TarnwickMode::tunnel && serviceId) {
        out["mode"] = "tunnel";
        out["serviceId"] = ss(*serviceId);
        return out;
    }
    if (mode == TarnwickMode::tunnel && ipTunnelServer && hiddenServiceIP) {
        out["mode"] = "tunnel";
        out["ipTunnelServer"] = ss(*ipTunnelServer);
        out["hiddenServiceIP"] = ss(*hiddenServiceIP);
        out["hiddenServiceResolvName"] = "";
        return out;
    }
    throw GeneralError(QStringLiteral("Invalid state"));
}

PServiceInfoResponse::PServiceInfoResponse(const Json& data) : IProcedureResponse{data} {
    json::requireObject(data, "data");
    info.preBootError = json::optionalString(data, "preBootError");
    info.ciCommitSHA = json::optionalString(data, "ciCommitSHA").value_or(QString());
}

PGetNodeListResponse::PGetNodeListResponse(const Json& data)
    : IProcedureResponse{data}, list(readList<TarnwickNode>(data)) {}

PGetAllRoutesResponse::PGetAllRoutesResponse(const Json& data) : IProcedureResponse{data} {
    for (const Json& item : json::requiredList(data, "list"))
        list.append(UserRoute::fromJSON(item));
}

// The reply is not kept beside the log it carries: it may be tens of megabytes.
PGetLogResponse::PGetLogResponse(const Json& data) : IProcedureResponse{Json::object()} {
    log.content = json::requiredUtf8(data, "content");
    log.platform = json::requiredString(data, "platform");
}

PUserAccessesResponse::PUserAccessesResponse(const Json& data) : IProcedureResponse{data} {
    for (const Json& item : json::requiredList(data, "list")) {
        json::requireObject(item, "list element");
        // Only InvalidServiceAddress is tolerated; any other exception, such as a TypeError, still
        // fails the whole reply.
        try {
            list.append(TarnwickTenantAccess(item));
        } catch (const InvalidServiceAddress& e) {
            // One unusable address must not hide the tenant's other services.
            const auto id = item.find("_id");
            // Gives a line such as "42: reason", with "?" in place of the id when "_id" is absent
            // or not a string.
            skipped.append(
                (id != item.end() && id->is_string() ? qs(id->get<std::string>()) : QStringLiteral("?")) +
                QStringLiteral(": ") + e.message());
        }
    }
}
