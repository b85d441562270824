/*
 * Shows a column of entries and reports a tap on one through a callback. A tap does not mark its
 * entry: the owner calls setSelected once the page has really changed. _items and _cells run in
 * parallel, so one index serves both, and the label is the key that links an entry to its
 * selection.
 */
#include "app/screens/main_page/tw_sidebar.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_loading_icon.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// One entry: a page tab to a screen reader; arrow keys move between the entries.
class NavCell : public TWPressable {
public:
    // The text set on the button gives screen readers its name; the visible label is drawn by
    // paintEvent. WA_Hover makes Qt repaint on entering and leaving, which the hover tint relies
    // on.
    NavCell(const NavItem& item, std::function<void()> onTap, QWidget* parent = nullptr)
        : TWPressable(parent), _item(item) {
        setFixedSize(62, 65);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setArrowNavigation(true);
        setText(item.label);
        tw::prefetchImage(item.icon);
        tw::a11y::setRole(this, QAccessible::PageTab);
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
    }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = selected ? tw::kLinkBlue : tw::kInactiveGrey;
        if (underMouse() && !selected)
            p.fillRect(rect().adjusted(4, 0, 0, 0), QColor(0, 0, 0, 0x08));
        // The marker is 42 high and centred in the 65 of the cell: (65 - 42) / 2 gives 11 in whole
        // numbers.
        if (selected)
            p.fillRect(QRect(0, (height() - 42) / 2, 2, 42), tw::kLinkBlue);
        const QPixmap icon = TWIcon::tinted(_item.icon, QSizeF(30, 30), color, devicePixelRatioF() * 2);
        // Everything beside the marker centres on x = 33: the icon starts at (62 - 30) / 2 + 2 =
        // 18 and is 30 wide, and the label's box starts at 2 and is 62 wide.
        p.drawPixmap(QPointF((width() - 30) / 2.0 + 2, 8), icon);
        p.setFont(tw::font(10, QFont::Bold));
        p.setPen(color);
        p.drawText(QRect(2, 42, width(), 18), Qt::AlignHCenter | Qt::AlignTop, _item.label);
        paintRing(p, QRectF(rect()).adjusted(4, 0, 0, 0), 8);
    }

private:
    NavItem _item;
};
} // namespace

TWSidebar::TWSidebar(QList<NavItem> items, QWidget* parent) : QWidget(parent), _items(std::move(items)) {
    // The width is the sum of the left margin, a cell and the right margin: 6 + 62 + 9 = 77.
    setFixedWidth(77);
    tw::a11y::setRole(this, QAccessible::PageTabList);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 20, 9, 0);
    column->setSpacing(0);
    // Loops over the member because the parameter has been moved from. The lambda copies the item
    // and looks at _onSelect only when tapped, so the callback may be set later.
    for (const NavItem& item : _items) {
        auto* cell = new NavCell(item, [this, item] {
            if (_onSelect)
                _onSelect(item);
        });
        _cells << cell;
        column->addWidget(cell, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

// A label that matches no entry clears the marking everywhere, and selectedCell then returns null.
void TWSidebar::setSelected(const QString& label) {
    _selected = label;
    for (int i = 0; i < _cells.size(); ++i) {
        // The cast holds because the constructor puts nothing but NavCell objects into _cells. The
        // flag is a plain field, hence the explicit update below.
        static_cast<NavCell*>(_cells[i])->selected = _items[i].label == label;
        tw::a11y::setSelected(_cells[i], _items[i].label == label);
        _cells[i]->update();
    }
}

QWidget* TWSidebar::selectedCell() const {
    for (int i = 0; i < _cells.size(); ++i)
        if (_items[i].label == _selected)
            return _cells[i];
    return nullptr;
}

void TWSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A faint shadow on the right edge, over the page area's white.
    p.fillRect(rect(), tw::kSidebarGrey);
    // The shade covers the last 4 pixels, going from transparent to a black of alpha 18 out of
    // 255, about 7 percent.
    QLinearGradient shade(width() - 4, 0, width(), 0);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 18));
    p.fillRect(QRect(width() - 4, 0, 4, height()), shade);
}
