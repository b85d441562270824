/*
 * Builds node records from the service's JSON, gives each kind of node its wire name, and groups
 * three fetched lists into one pool.
 */
#include "models/node_model.h"

QString nodeCompatName(TarnwickNodeCompat compat) {
    switch (compat) {
    case TarnwickNodeCompat::pu:
        return QStringLiteral("pu");
    case TarnwickNodeCompat::master:
        return QStringLiteral("master");
    case TarnwickNodeCompat::holonode:
        return QStringLiteral("holonode");
    }
    return QStringLiteral("pu");
}

// Keeps the whole object in rawData besides the fields read here, so toJson also returns members
// this class does not know.
TarnwickNode::TarnwickNode(const Json& json) : rawData(json) {
    id = json::requiredString(json, "_id");
    address = json::requiredString(json, "address");
    masterCompatible = json::requiredBool(json, "masterCompatible");
    active = json::requiredBool(json, "status.active");
    country = json::requiredString(json, "location.country");
    coordinatesLat = json::requiredNumber(json, "location.lat");
    coordinatesLng = json::requiredNumber(json, "location.lng");
}

QString TarnwickNode::toString() const {
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return mapText({{"id", id},
                    {"address", address},
                    {"master", flag(masterCompatible)},
                    {"active", flag(active)},
                    {"country", country}});
}

TarnwickNodePool TarnwickNodePool::getPoolFromIPC(QList<QList<TarnwickNode>> lists) {
    // Q_ASSERT vanishes in builds with QT_NO_DEBUG, so the caller must pass three lists. They are
    // told apart by position alone: pu, master, holonode.
    Q_ASSERT(lists.size() == 3);
    return TarnwickNodePool{std::move(lists[0]), std::move(lists[1]), std::move(lists[2])};
}
