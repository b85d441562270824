#pragma once

#include "app/providers/app_router_provider.h"

#include <QList>
#include <QWidget>

#include <functional>

struct NavItem {
    AppRoute route;
    QString label;
    QString icon;
};

// The narrow column that switches between the two features.
class TWSidebar : public QWidget {
    Q_OBJECT
public:
    TWSidebar(QList<NavItem> items, QWidget* parent = nullptr);
    void setSelected(const QString& label);
    void setOnSelect(std::function<void(const NavItem&)> action) { _onSelect = std::move(action); }
    QWidget* cell(int index) const { return _cells.value(index); }
    // The entry of the page shown, if any.
    QWidget* selectedCell() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<NavItem> _items;
    QList<QWidget*> _cells;
    QString _selected;
    std::function<void(const NavItem&)> _onSelect;
};
