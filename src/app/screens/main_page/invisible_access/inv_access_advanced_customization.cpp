/*
 * Builds a panel with a node selector for each of five roles, explanations above them and a link
 * that toggles the customizations. The provider owns the selection: rebuild() copies it into the
 * button labels, and a press opens a list whose answer goes back through chooseNode(). While the
 * panel is hidden, rebuild() only sets _outOfDate, and showEvent() does the postponed work.
 */
#include "app/screens/main_page/invisible_access/inv_access_advanced_customization.h"

#include "app/components/theme.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/core/app_view.h"
#include "app/providers/invisible_access_provider.h"
#include "app/utils/show_alert.h"
#include "i18n/messages.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// "Select Slave Node\n(This node ...)": the heading in bold, the explanation below it plain.
QString headingHtml(const QString& text) {
    // Only the first line break separates heading from explanation; later ones become <br>.
    // "A\nB\nC" gives "<b>A</b><br>B<br>C". Each part is escaped before the tags are added, so
    // that a < or & in a translation shows as itself in the rich-text label.
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    // A text of one line comes back escaped but without bold.
    if (split < 0)
        return text.toHtmlEscaped();
    return QStringLiteral("<b>") + text.left(split).toHtmlEscaped() + QStringLiteral("</b><br>") +
           text.mid(split + 1).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QLabel* smallText() {
    auto* label = twText(QString(), 13);
    label->setTextFormat(Qt::RichText);
    return label;
}

} // namespace

InvAccessAdvancedCustomization::InvAccessAdvancedCustomization(QWidget* parent) : TWView(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Stores each button under its role, which is how rebuild() finds it again. A role that
    // rebuild() visits must be added here, because looking up a missing one yields a null pointer.
    const auto addSelector = [this, column](NodeRole role) {
        auto* button =
            new TWButton(QString(), TWButtonType::select, [this, role] { openSelectDialog(role); });
        button->setButtonHeight(44);
        button->setTextAlignment(Qt::AlignCenter);
        _selectors.insert(role, button);
        column->addWidget(button);
    };

    column->addWidget(new Spacing(0, 15));
    _puText = smallText();
    column->addWidget(_puText);
    column->addWidget(new Spacing(0, 5));
    addSelector(NodeRole::pu1);
    column->addWidget(new Spacing(0, 10));
    addSelector(NodeRole::pu2);

    column->addWidget(new Spacing(0, 15));
    _slaveText = smallText();
    column->addWidget(_slaveText);
    column->addWidget(new Spacing(0, 5));
    addSelector(NodeRole::slave);

    column->addWidget(new Spacing(0, 15));
    _masterText = smallText();
    column->addWidget(_masterText);
    column->addWidget(new Spacing(0, 5));
    addSelector(NodeRole::master);

    column->addWidget(new Spacing(0, 15));
    _holoText = smallText();
    column->addWidget(_holoText);
    column->addWidget(new Spacing(0, 5));
    addSelector(NodeRole::holo);

    column->addWidget(new Spacing(0, 15));
    _hide = new TWButton(QString(), TWButtonType::link,
                         [] { InvisibleAccessProvider::instance().toggleCustomNodes(); });
    _hide->setTextAlignment(Qt::AlignLeft);
    column->addWidget(_hide);

    follow(InvisibleAccessProvider::instance());
    // A newly made widget is not visible yet, so this call only marks the panel out of date, and
    // the texts are set at its first show.
    rebuild();
}

QString InvAccessAdvancedCustomization::dialogTitle(NodeRole role) {
    switch (role) {
    case NodeRole::pu1:
        return msg::invisible_access::advanced::select_pu1_node();
    case NodeRole::pu2:
        return msg::invisible_access::advanced::select_pu2_node();
    case NodeRole::slave:
        return msg::invisible_access::advanced::select_slave_node();
    case NodeRole::master:
        return msg::invisible_access::advanced::select_master_node();
    case NodeRole::holo:
        return msg::invisible_access::advanced::select_holonode();
    }
    // Reached only for a role that has no case above.
    return QString();
}

void InvAccessAdvancedCustomization::rebuild() {
    // Hidden (as it mostly is), the panel only notes that it is out of date: its texts are rich
    // text in fonts of their own, laid out when it shows.
    if (!isVisible()) {
        _outOfDate = true;
        return;
    }
    _outOfDate = false;
    namespace adv = msg::invisible_access::advanced;
    _puText->setText(adv::select_pu1_and_pu2_nodes_your_device_will_firstly_conne().toHtmlEscaped());
    _slaveText->setText(headingHtml(adv::select_slave_node_this_node_transfers_data_among_pu2_ma()));
    _masterText->setText(headingHtml(adv::select_master_node_your_data_exits_from_this_node()));
    _holoText->setText(headingHtml(adv::select_holonode_this_is_your_public_ip()));
    _hide->setLabel(adv::hide_node_customizations());

    const InvisibleAccessProvider& p = InvisibleAccessProvider::instance();
    // One lock covers all the selectors: their labels still follow the provider, but none can be
    // pressed while it holds.
    const bool locked = p.routeLocked();
    for (NodeRole role : kAllNodeRoles) {
        TWButton* button = _selectors.value(role);
        // A role without a node (a route node missing from its list) asks for one.
        const auto node = p.selectedNode(role);
        button->setLabel(node ? convertNodeToString(*node) : adv::select_a_node());
        button->setDisabledState(locked);
    }
}

// Qt marks a widget visible before it sends this event, so rebuild() passes its own visibility
// test here.
void InvAccessAdvancedCustomization::showEvent(QShowEvent* event) {
    if (_outOfDate)
        rebuild();
    TWView::showEvent(event);
}

void InvAccessAdvancedCustomization::openSelectDialog(NodeRole role) {
    const InvisibleAccessProvider& p = InvisibleAccessProvider::instance();
    // The rows and the preselected index both come from the provider, and the answer goes back to
    // it as an index. The callback captures only the role, so it does not depend on this panel
    // still existing.
    showSelectDialog(
        this,
        [role](int index) {
            // Refused when the route came up while the list was open.
            InvisibleAccessProvider::instance().chooseNode(AppView::live(), role, index);
        },
        convertListNodeToListString(p.nodesOf(role)), p.indexOf(role), dialogTitle(role));
}
