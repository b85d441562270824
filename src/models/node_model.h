#pragma once

#include "models/base_model.h"
#include "shared/common.h"

#include <QHash>
#include <QList>

// The kinds of node the client asks the service for; on the wire each is its name.
enum class TarnwickNodeCompat { pu, master, holonode };
QString nodeCompatName(TarnwickNodeCompat compat);

// One relay node. Its identity is its address.
class TarnwickNode : public TarnwickBaseModel {
public:
    explicit TarnwickNode(const Json& json);

    QString id;
    bool masterCompatible = false;
    bool active = false;
    QString country;
    QString address;
    double coordinatesLat = 0;
    double coordinatesLng = 0;
    CompactJson rawData;

    Json toJson() const { return rawData.value(); }
    QString toString() const;

    bool operator==(const TarnwickNode& other) const { return address == other.address; }
};

inline size_t qHash(const TarnwickNode& node, size_t seed = 0) {
    return qHash(node.address, seed);
}

template <> struct std::hash<TarnwickNode> {
    size_t operator()(const TarnwickNode& node) const { return qHash(node.address); }
};

// The three node lists Invisible Access fetches together.
struct TarnwickNodePool {
    QList<TarnwickNode> puNodes;
    QList<TarnwickNode> masterNodes;
    QList<TarnwickNode> holoNodes;

    // Exactly three lists, in the order pu, master, holonode.
    static TarnwickNodePool getPoolFromIPC(QList<QList<TarnwickNode>> lists);
};
