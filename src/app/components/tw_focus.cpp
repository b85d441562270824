/*
 * Decides when keyboard focus is made visible, puts the controls of a widget tree in reading
 * order, and gives hand-painted buttons and the check box their keys. One application-wide event
 * filter keeps a flag for the last kind of input; painting combines it with hasFocus, so a change
 * of the flag has to ask for a repaint itself. The order of controls is worked out from current
 * geometry at each request, so it is right only once the layout has placed them. Arrow keys and
 * the search for an empty field both walk that order.
 */
#include "app/components/tw_focus.h"

#include "app/components/accessibility.h"
#include "app/components/tw_containers.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// Watches the application's input: keys that move or press put the ring on, any mouse press
// takes it off again.
class InputWatcher : public QObject {
public:
    bool keyboard = false;

    // Made on the first call and kept until the process ends. The QApplication must exist by then,
    // and input before that call goes unnoticed.
    static InputWatcher& instance() {
        static InputWatcher* watcher = [] {
            auto* w = new InputWatcher;
            qApp->installEventFilter(w);
            return w;
        }();
        return *watcher;
    }

protected:
    // Runs before the receiver handles the event, so the flag is already current when a key moves
    // the focus. It returns false throughout, so input is only observed, not consumed. Keys that
    // do not navigate leave the flag as it is.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (isNavigation(static_cast<QKeyEvent*>(e)))
                setKeyboard(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            setKeyboard(false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool isNavigation(const QKeyEvent* k) {
        switch (k->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Space:
        case Qt::Key_Home:
        case Qt::Key_End:
            // In a text field these edit; elsewhere they move or press.
            return !qobject_cast<QLineEdit*>(QApplication::focusWidget());
        default:
            return false;
        }
    }

    void setKeyboard(bool on) {
        if (keyboard == on)
            return;
        keyboard = on;
        // The focus itself does not change here, so nothing else would make its widget draw or
        // drop the ring.
        if (QWidget* focus = QApplication::focusWidget()) {
            focus->update();
            if (focus->parentWidget())
                focus->parentWidget()->update(); // fields and rows draw the ring around their child
        }
    }
};

struct Placed {
    QWidget* widget;
    QRect box;
};

// Siblings in reading order: rows from top to bottom, each row from left to right. Two widgets
// share a row when their vertical centres are closer than half the smaller height.
QWidgetList readingOrder(const QWidgetList& widgets) {
    QList<Placed> placed;
    for (QWidget* w : widgets)
        placed.append({w, w->geometry()});
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.box.center().y() < b.box.center().y();
    });
    QWidgetList out;
    for (qsizetype i = 0; i < placed.size();) {
        qsizetype j = i + 1;
        const Placed& first = placed[i];
        // A row is measured against its first widget, not the previous one, so a slanting line of
        // widgets does not merge into one row. With heights of 20 the limit is 10: centres 10 and
        // 18 share a row, while 26 is 16 from the first and starts the next, though only 8 from
        // its neighbour.
        while (j < placed.size()) {
            const int limit = qMin(first.box.height(), placed[j].box.height()) / 2;
            if (qAbs(placed[j].box.center().y() - first.box.center().y()) > limit)
                break;
            ++j;
        }
        std::stable_sort(placed.begin() + i, placed.begin() + j,
                         [](const Placed& a, const Placed& b) { return a.box.left() < b.box.left(); });
        for (qsizetype k = i; k < j; ++k)
            out << placed[k].widget;
        i = j;
    }
    return out;
}

bool takesTab(const QWidget* w) {
    // Scroll areas follow the focus instead of taking it; fields take it through their edit.
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy() &&
           !qobject_cast<const QAbstractScrollArea*>(w);
}

// Goes depth first: a widget comes before its contents, and these before its next sibling, so a
// left column is finished before the right one begins. Widgets that take no Tab are still
// searched, which is how the contents of scroll areas are reached. Visibility is judged relative
// to the scope, so the order can be asked for before the scope is shown.
void collect(QWidget* parent, QWidget* scope, QWidgetList& out) {
    QWidgetList children;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && w->isVisibleTo(scope))
            children << w;
    }
    for (QWidget* w : readingOrder(children)) {
        if (takesTab(w))
            out << w;
        collect(w, scope, out);
    }
}

} // namespace

namespace tw {

bool keyboardNavigation() {
    return InputWatcher::instance().keyboard;
}

bool showsFocusRing(const QWidget* widget) {
    return widget->hasFocus() && keyboardNavigation();
}

void paintFocusRing(QPainter& p, const QRectF& box, qreal radius, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 2));
    // The line's middle runs 1 pixel inside the box, so its radius is 1 smaller: a radius of 6 is
    // drawn as 5 and the outer edge comes out at 6.
    const QRectF ring = box.adjusted(1, 1, -1, -1);
    p.drawRoundedRect(ring, qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
    p.restore();
}

QWidgetList focusChain(QWidget* scope) {
    QWidgetList out;
    if (scope)
        collect(scope, scope, out);
    return out;
}

QWidget* firstFocusable(QWidget* scope) {
    const QWidgetList chain = focusChain(scope);
    return chain.isEmpty() ? nullptr : chain.first();
}

