/*
 * Builds the rows for choosing a service and hands them to the generic selection dialog, which
 * asks for each row by index and reports the choice by index. The coloured dot drawn here also
 * serves the pane's status row. Colours are settled when a row is built, so an open row does not
 * follow later changes of its service.
 */
#include "app/screens/main_page/invisible_service/select_service_dialog.h"
#include "app/components/tw_containers.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/providers/invisible_service_provider.h"
#include "app/utils/show_alert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Wraps long names, so a row grows in height instead of being cut.
QLabel* rowText(const QString& text, qreal size, QFont::Weight weight, const QColor& color) {
    auto* label = new TWLabel(text);
    label->setFont(tw::font(size, weight));
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

} // namespace

StateDot::StateDot(const QColor& color, int diameter, QWidget* parent) : QWidget(parent), _color(color) {
    setFixedSize(diameter, diameter);
    tw::a11y::setDecorative(this); // the text beside it says the same
}

// Callers may set the colour on every redraw of theirs; an unchanged one costs no repaint.
void StateDot::setColor(const QColor& color) {
    if (_color == color)
        return;
    _color = color;
    update();
}

void StateDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a pen the fill alone reaches the edges of the square, so the disc has the full
    // diameter.
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(QRectF(rect()));
}

QString convertServiceToString(const TarnwickTenantAccess& service) {
    return service.nickname + QStringLiteral(" (") + service.tenantName + QLatin1Char(')');
}

QWidget* buildServiceRow(const TarnwickTenantAccess& service, bool initial) {
    // Inactive is tested first: an inactive service stays grey even when it is the selected one.
    // The dot depends on active alone.
    const QColor color = !service.active ? tw::kInactiveGrey : (initial ? tw::kLinkBlue : tw::kNavy);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addWidget(new StateDot(service.active ? kServiceDotOn : kServiceDotOff, 10), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    lines->addWidget(rowText(service.tenantName, 11, QFont::Medium, color));
    lines->addWidget(rowText(service.nickname, 15, QFont::DemiBold, color));
    layout->addLayout(lines, 1);
    return row;
}

// The row count and the rows both come from the copy, so an index the dialog asks for stays within
// range whatever happens to the caller's list.
ModalLayer* showSelectServiceDialog(QWidget* context, std::function<void(int)> onSelected,
                                    const QList<TarnwickTenantAccess>& services, int initialIndex,
                                    const QString& title) {
    // Rows read from a copy: the dialog may outlive a reload of the caller's list.
    const QList<TarnwickTenantAccess> list = services;
    // Every tap is the page's choice, which refuses an inactive service itself.
    return showSelectDialogGeneric(
        context,
        [onSelected](int index) {
            onSelected(index);
            // The same answer for every choice, because the callback returns nothing that could
            // tell a refusal.
            return true;
        },
        int(list.size()),
        [list](int index, bool initial) { return buildServiceRow(list.at(index), initial); }, initialIndex,
        title);
}
