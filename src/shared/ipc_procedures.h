/*
 * Defines the typed requests and replies exchanged with the local service. A request supplies the
 * procedure through name() and the arguments through toJson(); a reply is constructed from the
 * data of the answer and parses it at once, so an object that exists has its result ready. Nothing
 * in the types links a request to its response, so the caller must pair them, for example
 * PStartRouteRequest with PStartRouteResponse. Adding a procedure means extending the enum, the
 * count and the name table in ipc_procedures.cpp together.
 */
#pragma once

#include "models/node_model.h"
#include "models/route_model.h"
#include "models/sdk_model.h"
#include "models/tenant_access_model.h"
#include "models/user_model.h"
#include "models/version_model.h"
#include "shared/common.h"

#include <optional>

// One value per procedure of the local service; only the name crosses the socket.
enum class IPCProcedureName {
    get_service_info,
    get_nodes_list,
    get_random_route,
    do_set_connection_settings,
    get_sdk_config,
    do_set_sdk_config,
    get_all_routes,
    do_route_start,
    do_route_stop,
    get_log,
    do_restart_service,
    get_latest_version,
    do_platform_user_login,
    do_platform_user_response_mfa,
    do_platform_user_logout,
    get_platform_user_info,
    get_user_services_accesses,
};
// Must equal the number of enumerators: it sizes the name table and bounds the search in
// procedureFromName. The last enumerator, get_user_services_accesses, has the value 16, hence 17.
inline constexpr int kProcedureCount = 17;
QString procedureName(IPCProcedureName name);
std::optional<IPCProcedureName> procedureFromName(const QString& name);

// ---- requests -----------------------------------------------------------------

class IProcedureRequest {
public:
    // Virtual so that a request can be destroyed through a pointer to this base.
    virtual ~IProcedureRequest() = default;
    virtual IPCProcedureName name() const = 0;
    // The arguments; may fail (a start-route request with nothing to start).
    virtual Json toJson() const { return Json::object(); }
};

// Requests without arguments.
template <IPCProcedureName N> class PEmptyRequest : public IProcedureRequest {
public:
    // The procedure is part of the type, so such a request has no state, and the aliases below are
    // distinct types that overloads and templates can tell apart.
    IPCProcedureName name() const override { return N; }
};
using PServiceInfoRequest = PEmptyRequest<IPCProcedureName::get_service_info>;
using PGetSDKConfigRequest = PEmptyRequest<IPCProcedureName::get_sdk_config>;
using PGetAllRoutesRequest = PEmptyRequest<IPCProcedureName::get_all_routes>;
using PStopRouteRequest = PEmptyRequest<IPCProcedureName::do_route_stop>;
using PGetLogRequest = PEmptyRequest<IPCProcedureName::get_log>;
using PRestartServiceRequest = PEmptyRequest<IPCProcedureName::do_restart_service>;
using PGetLatestVersionRequest = PEmptyRequest<IPCProcedureName::get_latest_version>;
using PUserLogoutRequest = PEmptyRequest<IPCProcedureName::do_platform_user_logout>;
using PUserInfoRequest = PEmptyRequest<IPCProcedureName::get_platform_user_info>;
using PUserAccessesRequest = PEmptyRequest<IPCProcedureName::get_user_services_accesses>;

class PGetNodeListRequest : public IProcedureRequest {
public:
    explicit PGetNodeListRequest(TarnwickNodeCompat type) : type(type) {}
    TarnwickNodeCompat type;
    IPCProcedureName name() const override { return IPCProcedureName::get_nodes_list; }
    // The JSON library reads a brace list made up of pairs that start with a string as an object,
    // so the double braces give {"type": ...} and not an array. The other requests with inline
    // arguments rely on the same rule.
    Json toJson() const override { return Json{{"type", ss(nodeCompatName(type))}}; }
};

class PGetRandomRouteRequest : public IProcedureRequest {
public:
    explicit PGetRandomRouteRequest(std::optional<QString> country) : country(std::move(country)) {}
    std::optional<QString> country;
    IPCProcedureName name() const override { return IPCProcedureName::get_random_route; }
    // The key is sent even without a country; its value is then an empty string, not null.
    Json toJson() const override { return Json{{"country", ss(country.value_or(QString()))}}; }
};

class PSetConnSettingsRequest : public IProcedureRequest {
public:
    explicit PSetConnSettingsRequest(TarnwickSDKConnSettings settings) : settings(settings) {}
    TarnwickSDKConnSettings settings;
    IPCProcedureName name() const override { return IPCProcedureName::do_set_connection_settings; }
    // What the settings serialise to is the whole argument value, with no key wrapped around it;
    // PSetSDKConfigRequest does the same with its config.
    Json toJson() const override { return settings.toJson(); }
};

class PSetSDKConfigRequest : public IProcedureRequest {
public:
    explicit PSetSDKConfigRequest(SDKConfig config) : config(config) {}
    SDKConfig config;
    IPCProcedureName name() const override { return IPCProcedureName::do_set_sdk_config; }
    Json toJson() const override { return config.toJson(); }
};

// The start-route request in its privacy and tunnel forms.
class PStartRouteRequest : public IProcedureRequest {
public:
    // The mode and the set optionals together select the form toJson() writes. Privacy needs
    // route; tunnel needs serviceId, or else both ipTunnelServer and hiddenServiceIP. A tunnel
    // request with only ipTunnelServer set fits no form and fails.
    TarnwickMode mode = TarnwickMode::privacy;
    std::optional<QStringList> route;
    std::optional<QString> serviceId;
    std::optional<QString> ipTunnelServer;
    std::optional<QString> hiddenServiceIP;
    std::optional<QString> hiddenServiceResolvName;

