#include "app/components/accessibility.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

constexpr const char* kRole = "twAccessibleRole";
constexpr const char* kDecorative = "twDecorative";
constexpr const char* kSelected = "twSelected";
constexpr const char* kBusy = "twBusy";
constexpr const char* kHasPopup = "twHasPopup";

// An interface made before the widget got its role would keep describing it the old way.
void forgetInterface(QWidget* widget) {
    if (!QAccessible::isActive())
        return; // interfaces are only made on demand then, after the widget is set up
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// The first Qt class a widget derives from decides whether Qt's own interface fits it.
const char* firstQtClass(const QMetaObject* mo) {
    while (mo && mo->className()[0] != 'Q')
        mo = mo->superClass();
    return mo ? mo->className() : "";
}

QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    // The factory is asked once per class in the chain; decide on the first ask.
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(kRole).isValid() || tw::a11y::isDecorative(widget))
        return new TWAccessibleWidget(widget);
    const char* qtClass = firstQtClass(object->metaObject());
    // Plain containers and hand-painted buttons; Qt's own controls keep Qt's interfaces.
    if (qstrcmp(qtClass, "QWidget") == 0 || qstrcmp(qtClass, "QAbstractButton") == 0)
        return new TWAccessibleWidget(widget);
    return nullptr;
}

std::function<void(QAccessibleEvent*)>& eventObserver() {
    static std::function<void(QAccessibleEvent*)> observer;
    return observer;
}

void setFlag(QWidget* widget, const char* name, bool value, QAccessible::State changed) {
    if (widget->property(name).toBool() == value)
        return;
    widget->setProperty(name, value);
    tw::a11y::notifyStateChanged(widget, changed);
}

} // namespace

namespace tw::a11y {

void install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(kitFactory);
}

void setRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRole, int(role));
    forgetInterface(widget);
}

void setDecorative(QWidget* widget) {
    widget->setProperty(kDecorative, true);
    forgetInterface(widget);
}

bool isDecorative(const QWidget* widget) {
    return widget->property(kDecorative).toBool();
}

void setSelected(QWidget* widget, bool selected) {
    QAccessible::State changed;
    changed.selected = true;
    setFlag(widget, kSelected, selected, changed);
}

void setBusy(QWidget* widget, bool busy) {
    QAccessible::State changed;
    changed.busy = true;
    setFlag(widget, kBusy, busy, changed);
}

void setHasPopup(QWidget* widget, bool hasPopup) {
    widget->setProperty(kHasPopup, hasPopup);
}

void send(QAccessibleEvent* event) {
    if (eventObserver())
        eventObserver()(event);
    QAccessible::updateAccessibility(event);
}

void setEventObserver(std::function<void(QAccessibleEvent*)> observer) {
    eventObserver() = std::move(observer);
}

void notifyStateChanged(QWidget* widget, QAccessible::State changed) {
    QAccessibleStateChangeEvent event(widget, changed);
    send(&event);
}

void setLabelText(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    // QLabel reports its new name to the bus itself; only the observer needs telling.
    label->setText(text);
    if (eventObserver()) {
        QAccessibleEvent event(label, QAccessible::NameChanged);
        eventObserver()(&event);
    }
}

} // namespace tw::a11y

TWAccessibleWidget::TWAccessibleWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

QAccessible::Role TWAccessibleWidget::role() const {
    const QVariant role = widget()->property(kRole);
    if (role.isValid())
        return QAccessible::Role(role.toInt());
    if (qobject_cast<QAbstractButton*>(widget()))
        return QAccessible::PushButton;
    if (widget()->isWindow())
        return QAccessible::Window;
    return QAccessible::Client;
}

QString TWAccessibleWidget::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        if (auto* button = qobject_cast<QAbstractButton*>(widget()))
            return button->text();
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State TWAccessibleWidget::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    const QWidget* w = widget();
    if (tw::a11y::isDecorative(w)) {
        s.invisible = true;
        s.focusable = false;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        s.pressed = button->isDown();
        if (button->isCheckable()) {
            s.checkable = true;
            s.checked = button->isChecked();
        }
    }
    if (w->property(kSelected).toBool()) {
        s.selectable = true;
        s.selected = true;
    }
    s.busy = w->property(kBusy).toBool();
    s.hasPopup = w->property(kHasPopup).toBool();
    if (role() == QAccessible::Dialog)
        s.modal = true;
    return s;
}

QWidgetList TWAccessibleWidget::shownChildren() const {
    QWidgetList out;
    for (QObject* o : widget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && !tw::a11y::isDecorative(w))
            out << w;
    }
    return out;
}

int TWAccessibleWidget::childCount() const {
    return int(shownChildren().size());
}

QAccessibleInterface* TWAccessibleWidget::child(int index) const {
    const QWidgetList children = shownChildren();
    if (index < 0 || index >= children.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
}

int TWAccessibleWidget::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(shownChildren().indexOf(static_cast<QWidget*>(child->object())));
}

QStringList TWAccessibleWidget::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (button && button->isEnabled() && !widget()->property(kBusy).toBool())
        names.prepend(button->isCheckable() ? toggleAction() : pressAction());
    return names;
}

void TWAccessibleWidget::doAction(const QString& actionName) {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (button && button->isEnabled() && (actionName == pressAction() || actionName == toggleAction())) {
        button->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
