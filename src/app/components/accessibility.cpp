#include "app/components/accessibility.h"

#include "i18n/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>

namespace {

constexpr const char* kRole = "twAccessibleRole";
constexpr const char* kDecorative = "twDecorative";
constexpr const char* kSelected = "twSelected";
constexpr const char* kBusy = "twBusy";
constexpr const char* kHasPopup = "twHasPopup";
constexpr const char* kSecret = "twSecret";
constexpr const char* kLive = "twLive";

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
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && tw::a11y::isSecret(edit))
        return new TWSecretFieldAccessible(edit);
    if (widget->property(kRole).isValid() || tw::a11y::isDecorative(widget))
        return new TWAccessibleWidget(widget);
    const char* qtClass = firstQtClass(object->metaObject());
    if (qstrcmp(qtClass, "QCheckBox") == 0)
        return new TWAccessibleCheckBox(widget);
    // Plain containers and hand-painted buttons; Qt's own controls keep Qt's interfaces.
    if (qstrcmp(qtClass, "QWidget") == 0 || qstrcmp(qtClass, "QAbstractButton") == 0)
        return new TWAccessibleWidget(widget);
    return nullptr;
}

std::function<void(QAccessibleEvent*)>& eventObserver() {
    static std::function<void(QAccessibleEvent*)> observer;
    return observer;
}

QString masked(const QString& text) {
    return QString(text.size(), tw::a11y::kSecretMask);
}

QAccessible::UpdateHandler& nextHandler() {
    static QAccessible::UpdateHandler next = nullptr;
    return next;
}

void maskingHandler(QAccessibleEvent* event);

