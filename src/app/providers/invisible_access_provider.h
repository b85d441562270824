#pragma once

#include "app/providers/sdk_state.h"
#include "models/node_model.h"
#include "models/route_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

class AppView;

// The five roles of a route, in the order the screens and the map label them.
enum class NodeRole { pu1, pu2, slave, master, holo };

// The role's caption: the same English word in every language ("Pu1", "Holonode", ...).
QString nodeRoleCaption(NodeRole role);
inline constexpr NodeRole kAllNodeRoles[] = {NodeRole::pu1, NodeRole::pu2, NodeRole::slave, NodeRole::master,
                                             NodeRole::holo};

// "10.1.2.3 (France)"
QString convertNodeToString(const TarnwickNode& node);
QStringList convertListNodeToListString(const QList<TarnwickNode>& nodes);

// Node lists, the chosen route, connect and disconnect of Invisible Access.
class InvisibleAccessProvider : public QObject {
    Q_OBJECT
public:
    static InvisibleAccessProvider& instance();

    bool isReady = false;
    SDKState sdkState = SDKState::disconnected;
    bool autoRetry = false;
    bool killSwitch = false;
    bool showCustomNodes = false;
    int pu1Index = 0;
    int pu2Index = 0;
    int slaveIndex = 0;
    int masterIndex = 0;
    int holoIndex = 0;
    QStringList countries;
    QList<TarnwickNode> allNodes;
    QList<TarnwickNode> pu1Nodes;
    QList<TarnwickNode> pu2Nodes;
    QList<TarnwickNode> slaveNodes;
    QList<TarnwickNode> masterNodes;
    QList<TarnwickNode> holoNodes;
    bool canToggleMap = true;

    QCoro::Task<void> fetchData();
    QCoro::Task<void> generateRandomRoute(std::optional<QString> country);
    QCoro::Task<void> setCountryIndex(int index);
    void toggleCustomNodes();
    void setNodeRoleIndex(NodeRole role, int index);
    std::optional<NodeRole> getNodeRole(const TarnwickNode& node) const;
    // Whether the selected nodes are the route in use: always while disconnected, and otherwise
    // only for a route that a connect of this client started. A route found at boot or started
    // by Invisible Services uses nodes the page does not know.
    bool selectionIsTheRoute() const { return sdkState == SDKState::disconnected || _ownRoute; }
    QCoro::Task<void> connectOrDisconnect(AppView& context);
    void setAutoRetry(bool value);
    void setKillSwitch(bool value);
    void onStateChanged(SDKState state);
    void clearReadyState();
    void clearInvisibleAccess();
    void reset();
    bool screenBigEnoughForMap(const AppView& context) const;
    void toggleMap(AppView& context);
    void setCanToggleMap(bool value);

    // The candidates and the selected node of a role; none when the index is outside its list.
    const QList<TarnwickNode>& nodesOf(NodeRole role) const;
    int indexOf(NodeRole role) const;
    std::optional<TarnwickNode> selectedNode(NodeRole role) const;
    // The same without a copy; null when the index is outside its list.
    const TarnwickNode* selectedNodePtr(NodeRole role) const;

signals:
    void changed();

private:
    InvisibleAccessProvider() = default;
    int& indexRef(NodeRole role);
    void applyRoute(const TarnwickRoute& route);
    quint64 _loadGeneration = 0; // a newer load or a reset makes older replies stale
    bool _ownRoute = false;      // the route in use was started by this page's connect
    static InvisibleAccessProvider* _instance;
};
