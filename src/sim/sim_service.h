#pragma once

#include "shared/exceptions.h"
#include "shared/ipc_procedures.h"
#include "sim/sim_data.h"
#include "sim/sim_log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <exception>
#include <map>
#include <optional>

// A refusal of a procedure, in one of the three error classes of a reply.
class SimError : public std::exception {
public:
    enum class Kind { platform, sdk, service };

    // The message is left out when empty, so that the client shows its own translated text.
    static SimError platform(TarnwickAPIError code, const QString& message = {});
    static SimError sdk(TarnwickSDKError code, const QString& message);
    static SimError sdkCode(int code, const QString& message);
    static SimError service(const QString& error);

    Kind kind = Kind::service;
    Json data = Json::object(); // the inner data of platform and sdk errors
    QString error;              // the text of service errors

    const char* what() const noexcept override;

private:
    mutable std::string _what;
};

// Parses a scripted failure "PROCEDURE CLASS [CODE]" (CLASS platform, sdk or service; CODE an
// account-platform error name or an integer). On failure returns none and sets *problem.
std::optional<std::pair<IPCProcedureName, SimError>>
parseSimFailure(const QString& procedure, const QString& kind, const QString& code, QString* problem);

// Settings of the simulation that options set at start and control commands change later.
struct SimSettings {
    int routeDelayMs = 1500;
    int mfaTtlSeconds = 300;
    QString latestVersion;
    QString buildId;
    std::optional<QString> preBootError;
    qint64 logFillBytes = 0; // get_log pads its content to at least this size
    bool quietIdleStop = false; // a stop with no route to stop sends no event, as tarnwickd does
};

// The procedures of the service: accounts, node lists, the one route of the user and its
// state machine, configuration and log. It knows nothing of sockets; route-status changes
// leave through routeStatusChanged.
class SimService : public QObject {
    Q_OBJECT

public:
    SimService(SimCatalog catalog, SimStateStore store, SimLog& log, SimSettings settings,
               QObject* parent = nullptr);

    // Runs one procedure with its arguments and returns the reply's inner data. Refusals throw
    // SimError; arguments of the wrong JSON type throw TypeError or a JSON type error.
    Json handle(IPCProcedureName procedure, const Json& args);

    // ---- fault switches ----
    void setFailure(IPCProcedureName procedure, const SimError& error) { _failures[procedure] = error; }
    void clearFailure(IPCProcedureName procedure) { _failures.erase(procedure); }
    void clearAllFailures() { _failures.clear(); }
    void setPreBootError(std::optional<QString> text) { _settings.preBootError = std::move(text); }
    void setBuildId(const QString& id) { _settings.buildId = id; }
    void setLatestVersion(const QString& version) { _settings.latestVersion = version; }
    void setRouteDelay(int ms) { _settings.routeDelayMs = ms; }
    void setMfaTtl(int seconds) { _settings.mfaTtlSeconds = seconds; }
    void setLogFill(qint64 bytes) { _settings.logFillBytes = bytes; }
    void setQuietIdleStop(bool quiet) { _settings.quietIdleStop = quiet; }
    // The status a client would be told now: the route's, or ROUTE_INACTIVE without one.
    QString currentStatusName() const;
    // A simulated loss of the active route; false (and *problem set) when no route is up.
    bool loseRoute(QString* problem);

    // A restart of the service: the route is torn down and the stored configuration applied.
    void restart();
    QString platformDescription() const;

signals:
    void routeStatusChanged(const QString& status);

private:
    struct Route {
        qint64 id = 0;
        UserRouteStatus status = UserRouteStatus::PENDING_START;
        QString mode;
    };
    struct MfaStep {
        QString userId;
        QElapsedTimer age;
    };

    Json serviceInfo() const;
    Json nodesList(const Json& args) const;
    Json randomRoute(const Json& args) const;
    Json setConnectionSettings(const Json& args);
    Json sdkConfig() const;
    Json setSdkConfig(const Json& args);
    Json allRoutes() const;
    Json routeStart(const Json& args);
    Json routeStop();
    Json log() const;
    Json login(const Json& args);
    Json responseMfa(const Json& args);
    Json logout();
    Json userInfo() const;
    Json userServices() const;

    const SimAccount& requireUser() const;
    Json startPrivacy(const Json& args);
    Json startTunnel(const Json& args);
    Json signIn(const SimAccount& account);
    void beginStop();
    void setRouteStatus(UserRouteStatus status);
    void advanceRoute();
    void saveState();
    void applyConfig();

    SimCatalog _catalog;
    SimStateStore _store;
    SimLog& _log;
    SimSettings _settings;
    SimState _state;
    SDKConfig _activeConfig{SDKLogLevel::Info};
    std::map<IPCProcedureName, SimError> _failures;
    QHash<QString, MfaStep> _mfaSteps;
    std::optional<Route> _route;
    qint64 _nextRouteId = 1;
    QTimer _routeTimer;
};
