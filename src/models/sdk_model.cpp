/*
 * Reads and writes the local service's configuration and builds the texts that describe it. A port
 * that is not set stays an empty optional throughout: it is written as null and shown as
 * "Automatic".
 */
#include "models/sdk_model.h"

namespace {
// The position is the SDKLogLevel value, in both lookups below: Warning is 4, so its name must
// stay at index 4.
constexpr const char* kLevelNames[] = {"Data", "Trace", "Debug", "Info", "Warning", "Error", "None"};
}

QString sdkLogLevelName(SDKLogLevel level) {
    return QLatin1String(kLevelNames[static_cast<int>(level)]);
}

std::optional<SDKLogLevel> sdkLogLevelFromName(const QString& name) {
    for (int i = 0; i < int(std::size(kLevelNames)); ++i)
        if (name == QLatin1String(kLevelNames[i]))
            return static_cast<SDKLogLevel>(i);
    return std::nullopt;
}

SDKConfig SDKConfig::fromJson(const Json& json) {
    const QString name = json::requiredString(json, "logLevel");
    auto level = sdkLogLevelFromName(name);
    if (!level)
        throw TypeError("\"logLevel\": no log level is named " + ss(name));
    return SDKConfig(*level, json::optionalInt(json, "sdkNodePort"));
}

Json SDKConfig::toJson() const {
    Json out = Json::object();
    out["logLevel"] = ss(sdkLogLevelName(logLevel));
    // The key is written even without a port.
    out["sdkNodePort"] = sdkNodePort ? Json(*sdkNodePort) : Json(nullptr);
    return out;
}

namespace sdk_config_text {
QString enableDebugLog() {
    return QStringLiteral("Enable debug log");
}

QString portChoice(std::optional<qint64> port) {
    // Tests whether a port is present, not its value: 0 would show as "0".
    return port ? QString::number(*port) : QStringLiteral("Automatic");
}

QString connectionPort(std::optional<qint64> port) {
    return QStringLiteral("Connection port: ") + portChoice(port);
}

QString connectionPortUnknown() {
    return QStringLiteral("Connection port: ...");
}

QString restartQuestion() {
    return QStringLiteral("The Tarnwick service will need to be restarted. Do you want to continue?");
}
} // namespace sdk_config_text
