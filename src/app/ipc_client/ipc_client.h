#pragma once

#include "app/ipc_client/completion.h"
#include "runtime/ipc_desktop.h"
#include "shared/ipc_common.h"
#include "shared/ipc_procedures.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

// "routeInfo = {key: value, ...}", the debug line after a route start.
QString routeInfoText(const QList<std::pair<QString, QString>>& info);

struct UserRouteEventArgs {
    UserRouteStatus status;
};

// Turns the line transport into procedure calls: each request gets a fresh identifier and
// waits for the reply that carries it; route-status events go to the subscribed handlers.
class IPCClient : public QObject {
    Q_OBJECT
public:
    static IPCClient& instance();

    using RouteStatusHandler = std::function<void(const UserRouteEventArgs&)>;

    // Completes once the transport is connected; fails with the transport's error.
    QCoro::Task<void> start(std::unique_ptr<IPCTransport> transport);
    QCoro::Task<void> stop();
    // Drops every route-status handler; pending requests stay.
    void reset();
    void subscribeRouteStatus(RouteStatusHandler handler) { _routeStatusEvent.append(std::move(handler)); }
    // What to start when the link drops (the crash path of the application).
    void setLinkLostHandler(std::function<void()> handler) { _linkLostHandler = std::move(handler); }

    IPCTransport* transport() const { return _transport.get(); }
    // Closes the link of a failed boot without going through the link-lost path.
    void discardTransport();
    qsizetype pendingCount() const { return _pendingResponses.size(); }
    // Whether a link to the service is up now (its loss would start the crash path).
    bool isLinkUp() const { return _transport && _linkUp; }
    qsizetype routeStatusHandlerCount() const { return _routeStatusEvent.size(); }

    // ---- the procedures of the local service ----
    QCoro::Task<ServiceInfo> getServiceInfo();
    QCoro::Task<QList<TarnwickNode>> getListSnodes();
    QCoro::Task<QList<TarnwickNode>> getListMaster();
    QCoro::Task<QList<TarnwickNode>> getListHolo();
    QCoro::Task<TarnwickRoute> getRandomRoute(std::optional<QString> country);
    QCoro::Task<void> setConnectionSettings(TarnwickSDKConnSettings settings);
    QCoro::Task<SDKConfig> getSDKConfig();
    QCoro::Task<void> setSDKConfig(SDKConfig config);
    QCoro::Task<UserRouteStatus> getUserRouteStatus();
    QCoro::Task<QList<std::pair<QString, QString>>> startPrivacyRoute(QStringList route);
    QCoro::Task<QList<std::pair<QString, QString>>> startTunnelClient(QString serverAddress,
                                                                      QString serviceAddress);
    QCoro::Task<QList<std::pair<QString, QString>>> startTunnelClientWithServiceId(QString serviceId);
    QCoro::Task<void> stopUser();
    QCoro::Task<ServiceLog> getServiceLog();
    QCoro::Task<void> restartService();
    QCoro::Task<TarnwickVersion> getLatestVersion();
    QCoro::Task<PlatformSigninResponse> userSignin(QString email, QString password);
    QCoro::Task<PlatformSigninResponse> userResponseMFA(QString mfaId, QString code);
    QCoro::Task<void> userSignout();
    QCoro::Task<TarnwickUser> getCurrentUser();
    QCoro::Task<QList<TarnwickTenantAccess>> getUserInvisibleServices();

    // Any request record with its expected response record type.
    template <typename Response> QCoro::Task<Response> request(const IProcedureRequest& request);

private:
    IPCClient() = default;

    struct PendingResponse {
        IPCProcedureName procedureName;
        std::function<void(const Json& data)> complete; // throws when the data does not fit
        std::function<void(std::exception_ptr)> fail;
    };

    // Registers the request and writes it; the completion settles when its reply comes.
    void _sendRequest(const IProcedureRequest& request, PendingResponse pending);
    void _handleResponse(const QByteArray& line);
    void _handleRealtimeEvent(const Json& data);
    void _onLinkLost(quint64 link);
    void _failAllPending(const QString& reason);

    static IPCClient* _instance;
    std::unique_ptr<IPCTransport> _transport;
    QHash<QString, PendingResponse> _pendingResponses;
    QList<RouteStatusHandler> _routeStatusEvent;
    std::function<void()> _linkLostHandler;
    quint64 _link = 0; // generation of the current link
    bool _linkUp = false;
};

template <typename Response> QCoro::Task<Response> IPCClient::request(const IProcedureRequest& request) {
    Completion<Response> completion(this);
    _sendRequest(request, PendingResponse{
                              request.name(),
                              [completion](const Json& data) mutable { completion.complete(Response(data)); },
                              [completion](std::exception_ptr e) mutable { completion.fail(std::move(e)); },
                          });
    co_return co_await completion;
}
