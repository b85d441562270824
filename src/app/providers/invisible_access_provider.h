#pragma once

#include "app/providers/route_feature.h"
#include "app/providers/sdk_state.h"
#include "models/node_model.h"
#include "models/route_model.h"
#include "models/sdk_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

class AppView;

// "10.1.2.3 (France)"
QString convertNodeToString(const TarnwickNode& node);
QStringList convertListNodeToListString(const QList<TarnwickNode>& nodes);

// Node lists, the chosen route, connect and disconnect of Invisible Access.
class InvisibleAccessProvider : public RouteFeatureProvider {
    Q_OBJECT
public:
    static InvisibleAccessProvider& instance();

    bool isReady() const { return _isReady; }
    bool autoRetry() const { return _autoRetry; }
    bool killSwitch() const { return _killSwitch; }
    bool showCustomNodes() const { return _showCustomNodes; }
    const QStringList& countries() const { return _countries; }
    const QList<TarnwickNode>& allNodes() const { return _allNodes; }
    bool canToggleMap() const { return _canToggleMap; }
    // The candidates and the selected index of a role.
    const QList<TarnwickNode>& nodesOf(NodeRole role) const;
    int indexOf(NodeRole role) const;
    // The selected node of a role; none when the index is outside its list.
    std::optional<TarnwickNode> selectedNode(NodeRole role) const;
    // The same without a copy; null when the index is outside its list.
    const TarnwickNode* selectedNodePtr(NodeRole role) const;

    QCoro::Task<void> fetchData();
    QCoro::Task<void> generateRandomRoute(std::optional<QString> country);
    QCoro::Task<void> setCountryIndex(int index);
    void toggleCustomNodes();
    void setNodeRoleIndex(NodeRole role, int index);
    std::optional<NodeRole> getNodeRole(const TarnwickNode& node) const;
    // Whether the selected nodes are the route in use: always while disconnected, and otherwise
    // only for a route that a connect of this client started. A route found at boot or started
    // by Invisible Services uses nodes the page does not know.
    bool selectionIsTheRoute() const { return sdkState() == SDKState::disconnected || _ownRoute; }
    QCoro::Task<void> connectOrDisconnect(AppView& context);
    void setAutoRetry(bool value);
    void setKillSwitch(bool value);

    // ---- the user's actions: every face (the page, its accessibility actions, the status icon,
    // the command line) runs these, and each runs every check of its rule in the rule's order,
    // then acts or shows the refusal in `context`.

    // "Connect", "Connecting...", "Disconnect", or "Disconnected" while disconnecting: where a
    // press of the button leads.
    static QString connectButtonLabel(SDKState state);
    // Whether a press of the connect button would act now: the page is on show with its data,
    // the route is not on its way, and the client is not closing. A face offers the button only then.
    bool connectOffered() const;
    // The connect button: connects while disconnected, otherwise disconnects. `shown` is the
    // state the face showed when pressed (a press on an older state does nothing); `intent` is
    // what the command line asks for. Failures are told in `context`, never passed on.
    QCoro::Task<ActionOutcome> pressConnect(AppView& context, std::optional<SDKState> shown = std::nullopt,
                                            std::optional<RouteIntent> intent = std::nullopt);
    // The two check boxes, ticked or unticked: refused while the route is not disconnected, and
    // the kill switch also while auto retry is off.
    bool chooseAutoRetry(AppView& context, bool value);
    bool chooseKillSwitch(AppView& context, bool value);
    // A target country (a random route ending there) or a node of a role: refused while the
    // route is not disconnected. A failed route request of a country is passed on.
    QCoro::Task<ActionOutcome> chooseCountry(AppView& context, int index);
    bool chooseNode(AppView& context, NodeRole role, int index);
    // Connects with these choices instead of the stored ones, without storing them (the command
    // line's options); refused as the kill-switch box is.
    bool useConnectionChoices(AppView& context, TarnwickSDKConnSettings choices);
    void clearReadyState();
    void clearInvisibleAccess();
    void reset();
    bool screenBigEnoughForMap(const AppView& context) const;
    void toggleMap(AppView& context);
    void setCanToggleMap(bool value);

protected:
    void stateTaken(SDKState before, SDKState now) override;

private:
    InvisibleAccessProvider() = default;
    template <typename Self> static auto slotOf(Self& self, NodeRole role);
    void applyRoute(const TarnwickRoute& route);
    QCoro::Task<void> startRoute(QStringList route);

    bool _isReady = false;
    bool _autoRetry = false;
    bool _killSwitch = false;
    bool _showCustomNodes = false;
    int _pu1Index = 0;
    int _pu2Index = 0;
    int _slaveIndex = 0;
    int _masterIndex = 0;
    int _holoIndex = 0;
    QStringList _countries;
    QList<TarnwickNode> _allNodes;
    QList<TarnwickNode> _pu1Nodes;
    QList<TarnwickNode> _pu2Nodes;
    QList<TarnwickNode> _slaveNodes;
    QList<TarnwickNode> _masterNodes;
    QList<TarnwickNode> _holoNodes;
    bool _canToggleMap = true;
    quint64 _loadGeneration = 0; // a newer load or a reset makes older replies stale
    bool _ownRoute = false;      // the route in use was started by this page's connect
    static InvisibleAccessProvider* _instance;
};
