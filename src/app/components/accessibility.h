#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <functional>

class QLabel;

// What a screen reader sees of the kit. Qt describes its own controls well; the kit's
// hand-painted ones would otherwise be nameless fillers. One interface covers them: its role
// comes from the widget (set once with `setRole`), its name from the accessible name or the
// button text, and children marked decorative are left out of the tree.
namespace tw::a11y {

// Installs the kit's accessibility factory and its update handler (once; later calls do
// nothing). The handler sits in front of whatever handler was installed before it and passes
// every event on, with the text of secret fields masked.
void install();

// A field that holds a secret (a password): a screen reader learns how many characters it
// holds and where the caret is, never which characters. Its text and every text-changed event
// it sends carry `kSecretMask` in place of each character, and it is a password field to
// assistive technology, so that a screen reader does not echo the keys typed into it either.
// Tools that fill fields (voice control, on-screen keyboards) can still set, insert and delete
// its text. Set before the field is shown.
void setSecret(QWidget* edit);
bool isSecret(const QObject* object);
inline constexpr QChar kSecretMask = QChar(0x2022);

// The role a hand-painted widget announces.
void setRole(QWidget* widget, QAccessible::Role role);
// Left out of the accessibility tree: icons that only decorate, gaps, text another control
// already carries as its name.
void setDecorative(QWidget* widget);
bool isDecorative(const QWidget* widget);
// Extra states of a hand-painted control: selected (the current page or list entry),
// busy (a button's spinner), and "opens a pop-up". A change of the selection is told as a
// state change and as a selection event.
void setSelected(QWidget* widget, bool selected);
void setBusy(QWidget* widget, bool busy);
void setHasPopup(QWidget* widget, bool hasPopup);

// Sends an event to the accessibility bus (when a screen reader listens). The observer, set by
// tests, sees every event the kit sends, also when nothing listens.
void send(QAccessibleEvent* event);
void setEventObserver(std::function<void(QAccessibleEvent*)> observer);

// Tells the accessibility bus which of a widget's states changed.
void notifyStateChanged(QWidget* widget, QAccessible::State changed);
// Sets a label's text; when it changed, the bus hears of the new name (QLabel sends it), and a
// live label (see setLive) is spoken. Focus stays where the user has it.
void setLabelText(QLabel* label, const QString& text);

// A text that is spoken when it appears and whenever it changes while shown (a status line, an
// error line, the message bar), without focus moving. Qt's AT-SPI bridge has no announcement
// event, and Orca speaks an object of the notification role when it becomes showing (it speaks
// name changes only of the object with focus, and Qt 6.4's bridge sends those with the object
// in place of the new name). So a live text is a notification, and a change of its text is
// told as it showing again.
void setLive(QWidget* widget);
bool isLive(const QWidget* widget);
// Tells a live widget's change to the bus (as it showing again); nothing while it is hidden
// (showing it tells it then).
void tell(QWidget* live);
// Speaks `text` once through the window's announcer: a notification without a look, for what
// has no line of its own on screen (the page arrived on, the new text of the focused button).
void announce(QWidget* context, const QString& text);

} // namespace tw::a11y

// The interface of the kit's own widgets.
class TWAccessibleWidget : public QAccessibleWidget {
public:
    explicit TWAccessibleWidget(QWidget* widget);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QWidgetList shownChildren() const;
};

// The interface of the kit's check boxes. Qt 6.4's own (QAccessibleButton) answers the Toggle
// action with QAbstractButton::toggle(), which flips the box without the click its owner acts on,
// so a rule the owner applies to a click is skipped. Here Toggle and Press are that click, as a
// mouse press or Space is.
class TWAccessibleCheckBox : public QAccessibleWidget {
public:
    explicit TWAccessibleCheckBox(QWidget* box);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
};

class QLineEdit;

// The interface of a secret line edit: an editable password text whose text is masks. Text
// written through it goes into the field as given; what the field then reports is masked as
// any change is.
class TWSecretFieldAccessible : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit TWSecretFieldAccessible(QLineEdit* edit);

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    // Masks make one word and one line: only characters are told apart.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface; a read-only or disabled field takes nothing.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    bool writable() const;
    QLineEdit* lineEdit() const;
};