// Passes an event on to the handler installed before the kit's, or to the platform's bridge
// when there was none. The bridge is reached through QAccessible::updateAccessibility itself,
// with the kit's handler taken out for the call (Qt offers no other public way to it).
void forward(QAccessibleEvent* event) {
    if (QAccessible::UpdateHandler next = nextHandler()) {
        next(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(maskingHandler);
}

// The object whose focus the bus was told last, and one told ahead of Qt (see below).
QPointer<QObject> toldFocus;
QPointer<QObject> focusToldAhead;

// Qt tells a line edit's caret move and selection (Tab selects the text) before its focus
// event, from inside the edit's focus-in. Orca takes the caret event as the focus change and
// then drops the focus event as nothing new, so the first Tab into a field was silent. The
// focus is told first here, and Qt's own focus event that follows is not told twice.
bool tellFocusFirst(QAccessibleEvent* event) {
    QObject* object = event->object();
    if (event->type() == QAccessible::Focus) {
        const bool duplicate = object && object == focusToldAhead;
        focusToldAhead = nullptr;
        toldFocus = object;
        return duplicate;
    }
    if ((event->type() == QAccessible::TextCaretMoved ||
         event->type() == QAccessible::TextSelectionChanged) &&
        object && object != toldFocus && object == QApplication::focusWidget()) {
        QAccessibleEvent focus(object, QAccessible::Focus);
        toldFocus = object;
        focusToldAhead = object;
        forward(&focus);
    }
    return false;
}

// Qt's line edit reports every insertion, removal and update with the characters themselves,
// whatever its echo mode, and the AT-SPI bridge passes them on as they are: a screen reader
// echoing inserted text would speak a password. Events of secret fields go on with masks.
void maskingHandler(QAccessibleEvent* event) {
    if (tellFocusFirst(event))
        return;
    QObject* object = event->object();
    if (!object || !tw::a11y::isSecret(object)) {
        forward(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent safe(object, e->changePosition(), masked(e->textInserted()));
        safe.setCursorPosition(e->cursorPosition());
        forward(&safe);
        return;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent safe(object, e->changePosition(), masked(e->textRemoved()));
        safe.setCursorPosition(e->cursorPosition());
        forward(&safe);
        return;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent safe(object, e->changePosition(), masked(e->textRemoved()),
                                        masked(e->textInserted()));
        safe.setCursorPosition(e->cursorPosition());
        forward(&safe);
        return;
    }
    case QAccessible::ValueChanged: {
        auto* e = static_cast<QAccessibleValueChangeEvent*>(event);
        QAccessibleValueChangeEvent safe(object, masked(e->value().toString()));
        forward(&safe);
        return;
    }
    default:
        forward(event);
        return;
    }
}

// The window's announcer: a notification of one pixel that paints nothing and takes no input.
class Announcer : public QWidget {
public:
    explicit Announcer(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("twAnnouncer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        tw::a11y::setRole(this, QAccessible::Notification);
        tw::a11y::setLive(this);
    }
};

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
    nextHandler() = QAccessible::installUpdateHandler(maskingHandler);
}

void setSecret(QWidget* edit) {
    edit->setProperty(kSecret, true);
    forgetInterface(edit);
}

bool isSecret(const QObject* object) {
    return object && object->property(kSecret).toBool();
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
    if (widget->property(kSelected).toBool() == selected)
        return;
    QAccessible::State changed;
    changed.selected = true;
    setFlag(widget, kSelected, selected, changed);
    // The selection event as well: Qt's AT-SPI bridge makes the selected-state change of it
    // (it passes on no state-changed event for the selected state).
    QAccessibleEvent event(widget, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    send(&event);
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
    if (!text.isEmpty())
        tell(label);
}

void setLive(QWidget* widget) {
    widget->setProperty(kLive, true);
    if (!widget->property(kRole).isValid())
        setRole(widget, QAccessible::Notification);
}

bool isLive(const QWidget* widget) {
    return widget->property(kLive).toBool();
}

void tell(QWidget* live) {
    if (!isLive(live) || !live->isVisible())
        return;
    QAccessibleEvent event(live, QAccessible::ObjectShow);
    send(&event);
}

void announce(QWidget* context, const QString& text) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window || text.isEmpty())
        return;
    QWidget* announcer =
        window->findChild<QWidget*>(QStringLiteral("twAnnouncer"), Qt::FindDirectChildrenOnly);
    if (!announcer)
        announcer = new Announcer(window);
    announcer->setAccessibleName(text);
    announcer->raise();
    if (announcer->isVisible())
        tell(announcer);
    else
        announcer->show(); // Qt tells the showing itself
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
        // A live line or a heading is named by what it says.
        if (auto* label = qobject_cast<QLabel*>(widget()))
            return label->text();
    }
    // A button that opens a menu says so in its description. Qt 6.4's AT-SPI bridge tells the
    // menu-button role as a plain push button and drops the has-popup state, and Orca speaks
    // "menu button" only for a button with a child of the menu role, which no Qt role becomes.
    if (t == QAccessible::Description && role() == QAccessible::ButtonMenu) {
        const QString own = QAccessibleWidget::text(t);
        return own.isEmpty() ? msg::app::opens_a_menu()
                             : own + QStringLiteral(", ") + msg::app::opens_a_menu();
    }
    if (t == QAccessible::Value && role() == QAccessible::ComboBox) {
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

TWAccessibleCheckBox::TWAccessibleCheckBox(QWidget* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}

QString TWAccessibleCheckBox::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        // The name given, else the box's own text (without its mnemonic marks).
        const QString name = widget()->accessibleName();
        if (!name.isEmpty())
            return name;
        QString own = static_cast<QAbstractButton*>(widget())->text();
        own.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        return own.replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State TWAccessibleCheckBox::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const auto* box = static_cast<QAbstractButton*>(widget());
    state.checkable = true;
    state.checked = box->isChecked();
    state.pressed = box->isDown();
    return state;
}

QStringList TWAccessibleCheckBox::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    // Tools that only know Press (voice control's "click") find it too.
    if (widget()->isEnabled())
        names = QStringList{toggleAction(), pressAction()} + names;
    return names;
}

void TWAccessibleCheckBox::doAction(const QString& actionName) {
    auto* box = static_cast<QAbstractButton*>(widget());
    if (box->isEnabled() && (actionName == toggleAction() || actionName == pressAction())) {
        box->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

TWSecretFieldAccessible::TWSecretFieldAccessible(QLineEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {}

QLineEdit* TWSecretFieldAccessible::lineEdit() const {
    return static_cast<QLineEdit*>(widget());
}

void* TWSecretFieldAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State TWSecretFieldAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.passwordEdit = true;
    s.editable = !lineEdit()->isReadOnly();
    s.readOnly = lineEdit()->isReadOnly();
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString TWSecretFieldAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return masked(lineEdit()->text());
    return QAccessibleWidget::text(t);
}

void TWSecretFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !lineEdit()->hasSelectedText())
        return;
    *startOffset = lineEdit()->selectionStart();
    *endOffset = lineEdit()->selectionEnd();
}

