#pragma once

#include "app/components/map/map_node.h"
#include "app/components/tw_view.h"

#include <QList>

class TWMap;

// The map pane: every known node, each node of the current route captioned with its role.
// Made ahead of time it is hidden; it takes the nodes when it is shown and follows them from
// then on.
class InvAccessRight : public TWView {
    Q_OBJECT
public:
    explicit InvAccessRight(QWidget* parent = nullptr);
    void rebuild() override;

    TWMap* map() const { return _map; }
    // The nodes as the map gets them: allNodes in order, labelled by their role.
    static QList<MapNode> mapNodes();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TWMap* _map;
};
