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

// The five roles of a route, in the order the screens and the map label them.
enum class NodeRole { pu1, pu2, slave, master, holo };
inline constexpr NodeRole kAllNodeRoles[] = {NodeRole::pu1, NodeRole::pu2, NodeRole::slave, NodeRole::master,
                                             NodeRole::holo};
// The role's caption: the same English word in every language ("Pu1", "Holonode", ...).
QString nodeRoleCaption(NodeRole role);

// A role as the start-route procedure lists it: its place on the wire, and the kind of node it
// takes from the node lists.
struct RouteRoleOnWire {
    NodeRole role;
    TarnwickNodeCompat kind;
};
// The order of a privacy route's nodes on the wire: Pu1, Pu2, Master, Slave, Holonode.
inline constexpr RouteRoleOnWire kRouteWireOrder[] = {{NodeRole::pu1, TarnwickNodeCompat::pu},
                                                      {NodeRole::pu2, TarnwickNodeCompat::pu},
                                                      {NodeRole::master, TarnwickNodeCompat::master},
                                                      {NodeRole::slave, TarnwickNodeCompat::pu},
                                                      {NodeRole::holo, TarnwickNodeCompat::holonode}};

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
