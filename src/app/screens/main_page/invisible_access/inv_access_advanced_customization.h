#pragma once

#include "app/components/tw_view.h"
#include "app/providers/invisible_access_provider.h"

#include <QMap>

class QLabel;
class TWButton;

// The node customisation panel: one selector per role of the route, locked while the
// route is up or changing.
class InvAccessAdvancedCustomization : public TWView {
    Q_OBJECT
public:
    explicit InvAccessAdvancedCustomization(QWidget* parent = nullptr);
    void rebuild() override;

    TWButton* selector(NodeRole role) const { return _selectors.value(role); }
    TWButton* hideButton() const { return _hide; }

    // The dialog title of a role's selector.
    static QString dialogTitle(NodeRole role);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openSelectDialog(NodeRole role);

    QMap<NodeRole, TWButton*> _selectors;
    QLabel* _puText;
    QLabel* _slaveText;
    QLabel* _masterText;
    QLabel* _holoText;
    TWButton* _hide;
    bool _outOfDate = false; // a rebuild came while the panel was hidden
};
