#pragma once

#include "models/base_model.h"
#include "models/node_model.h"
#include "shared/common.h"

#include <optional>

// A route of five nodes as the service proposes it.
class TarnwickRoute : public TarnwickBaseModel {
public:
    static TarnwickRoute fromJson(const Json& json);
    TarnwickRoute(TarnwickNode pu1, TarnwickNode pu2, TarnwickNode ps1, TarnwickNode ps2, TarnwickNode pr)
        : pu1(std::move(pu1)), pu2(std::move(pu2)), ps1(std::move(ps1)), ps2(std::move(ps2)),
          pr(std::move(pr)) {}

    TarnwickNode pu1; // Pu1
    TarnwickNode pu2; // Pu2
    TarnwickNode ps1; // Master
    TarnwickNode ps2; // Slave
    TarnwickNode pr;  // Holonode: its address is the user's public address

    Json toJson() const;
    QString toString() const;
};

// The state of the user's route as the service reports it; on the wire each is its name.
enum class UserRouteStatus {
    PENDING_START,
    ROUTE_ACTIVE,
    PENDING_STOP,
    ROUTE_INACTIVE,
    RECONNECTING,
    RECONNECTING_WITH_KILLSW,
};
QString userRouteStatusName(UserRouteStatus status);
std::optional<UserRouteStatus> userRouteStatusFromName(const QString& name);

class UserRoute : public TarnwickBaseModel {
public:
    static UserRoute fromJSON(const Json& json);
    UserRouteStatus status = UserRouteStatus::ROUTE_INACTIVE;
    qint64 id = 0;
    Json toJson() const;
};