int TWSecretFieldAccessible::selectionCount() const {
    return lineEdit()->hasSelectedText() ? 1 : 0;
}

void TWSecretFieldAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void TWSecretFieldAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        lineEdit()->deselect();
}

void TWSecretFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        lineEdit()->setSelection(startOffset, endOffset - startOffset);
}

int TWSecretFieldAccessible::cursorPosition() const {
    return lineEdit()->cursorPosition();
}

void TWSecretFieldAccessible::setCursorPosition(int position) {
    lineEdit()->setCursorPosition(position);
}

QString TWSecretFieldAccessible::text(int startOffset, int endOffset) const {
    const int count = characterCount();
    if (endOffset < 0 || endOffset > count)
        endOffset = count;
    if (startOffset < 0 || startOffset >= endOffset)
        return QString();
    return QString(endOffset - startOffset, tw::a11y::kSecretMask);
}

namespace {
// The span [start, end) within `count` characters, or nothing.
QString maskSpan(int start, int end, int count, int* startOffset, int* endOffset) {
    start = qBound(0, start, count);
    end = qBound(start, end, count);
    *startOffset = start;
    *endOffset = end;
    if (start == end)
        *startOffset = *endOffset = -1;
    return QString(end - start, tw::a11y::kSecretMask);
}
} // namespace

QString TWSecretFieldAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                  int* startOffset, int* endOffset) const {
    const int n = characterCount();
    if (boundaryType == QAccessible::CharBoundary)
        return maskSpan(offset - 1, offset, n, startOffset, endOffset);
    return maskSpan(0, 0, n, startOffset, endOffset);
}

QString TWSecretFieldAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int* startOffset, int* endOffset) const {
    const int n = characterCount();
    if (boundaryType == QAccessible::CharBoundary)
        return maskSpan(offset + 1, offset + 2, n, startOffset, endOffset);
    return maskSpan(n, n, n, startOffset, endOffset);
}

QString TWSecretFieldAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const {
    const int n = characterCount();
    if (boundaryType == QAccessible::CharBoundary)
        return maskSpan(offset, offset + 1, n, startOffset, endOffset);
    return maskSpan(0, n, n, startOffset, endOffset);
}

int TWSecretFieldAccessible::characterCount() const {
    return int(lineEdit()->text().size());
}

QRect TWSecretFieldAccessible::characterRect(int) const {
    return QRect();
}

int TWSecretFieldAccessible::offsetAtPoint(const QPoint& point) const {
    return lineEdit()->cursorPositionAt(lineEdit()->mapFromGlobal(point));
}

void TWSecretFieldAccessible::scrollToSubstring(int, int) {}

QString TWSecretFieldAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return QString();
}

bool TWSecretFieldAccessible::writable() const {
    return lineEdit()->isEnabled() && !lineEdit()->isReadOnly();
}

void TWSecretFieldAccessible::deleteText(int startOffset, int endOffset) {
    const int n = characterCount();
    startOffset = qBound(0, startOffset, n);
    endOffset = qBound(startOffset, endOffset, n);
    if (!writable() || startOffset == endOffset)
        return;
    lineEdit()->setSelection(startOffset, endOffset - startOffset);
    lineEdit()->del();
}

void TWSecretFieldAccessible::insertText(int offset, const QString& text) {
    if (!writable())
        return;
    lineEdit()->setCursorPosition(qBound(0, offset, characterCount()));
    lineEdit()->insert(text);
}

void TWSecretFieldAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    const int n = characterCount();
    startOffset = qBound(0, startOffset, n);
    endOffset = qBound(startOffset, endOffset, n);
    if (!writable())
        return;
    // insert() puts the text in place of the selection, or at the caret when there is none.
    if (startOffset == endOffset) {
        lineEdit()->deselect();
        lineEdit()->setCursorPosition(startOffset);
    } else {
        lineEdit()->setSelection(startOffset, endOffset - startOffset);
    }
    lineEdit()->insert(text);
}
