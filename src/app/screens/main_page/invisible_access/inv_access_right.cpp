#include "app/screens/main_page/invisible_access/inv_access_right.h"

#include "app/components/map/tw_map.h"
#include "app/providers/invisible_access_provider.h"
#include "runtime/log_desktop.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QString captionOf(std::optional<NodeRole> role) {
    return role ? nodeRoleCaption(*role) : QString();
}

} // namespace

InvAccessRight::InvAccessRight(QWidget* parent) : TWView(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _map = new TWMap(
        mapNodes(), [](const QString& id) { logger().debug(QStringLiteral("Map node tapped: ") + id); },
        [](const QStringList& ids) {
            logger().debug(QStringLiteral("Map node group tapped: ") + ids.join(QStringLiteral(", ")));
        });
    layout->addWidget(_map);
    follow(InvisibleAccessProvider::instance());
}

QList<MapNode> InvAccessRight::mapNodes() {
    const InvisibleAccessProvider& p = InvisibleAccessProvider::instance();
    QList<MapNode> nodes;
    nodes.reserve(p.allNodes().size());
    // Roles are captioned only where they are the route in use.
    const bool captions = p.selectionIsTheRoute();
    for (const TarnwickNode& node : p.allNodes())
        nodes.append(MapNode{node.coordinatesLat, node.coordinatesLng,
                             captions ? captionOf(p.getNodeRole(node)) : QString(), node.id});
    return nodes;
}

void InvAccessRight::rebuild() {
    // A pane made ahead of time skips the node lists of a route-status burst until it shows.
    if (!isVisible())
        return;
    _map->setNodes(mapNodes());
}

void InvAccessRight::showEvent(QShowEvent* event) {
    TWView::showEvent(event);
    // The nodes, or their captions in the current language, may have changed while it was hidden.
    _map->setNodes(mapNodes());
}
