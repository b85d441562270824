#pragma once

#include "models/base_model.h"
#include "shared/common.h"

#include <optional>

// Log level of the local service; on the wire each is its name.
enum class SDKLogLevel { Data, Trace, Debug, Info, Warning, Error, None };
QString sdkLogLevelName(SDKLogLevel level);
std::optional<SDKLogLevel> sdkLogLevelFromName(const QString& name);

// The local service's configuration as the settings dialog reads and writes it.
class SDKConfig : public TarnwickBaseModel {
public:
    explicit SDKConfig(SDKLogLevel logLevel, std::optional<qint64> sdkNodePort = std::nullopt)
        : logLevel(logLevel), sdkNodePort(sdkNodePort) {}
    static SDKConfig fromJson(const Json& json);

    SDKLogLevel logLevel;
    std::optional<qint64> sdkNodePort; // none: the service chooses its port itself

    Json toJson() const;
    SDKConfig clone() const { return SDKConfig(logLevel, sdkNodePort); }
};

// The settings' texts for the service's configuration: fixed English, the same in every language
// (the window's settings dialog and the command line show them alike).
namespace sdk_config_text {
QString enableDebugLog();                           // "Enable debug log"
QString portChoice(std::optional<qint64> port);     // "3001", or "Automatic" for none
QString connectionPort(std::optional<qint64> port); // "Connection port: " and the choice
QString connectionPortUnknown();                    // "Connection port: ...", before it is known
QString restartQuestion();                          // asked before a change restarts the service
} // namespace sdk_config_text

// Connection settings of Invisible Access; the client only sends them.
struct TarnwickSDKConnSettings {
    bool autoReconnect = false;
    bool killSwitch = false;
    Json toJson() const { return Json{{"autoReconnect", autoReconnect}, {"killSwitch", killSwitch}}; }
};

// Identity of the running local service.
struct ServiceInfo {
    std::optional<QString> preBootError;
    QString ciCommitSHA;
};

// The local service's log.
struct ServiceLog {
    // UTF-8, as the service sent it: a long log becomes text only where it is copied or shown.
    QByteArray content;
    QString platform;
};