bool focusFirstEmptyField(QWidget* scope) {
    for (QWidget* w : focusChain(scope)) {
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (edit && edit->isEnabled() && !edit->isReadOnly() && edit->text().isEmpty()) {
            focusWidget(edit, Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

void swapVisible(QWidget* shown, QWidget* hidden) {
    // Read first, because hiding the widget takes its focus away and the answer would be lost.
    const bool hadFocus = hidden->hasFocus();
    shown->show();
    // Before the hide, which would otherwise send focus on to the next control.
    if (hadFocus)
        shown->setFocus(Qt::OtherFocusReason);
    hidden->hide();
}

void focusWidget(QWidget* widget, Qt::FocusReason reason) {
    if (!widget)
        return;
    widget->setFocus(reason);
    // Climbs through all ancestors, so with nested scroll areas the inner one scrolls first and
    // then each outer one, with 8 pixels kept above and below.
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(widget, 0, 8);
}

} // namespace tw

TWPressable::TWPressable(QWidget* parent) : QAbstractButton(parent) {
    tw::a11y::install();
    // Starts the watcher before the first key arrives; left to the first paint, it could miss the
    // key that began the navigation.
    InputWatcher::instance();
    setFocusPolicy(Qt::StrongFocus);
    // Labels inside keep the colours of plain text, not a button's text colour.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
}

void TWPressable::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        // A held Enter clicks once. Its repeats are still accepted, so they do not travel on to a
        // parent.
        if (!e->isAutoRepeat() && isEnabled())
            click();
        e->accept();
        return;
    }
    if (_arrows) {
        const int key = e->key();
        if (key == Qt::Key_Up || key == Qt::Key_Left || key == Qt::Key_Down || key == Qt::Key_Right) {
            // The key counts as handled even at the end of the group; QAbstractButton would
            // otherwise move the focus by its own rules.
            moveAmongSiblings(key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1);
            e->accept();
            return;
        }
    }
    QAbstractButton::keyPressEvent(e);
}

bool TWPressable::moveAmongSiblings(int step) {
    QWidget* group = parentWidget();
    if (!group)
        return false;
    QWidgetList peers;
    // The chain holds controls at any depth, so only direct children of the group with arrow keys
    // on are kept. Hidden and disabled ones are already left out. There is no wrapping: on the
    // last of three, at is 2, next is 3, and the focus stays.
    for (QWidget* w : tw::focusChain(group)) {
        auto* peer = qobject_cast<TWPressable*>(w);
        if (peer && peer->parentWidget() == group && peer->_arrows)
            peers << peer;
    }
    const qsizetype at = peers.indexOf(this);
    const qsizetype next = at + step;
    if (at < 0 || next < 0 || next >= peers.size())
        return false;
    tw::focusWidget(peers.at(next), Qt::TabFocusReason);
    return true;
}

void TWPressable::paintRing(QPainter& p, const QRectF& box, qreal radius, const QColor& color) const {
    if (tw::showsFocusRing(this))
        tw::paintFocusRing(p, box, radius, color);
}

TWLabelButton::TWLabelButton(QLabel* label, QWidget* parent)
    : TWPressable(parent), _label(label ? label : new TWLabel) {
    _label->setParent(this);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_label);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    tw::a11y::setDecorative(_label); // the button carries the text as its name
    tw::a11y::setRole(this, QAccessible::Link);
}

// An eliding label must get the text through setFullText, or its next resize would bring back the
// old one. The button's own text is not painted; it gives the name, which stays whole when the
// label is cut.
void TWLabelButton::setLabelText(const QString& text) {
    if (auto* elided = qobject_cast<TWElidedLabel*>(_label))
        elided->setFullText(text);
    else
        _label->setText(text);
    setText(text);
}

void TWLabelButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRing(p, QRectF(rect()), 4, _ringColor);
}

TWCheckBox::TWCheckBox(int spacing, QWidget* parent) : QCheckBox(parent) {
    // This class does not derive from TWPressable, so it starts the watcher itself.
    InputWatcher::instance();
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral(
            "QCheckBox { color: #142255; spacing: %1px; }"
            "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid #142255; border-radius: 3px;"
            " background: white; }"
            "QCheckBox::indicator:checked { background: #297DC8; border-color: #297DC8;"
            " image: url(:/assets/icons/icon_check_white.svg); }")
            .arg(spacing));
}

void TWCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The kit draws focus itself, and only for keyboard users.
    option.state &= ~QStyle::State_HasFocus;
    p.drawControl(QStyle::CE_CheckBox, option);
    // A box without its own text has its ring drawn by the row around it.
    if (!text().isEmpty() && tw::showsFocusRing(this))
        tw::paintFocusRing(p, QRectF(rect()), 4, tw::kFocusRing);
}

void TWCheckBox::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        if (!e->isAutoRepeat() && isEnabled())
            click();
        e->accept();
        return;
    }
    QCheckBox::keyPressEvent(e);
}

// The row around the box may draw the ring, and a focus change repaints only the box. Both this
// and the focus-out handler are needed: one brings the row's ring up, the other clears it.
void TWCheckBox::focusInEvent(QFocusEvent* e) {
    QCheckBox::focusInEvent(e);
    if (parentWidget())
        parentWidget()->update();
}

void TWCheckBox::focusOutEvent(QFocusEvent* e) {
    QCheckBox::focusOutEvent(e);
    if (parentWidget())
        parentWidget()->update();
}
