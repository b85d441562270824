#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QWidgetList>

class QPainter;

// Keyboard use: where focus goes, and the ring that shows it. The ring shows only after
// keyboard navigation, never after a mouse press, so the screens look as before to mouse users.
namespace tw {

// Whether the last input was the keyboard's (watched app-wide once installed).
bool keyboardNavigation();
// Has focus, and the user is moving by keyboard: the ring is to be drawn.
bool showsFocusRing(const QWidget* widget);
// The kit's focus ring: a 2-pixel line just inside `box`.
void paintFocusRing(QPainter& p, const QRectF& box, qreal radius, const QColor& color);
inline const QColor kFocusRing{0x29, 0x7D, 0xC8};
inline const QColor kFocusRingOnDark{0x13, 0xBE, 0xE5};

// Every control under `scope` that Tab visits, in reading order: top to bottom, and left to
// right within a row.
QWidgetList focusChain(QWidget* scope);
// Focus on `widget`, scrolled into view when it sits in a scroll area.
void focusWidget(QWidget* widget, Qt::FocusReason reason = Qt::OtherFocusReason);
// The first control of `scope` in reading order, or none.
QWidget* firstFocusable(QWidget* scope);
// Focus on the first empty text field of `scope` in reading order, given by the program (so a
// pointer user sees no change until typing starts). False when there is none.
bool focusFirstEmptyField(QWidget* scope);
// Shows `shown` in place of `hidden` (two looks of one control); focus goes along.
void swapVisible(QWidget* shown, QWidget* hidden);

} // namespace tw

// A hand-painted control that acts like a button: Space and Enter press it, a press counts
// only when released inside, and it is announced as a control with a name.
class TWPressable : public QAbstractButton {
    Q_OBJECT
public:
    explicit TWPressable(QWidget* parent = nullptr);
    // Arrow keys move between the pressables that share a parent (a menu, a list, a sidebar).
    void setArrowNavigation(bool on) { _arrows = on; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Draws the ring over `box` when keyboard focus is here.
    void paintRing(QPainter& p, const QRectF& box, qreal radius, const QColor& color = tw::kFocusRing) const;

private:
    bool moveAmongSiblings(int step);
    bool _arrows = false;
};

// A text that acts as a link (the footer's "Change language", the plan text): drawn by a
// label, so it looks exactly as the plain text did.
class TWLabelButton : public TWPressable {
    Q_OBJECT
public:
    // `label` draws the text (by default a plain kit label).
    explicit TWLabelButton(class QLabel* label = nullptr, QWidget* parent = nullptr);
    class QLabel* label() const {
        return _label;
    }
    // The shown text and the accessible name.
    void setLabelText(const QString& text);
    void setRingColor(const QColor& color) { _ringColor = color; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    class QLabel* _label;
    QColor _ringColor = tw::kFocusRing;
};

// The kit's check box: navy box, blue when ticked; Enter ticks as Space does; the kit's
// focus ring instead of the style's dotted frame.
class TWCheckBox : public QCheckBox {
    Q_OBJECT
public:
    // `spacing`: the gap between the box and its own text.
    explicit TWCheckBox(int spacing = 10, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