    // These factories set the mode together with the members its form needs, so their results pass
    // the checks in toJson(). Filling the public fields by hand leaves that to the caller.
    static PStartRouteRequest privacy(QStringList route);
    static PStartRouteRequest tunnelWithServiceId(QString serviceId);
    static PStartRouteRequest tunnel(QString ipTunnelServer, QString hiddenServiceIP);

    IPCProcedureName name() const override { return IPCProcedureName::do_route_start; }
    // Fails with GeneralError "Invalid state" when the request is in none of the three forms.
    Json toJson() const override;
};

class PUserLoginRequest : public IProcedureRequest {
public:
    PUserLoginRequest(QString email, QString password)
        : email(std::move(email)), password(std::move(password)) {}
    QString email;
    QString password;
    IPCProcedureName name() const override { return IPCProcedureName::do_platform_user_login; }
    Json toJson() const override { return Json{{"email", ss(email)}, {"password", ss(password)}}; }
};

class PUserResponseMFARequest : public IProcedureRequest {
public:
    PUserResponseMFARequest(QString mfaId, QString code) : mfaId(std::move(mfaId)), code(std::move(code)) {}
    QString mfaId;
    // Kept as text because a code may start with zeros: "012345" would lose its first digit as a
    // number.
    QString code;
    IPCProcedureName name() const override { return IPCProcedureName::do_platform_user_response_mfa; }
    Json toJson() const override {
        // The kind of second factor is fixed to "totp" here, and the code the user typed travels
        // as "mfaResponse".
        return Json{{"mfaId", ss(mfaId)}, {"mfaType", "totp"}, {"mfaResponse", ss(code)}};
    }
};

// ---- responses ----------------------------------------------------------------
// Each keeps the reply's inner data object and offers the typed result read from it.
// Construction fails (TypeError, GeneralError) when the data does not fit.

struct IProcedureResponse {
    // A copy of its own, so the response does not depend on the lifetime of the Json it was built
    // from. PGetLogResponse and PEmptyResponse store an empty object instead, so their callers
    // cannot find the reply here. There is no virtual destructor: a response must be destroyed as
    // its own type, not through a pointer to this base.
    Json data;
};

struct PServiceInfoResponse : IProcedureResponse {
    explicit PServiceInfoResponse(const Json& data);
    ServiceInfo info;
};
struct PGetNodeListResponse : IProcedureResponse {
    explicit PGetNodeListResponse(const Json& data);
    QList<TarnwickNode> list;
};
// The route is read from the data object itself, not from a member of it as in the list replies.
struct PGetRandomRouteResponse : IProcedureResponse {
    explicit PGetRandomRouteResponse(const Json& data)
        : IProcedureResponse{data}, route(TarnwickRoute::fromJson(data)) {}
    TarnwickRoute route;
};
struct PGetSDKConfigResponse : IProcedureResponse {
    explicit PGetSDKConfigResponse(const Json& data)
        : IProcedureResponse{data}, config(SDKConfig::fromJson(data)) {}
    SDKConfig config;
};
struct PGetAllRoutesResponse : IProcedureResponse {
    explicit PGetAllRoutesResponse(const Json& data);
    QList<UserRoute> list;
    // The first route's status; ROUTE_INACTIVE when there is none.
    UserRouteStatus status() const {
        // front() requires a non-empty list, so the emptiness test has to come first.
        return list.isEmpty() ? UserRouteStatus::ROUTE_INACTIVE : list.front().status;
    }
};
struct PStartRouteResponse : IProcedureResponse {
    explicit PStartRouteResponse(const Json& data)
        : IProcedureResponse{data}, info(mapDynamicToMapString(data)) {}
    // A list of pairs rather than a map, which keeps the fields in the order the service sent
    // them.
    QList<std::pair<QString, QString>> info;
};
struct PGetLogResponse : IProcedureResponse {
    explicit PGetLogResponse(const Json& data);
    ServiceLog log;
};
struct PGetLatestVersionResponse : IProcedureResponse {
    explicit PGetLatestVersionResponse(const Json& data) : IProcedureResponse{data}, version(data) {}
    TarnwickVersion version;
};
// Also used for the reply to the second-factor step through the alias below, so a change here
// affects both sign-in steps.
struct PUserLoginResponse : IProcedureResponse {
    explicit PUserLoginResponse(const Json& data) : IProcedureResponse{data}, response(data) {}
    PlatformSigninResponse response;
};
using PUserResponseMFAResponse = PUserLoginResponse;
struct PUserInfoResponse : IProcedureResponse {
    explicit PUserInfoResponse(const Json& data) : IProcedureResponse{data}, user(data) {}
    TarnwickUser user;
};
struct PUserAccessesResponse : IProcedureResponse {
    explicit PUserAccessesResponse(const Json& data);
    // Holds only the usable entries. Together with skipped it accounts for the whole reply: five
    // entries with one bad address give four here and one line there.
    QList<TarnwickTenantAccess> list;
    // Entries left out because their address cannot be formed: why, one line each.
    QStringList skipped;
};
// Procedures without a result read nothing and keep an empty object.
struct PEmptyResponse : IProcedureResponse {
    // The argument is ignored, so a reply of any shape, null included, is accepted and
    // construction does not fail on its content.
    explicit PEmptyResponse(const Json&) : IProcedureResponse{Json::object()} {}
};
using PSetConnSettingsResponse = PEmptyResponse;
using PSetSDKConfigResponse = PEmptyResponse;
using PStopRouteResponse = PEmptyResponse;
using PRestartServiceResponse = PEmptyResponse;
using PUserLogoutResponse = PEmptyResponse;
