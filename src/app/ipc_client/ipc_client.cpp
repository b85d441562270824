/*
 * Carries each procedure call to the service as a line of text and hands the reply back to the
 * waiting coroutine. A typed method passes a request record to request(), which files a pair of
 * callbacks in _pendingResponses through _sendRequest(); _handleResponse() finds them again by the
 * identifier in the reply. Event lines have no caller and go through the event loop to the
 * route-status handlers. start() has to finish first, since requests fail while _linkUp is false.
 * The counter _link numbers the links, and queued work compares it with the number it captured, to
 * drop out once the link was replaced.
 */
#include "app/ipc_client/ipc_client.h"

#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QUuid>

#include <cstdio>

IPCClient* IPCClient::_instance = nullptr;

IPCClient& IPCClient::instance() {
    // No lock guards this check, so the first call must not race with another thread. The object
    // is not deleted here, so references to it stay valid.
    if (!_instance)
        _instance = new IPCClient();
    return *_instance;
}

namespace {
// Lines that cannot be read are not the app's concern to show: they go to standard error.
void reportUnhandled(const QString& what) {
    // The text may quote raw input, so control characters are escaped before it reaches a
    // terminal; the newline is added afterwards to stay a real one.
    const QByteArray text = "Unhandled error: " + escapeControlCharacters(what).toUtf8() + "\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

// Rethrowing recovers the type behind the pointer, so e must not be null; _handleResponse() passes
// the exception it has just caught.
QString describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

// Replaces the transport and connects the new one. The flag goes down and the counter up before
// the connection is awaited, so requests fail until it is ready, and a late disconnect of the
// previous transport carries an old number: once the counter went from 3 to 4, _onLinkLost(3)
// returns at its first check. If connecting throws, _linkUp stays false.
QCoro::Task<void> IPCClient::start(std::unique_ptr<IPCTransport> transport) {
    if (_transport)
        _transport->close();
    _transport = std::move(transport);
    _linkUp = false;
    const quint64 link = ++_link;
    _transport->onReceiveBytes([this](const QByteArray& line) { _handleResponse(line); });
    _transport->onDisconnectFromServer([this, link] { _onLinkLost(link); });
    co_await _transport->start();
    // While this was suspended, discardTransport() or another start() may have raised the counter;
    // the flag would then speak for a transport that is no longer current.
    if (link == _link)
        _linkUp = true;
}

// Nothing is awaited: the task finishes once the transport has been told to stop, and this method
// leaves pending requests in the table.
QCoro::Task<void> IPCClient::stop() {
    if (_transport)
        _transport->stop();
    co_return;
}

void IPCClient::reset() {
    if (_transport)
        _transport->stop();
    _routeStatusEvent.clear();
}

void IPCClient::discardTransport() {
    // Raising the counter first makes a disconnect reported by close() a stale one, so
    // _onLinkLost() ignores it and the link-lost handler does not run. That path would also have
    // failed the waiting requests, so it is done here instead.
    ++_link;
    _linkUp = false;
    if (_transport)
        _transport->close();
    _failAllPending(QStringLiteral("Lost connection to tarnwickd service"));
}

// A disconnect while start() is still connecting is ignored too, since _linkUp is false until
// then.
void IPCClient::_onLinkLost(quint64 link) {
    // An error followed by the end of the same stream reports twice; the link is lost once.
    if (link != _link || !_linkUp)
        return;
    _linkUp = false; // from now on a request fails at once
    // Events read before the end are still queued behind their replies: they take effect first,
    // then the crash path resets their handlers.
    QMetaObject::invokeMethod(
        this,
        [this, link] {
            if (link != _link)
                return; // a new link was started meanwhile
            // Nobody will answer these; fail them now so no caller waits forever.
            _failAllPending(QStringLiteral("Lost connection to tarnwickd service"));
            if (_linkLostHandler)
                _linkLostHandler();
            reset();
        },
        Qt::QueuedConnection);
}

void IPCClient::_failAllPending(const QString& reason) {
    // The table is emptied before the callbacks run, so a request sent from one of them goes into
    // the fresh table and is not failed along with the old ones.
    const auto pending = std::exchange(_pendingResponses, {});
    for (const auto& entry : pending)
        entry.fail(std::make_exception_ptr(LinkLostError(reason)));
}

// A request that cannot be serialized or has no link is failed through its own callback instead of
// a throw, so the caller meets the error where it awaits the reply. Serializing comes before the
// link test, so a bad request reports its own error even while disconnected.
void IPCClient::_sendRequest(const IProcedureRequest& request, PendingResponse pending) {
    Json data;
    try {
        data = request.toJson();
    } catch (...) {
        pending.fail(std::current_exception());
        return;
    }
    if (!_transport || !_linkUp) {
        // A request on a dead link would never be answered.
        pending.fail(
            std::make_exception_ptr(LinkLostError(QStringLiteral("Not connected to tarnwickd service"))));
        return;
    }
    IPCRequest ipc;
    ipc.type = IPCContentType::procedure;
    ipc.procedure = procedureName(request.name());
    ipc.data = std::move(data);
    // The reply is matched by this key, so it must differ from that of every other pending
    // request.
    ipc.reqId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Filed before sending, so the entry is there however soon the reply arrives.
    _pendingResponses.insert(ipc.reqId, std::move(pending));
    _transport->send(QString::fromStdString(ipc.toJsonText()));
}

// Sorts one received line: an event is queued, a reply settles its pending entry, and a line that
// does not parse is reported and dropped, because without a readable reqId no caller can be picked
// for it.
void IPCClient::_handleResponse(const QByteArray& line) {
    if (line.isEmpty())
        return;
    IPCResponse response;
    try {
        response = IPCResponse::fromBytes(line);
    } catch (const std::exception& e) {
        reportUnhandled(QString::fromUtf8(e.what()));
        return;
    }
    if (response.type == IPCContentType::event) {
        // A reply resumes its caller from the event loop; the event takes its turn after it,
        // so that lines take effect in the order they came (a caller that subscribes right
        // after its reply hears an event sent just behind that reply).
        QMetaObject::invokeMethod(
            this,
            [this, link = _link, data = std::move(response.data)] {
                // The number was captured when the line arrived, so an event still queued when the
                // link changes cannot set a status for the next one.
                if (link == _link)
                    _handleRealtimeEvent(data);
            },
            Qt::QueuedConnection);
        return;
    }
    auto it = _pendingResponses.find(response.reqId);
    if (it == _pendingResponses.end()) {
        logger().error(QStringLiteral("IPCClient: Cannot find completer for reqId ") + response.reqId +
                       QStringLiteral(", ignoring"));
        return;
    }
    // Each entry is answered once: a second reply with the same id finds nothing.
    PendingResponse pending = std::move(it.value());
    _pendingResponses.erase(it);

    try {
        const Json& outer = response.data;
        json::requireObject(outer, "data");
        // An absent or null error_class means success, and the inner data object is the result:
        // {"error_class": null, "data": {"a": 1}} completes the caller with {"a": 1}, while
        // "platform" in place of null turns the same object into a TarnwickAPIException.
        auto cls = outer.find("error_class");
        const bool noError = cls == outer.end() || cls->is_null();
        if (noError) {
            // The response record is built inside this call; if it throws, the catch below fails
            // the same entry.
            pending.complete(json::requiredObject(outer, "data"));
            return;
        }
        // A class that is not text matches neither known name and ends as a TarnwickServiceError
        // built from the whole outer object.
        const std::string name = cls->is_string() ? cls->get<std::string>() : std::string();
        if (name == "platform")
            pending.fail(std::make_exception_ptr(TarnwickAPIException(json::requiredObject(outer, "data"))));
        else if (name == "sdk")
            pending.fail(std::make_exception_ptr(TarnwickSDKException(json::requiredObject(outer, "data"))));
        else
            pending.fail(std::make_exception_ptr(TarnwickServiceError(outer)));
    } catch (...) {
        // The reply does not fit its procedure: report it, and fail the caller rather than
        // leave it waiting for an answer that will never come.
        const std::exception_ptr error = std::current_exception();
        reportUnhandled(describe(error));
        pending.fail(error);
    }
}

// Events of another type are logged and dropped without an error; UserRouteStatus events go on to
// the handlers.
void IPCClient::_handleRealtimeEvent(const Json& data) {
    try {
        logger().debug(QStringLiteral("Received SSE data: ") + QString::fromStdString(dumpCompact(data)));
        json::requireObject(data, "event data");
        auto type = data.find("type");
        if (type == data.end() || !type->is_string() ||
            type->get_ref<const std::string&>() != "UserRouteStatus")
            return;
        // Inactive is the fallback: a missing value, one that is not text and an unknown name all
        // give ROUTE_INACTIVE, and the handlers are still called.
        UserRouteStatus status = UserRouteStatus::ROUTE_INACTIVE;
        auto value = data.find("value");
        if (value != data.end() && value->is_string())
            status = userRouteStatusFromName(qs(value->get<std::string>()))
                         .value_or(UserRouteStatus::ROUTE_INACTIVE);
        const UserRouteEventArgs args{status};
        // By index: a handler added while this runs is called too.
        for (qsizetype i = 0; i < _routeStatusEvent.size(); ++i) {
            // A copy, because a handler may subscribe another one, which can move the list's
            // storage, or call reset(), which clears the list while the handler still runs. After
            // a clear the size is 0 and the loop ends.
            const RouteStatusHandler handler = _routeStatusEvent[i];
            handler(args);
        }
    } catch (const std::exception& e) {
        // A handler that throws ends the round: those after it do not get this event.
        logger().error(QStringLiteral("IPCClient: cannot handle event"), errorText(e));
    }
}

// Pairs keep their order, as in "routeInfo = {a: 1, b: 2}"; an empty list gives "routeInfo = {}".
QString routeInfoText(const QList<std::pair<QString, QString>>& info) {
    QStringList parts;
    for (const auto& [key, value] : info)
        parts << key + QStringLiteral(": ") + value;
    return QStringLiteral("routeInfo = {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// ---- typed procedures -----------------------------------------------------------

QCoro::Task<ServiceInfo> IPCClient::getServiceInfo() {
    // Like the calls below, this is one round trip: request() resumes with the parsed record, or
    // throws at the co_await for an error reply or a lost link.
    co_return (co_await request<PServiceInfoResponse>(PServiceInfoRequest())).info;
}

QCoro::Task<QList<TarnwickNode>> IPCClient::getListSnodes() {
    // The three node lists share one request and reply type and differ in the value sent.
    co_return (co_await request<PGetNodeListResponse>(PGetNodeListRequest(TarnwickNodeCompat::pu))).list;
}

QCoro::Task<QList<TarnwickNode>> IPCClient::getListMaster() {
    co_return (co_await request<PGetNodeListResponse>(PGetNodeListRequest(TarnwickNodeCompat::master))).list;
}

QCoro::Task<QList<TarnwickNode>> IPCClient::getListHolo() {
    co_return (co_await request<PGetNodeListResponse>(PGetNodeListRequest(TarnwickNodeCompat::holonode)))
        .list;
}

QCoro::Task<TarnwickRoute> IPCClient::getRandomRoute(std::optional<QString> country) {
    co_return (co_await request<PGetRandomRouteResponse>(PGetRandomRouteRequest(std::move(country)))).route;
}

QCoro::Task<void> IPCClient::setConnectionSettings(TarnwickSDKConnSettings settings) {
    // No value is returned, yet the reply is awaited so that a refusal by the service reaches the
    // caller.
    co_await request<PSetConnSettingsResponse>(PSetConnSettingsRequest(settings));
}

QCoro::Task<SDKConfig> IPCClient::getSDKConfig() {
    co_return (co_await request<PGetSDKConfigResponse>(PGetSDKConfigRequest())).config;
}

QCoro::Task<void> IPCClient::setSDKConfig(SDKConfig config) {
    co_await request<PSetSDKConfigResponse>(PSetSDKConfigRequest(config));
}

QCoro::Task<UserRouteStatus> IPCClient::getUserRouteStatus() {
    co_return (co_await request<PGetAllRoutesResponse>(PGetAllRoutesRequest())).status();
}

QCoro::Task<QList<std::pair<QString, QString>>> IPCClient::startPrivacyRoute(QStringList route) {
    // The three ways to start a route share one reply type, whose pairs routeInfoText() can print.
    co_return (co_await request<PStartRouteResponse>(PStartRouteRequest::privacy(std::move(route)))).info;
}

QCoro::Task<QList<std::pair<QString, QString>>> IPCClient::startTunnelClient(QString serverAddress,
                                                                             QString serviceAddress) {
    co_return (co_await request<PStartRouteResponse>(
                   PStartRouteRequest::tunnel(std::move(serverAddress), std::move(serviceAddress))))
        .info;
}

QCoro::Task<QList<std::pair<QString, QString>>> IPCClient::startTunnelClientWithServiceId(QString serviceId) {
    co_return (
        co_await request<PStartRouteResponse>(PStartRouteRequest::tunnelWithServiceId(std::move(serviceId))))
        .info;
}

QCoro::Task<void> IPCClient::stopUser() {
    co_await request<PStopRouteResponse>(PStopRouteRequest());
}

QCoro::Task<ServiceLog> IPCClient::getServiceLog() {
    co_return (co_await request<PGetLogResponse>(PGetLogRequest())).log;
}

QCoro::Task<void> IPCClient::restartService() {
    co_await request<PRestartServiceResponse>(PRestartServiceRequest());
}

QCoro::Task<TarnwickVersion> IPCClient::getLatestVersion() {
    co_return (co_await request<PGetLatestVersionResponse>(PGetLatestVersionRequest())).version;
}

QCoro::Task<PlatformSigninResponse> IPCClient::userSignin(QString email, QString password) {
    co_return (co_await request<PUserLoginResponse>(PUserLoginRequest(std::move(email), std::move(password))))
        .response;
}

QCoro::Task<PlatformSigninResponse> IPCClient::userResponseMFA(QString mfaId, QString code) {
    co_return (co_await request<PUserResponseMFAResponse>(
                   PUserResponseMFARequest(std::move(mfaId), std::move(code))))
        .response;
}

QCoro::Task<void> IPCClient::userSignout() {
    co_await request<PUserLogoutResponse>(PUserLogoutRequest());
}

QCoro::Task<TarnwickUser> IPCClient::getCurrentUser() {
    co_return (co_await request<PUserInfoResponse>(PUserInfoRequest())).user;
}

QCoro::Task<QList<TarnwickTenantAccess>> IPCClient::getUserInvisibleServices() {
    PUserAccessesResponse response = co_await request<PUserAccessesResponse>(PUserAccessesRequest());
    // Skipped entries are logged rather than thrown, so one unusable service does not cost the
    // caller the rest of the list.
    for (const QString& entry : std::as_const(response.skipped))
        logger().error(QStringLiteral("IPCClient: service left out, its address cannot be formed"), entry);
    // The move is spelled out because a member of a local variable is not moved implicitly on
    // return.
    co_return std::move(response.list);
}
