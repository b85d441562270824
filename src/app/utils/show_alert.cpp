/*
 * Shows messages and selection lists inside the RootView found from a context widget. The generic
 * dialog builds a scrolling column, opens it as a modal layer and then adds one tappable row per
 * item; the text version only supplies the label builder and a choice that always closes. Without
 * a root view the alert is dropped and the dialogs return null, so callers must check the result.
 */
#include "app/utils/show_alert.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_containers.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

void showAlert(QWidget* context, const QString& message) {
    if (RootView* root = RootView::of(context))
        root->showAlert(message);
}

ModalLayer* showSelectDialogGeneric(QWidget* context, std::function<bool(int)> choose, int count,
                                    std::function<QWidget*(int, bool)> makeItem, int preselected,
                                    const QString& title) {
    RootView* root = RootView::of(context);
    if (!root)
        return nullptr;
    auto* body = new QWidget;
    body->setFixedSize(316, 381);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(10, 0, 10, 0);
    auto* scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so long texts wrap instead of needing the
    // horizontal bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    bodyLayout->addWidget(scroll);

    tw::a11y::setRole(column, QAccessible::List);
    column->setAccessibleName(title);

    ModalLayer* layer = root->openModal(new TWModal(title, body));
    // The choice callback may itself bring the layer to its end, so the tap handler holds a
    // guarded pointer and tests it after the callback has run.
    QPointer<ModalLayer> guard(layer);
    for (int i = 0; i < count; ++i) {
        auto* row = new HoverContainer(makeItem(i, i == preselected));
        QObject::connect(row, &HoverContainer::tapped, layer, [guard, choose, i] {
            // The callback runs first and its result decides: false leaves the dialog open for
            // another choice.
            if (choose(i) && guard)
                guard->close();
        });
        rows->addWidget(row);
        // An index outside the list, such as -1, matches no row, so nothing is marked and no
        // initial focus is set here.
        if (i == preselected) {
            // A keyboard user starts on the entry in use.
            tw::a11y::setSelected(row, true);
            layer->setInitialFocus(row);
        }
    }
    rows->addSpacing(20);
    // Takes up the spare height, so a short list stays at the top.
    rows->addStretch(1);
    return layer;
}

ModalLayer* showSelectDialog(QWidget* context, std::function<void(int)> choose, const QStringList& items,
                             int preselected, const QString& title) {
    return showSelectDialogGeneric(
        context,
        [choose](int index) {
            choose(index);
            return true;
        },
        int(items.size()),
        [items](int index, bool selected) {
            auto* label = new TWLabel(items[index]);
            label->setFont(tw::font(15, QFont::DemiBold));
            label->setWordWrap(true);
            label->setContentsMargins(16, 12, 16, 12);
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, selected ? tw::kLinkBlue : tw::kNavy);
            label->setPalette(pal);
            return label;
        },
        preselected, title);
}
