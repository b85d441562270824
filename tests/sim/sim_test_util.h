#pragma once

// Small helpers shared by the tests of tarnwickd-sim.

#include "shared/common.h"
#include "support/sim_line_client.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

// Compares two JSON values through their text, which QCOMPARE can show on failure.
#define QCOMPARE_JSON(actual, ...)                                                                           \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(__VA_ARGS__).dump()))

namespace simtest {

inline const QString kDemoEmail = QStringLiteral("demo@tarnwick.example");
inline const QString kMfaEmail = QStringLiteral("mfa@tarnwick.example");
inline const QString kThalruneEmail = QStringLiteral("thalrune@tarnwick.example");
inline const QString kPassword = QStringLiteral("orva-demo");

// A data file of the service, read from the source tree.
inline Json sourceJson(const QString& relativePath) {
    QFile file(qEnvironmentVariable("TW_SOURCE_DIR") + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

inline QByteArray mfaSecret() {
    const Json accounts = sourceJson(QStringLiteral("src/sim/data/accounts.json"));
    if (!accounts.is_object())
        return {};
    for (const Json& user : accounts["users"])
        if (user["profile"]["email"] == ss(kMfaEmail))
            return QByteArray::fromStdString(user.value("totpSecret", ""));
    return {};
}

inline Json loginData(const QString& email, const QString& password = kPassword) {
    return Json{{"email", ss(email)}, {"password", ss(password)}};
}

// Signs in an account without a second step; true on success.
inline bool signIn(SimLineClient& client, const QString& email = kDemoEmail) {
    const Json reply = client.call(QStringLiteral("do_platform_user_login"), loginData(email));
    return SimLineClient::isSuccess(reply) && SimLineClient::result(reply).contains("value");
}

// The five addresses of a route object in the order of the start request:
// Pu1, Pu2, Master, Slave, Holonode.
inline QStringList routeAddresses(const Json& route) {
    QStringList out;
    for (const char* key : {"pu1", "pu2", "ps1", "ps2", "pr"})
        out.append(qs(route.at(key).at("address").get<std::string>()));
    return out;
}

inline Json privacyStart(const QStringList& addresses) {
    Json route = Json::array();
    for (const QString& a : addresses)
        route.push_back(ss(a));
    return Json{{"mode", "privacy"}, {"route", route}};
}

inline QSet<QString> addressSet(const Json& nodes) {
    QSet<QString> out;
    for (const Json& node : nodes)
        out.insert(qs(node.at("address").get<std::string>()));
    return out;
}

} // namespace simtest
