/*
 * Converts routes and the user's route state to and from JSON, and supplies the texts that stand
 * for them. Status names go both ways through one table, so what UserRoute::toJson writes,
 * UserRoute::fromJSON reads back. A status text outside that table throws before a UserRoute is
 * built.
 */
#include "models/route_model.h"

TarnwickRoute TarnwickRoute::fromJson(const Json& json) {
    TarnwickNode pu1(json::requiredObject(json, "pu1"));
    TarnwickNode pu2(json::requiredObject(json, "pu2"));
    TarnwickNode ps1(json::requiredObject(json, "ps1"));
    TarnwickNode ps2(json::requiredObject(json, "ps2"));
    TarnwickNode pr(json::requiredObject(json, "pr"));
    // All five parameters have the same type, so the compiler would not notice two swapped nodes:
    // keep the constructor's order.
    return TarnwickRoute(std::move(pu1), std::move(pu2), std::move(ps1), std::move(ps2), std::move(pr));
}

Json TarnwickRoute::toJson() const {
    return Json{{"pu1", pu1.toJson()},
                {"pu2", pu2.toJson()},
                {"ps1", ps1.toJson()},
                {"ps2", ps2.toJson()},
                {"pr", pr.toJson()}};
}

QString TarnwickRoute::toString() const {
    return mapText({{"pu1", pu1.address},
                    {"pu2", pu2.address},
                    {"ps1", ps1.address},
                    {"ps2", ps2.address},
                    {"pr", pr.address}});
}

namespace {
// Indexed by the value of UserRouteStatus, so the order must match the enum: ROUTE_INACTIVE is 3
// and its name is entry 3. A new state needs its name at the same position.
constexpr const char* kStatusNames[] = {"PENDING_START",  "ROUTE_ACTIVE", "PENDING_STOP",
                                        "ROUTE_INACTIVE", "RECONNECTING", "RECONNECTING_WITH_KILLSW"};
}

QString userRouteStatusName(UserRouteStatus status) {
    return QLatin1String(kStatusNames[static_cast<int>(status)]);
}

// The match is exact and case-sensitive, and its index is the enum value: "PENDING_STOP" is found
// at 2.
std::optional<UserRouteStatus> userRouteStatusFromName(const QString& name) {
    for (int i = 0; i < int(std::size(kStatusNames)); ++i)
        if (name == QLatin1String(kStatusNames[i]))
            return static_cast<UserRouteStatus>(i);
    return std::nullopt;
}

UserRoute UserRoute::fromJSON(const Json& json) {
    const QString name = json::requiredString(json, "status");
    auto status = userRouteStatusFromName(name);
    if (!status)
        throw TypeError("\"status\": no route status is named " + ss(name));
    UserRoute route;
    route.status = *status;
    route.id = json::requiredInt(json, "id");
    return route;
}

Json UserRoute::toJson() const {
    return Json{{"status", ss(userRouteStatusName(status))}, {"id", id}};
}

QString nodeRoleCaption(NodeRole role) {
    switch (role) {
    case NodeRole::pu1:
        return QStringLiteral("Pu1");
    case NodeRole::pu2:
        return QStringLiteral("Pu2");
    case NodeRole::slave:
        return QStringLiteral("Slave");
    case NodeRole::master:
        return QStringLiteral("Master");
    case NodeRole::holo:
        return QStringLiteral("Holonode");
    }
    // Reached only by a value outside the enum. Without a default case, the compiler can warn
    // about a role that has no caption.
    return QString();
}
