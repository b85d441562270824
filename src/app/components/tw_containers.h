#pragma once

#include "app/components/tw_focus.h"

#include <QLabel>
#include <QVariantAnimation>
#include <QWidget>

// A white 445 × 338 card with a faint navy border.
class TWCard : public QWidget {
    Q_OBJECT
public:
    explicit TWCard(QWidget* child = nullptr, QWidget* parent = nullptr);
    void setChild(QWidget* child);
    QWidget* child() const { return _child; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* _child = nullptr;
};

// The kit's text: plain text always. Much of what labels show comes from outside (names,
// error messages, addresses), and Qt would otherwise render anything that looks like markup.
// A label that mixes in formatting opts in with setTextFormat(Qt::RichText) and escapes
// every part it did not write itself.
class TWLabel : public QLabel {
    Q_OBJECT
public:
    explicit TWLabel(const QString& text = QString(), QWidget* parent = nullptr);
    explicit TWLabel(QWidget* parent) : TWLabel(QString(), parent) {}
};

// One line of the kit's text that gives up its end ("…") rather than widen its parent: a
// name from outside never sets the window's minimum width. The full text is its tooltip
// while cut.
class TWElidedLabel : public TWLabel {
    Q_OBJECT
public:
    explicit TWElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return _full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void updateShown();
    QString _full;
};

// A red error line; an empty message shows nothing and takes no space.
class TWErrorText : public TWLabel {
    Q_OBJECT
public:
    explicit TWErrorText(const QString& message = QString(), QWidget* parent = nullptr);
    void setMessage(const QString& message);
};

// A fixed gap.
class Spacing : public QWidget {
    Q_OBJECT
public:
    explicit Spacing(int width = 0, int height = 0, QWidget* parent = nullptr);
};

// A list row that darkens slightly under the pointer (50 ms fade) and reports taps (a click,
// or Space or Enter while it has focus). A screen reader hears it as a list item named after
// the texts it shows; arrow keys move between the rows.
class HoverContainer : public TWPressable {
    Q_OBJECT
public:
    explicit HoverContainer(QWidget* child, QWidget* parent = nullptr);
    bool isHovered() const { return _hovered; }

signals:
    void tapped();

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void setHovered(bool hovered);
    bool _hovered = false;
    qreal _level = 0; // 0 transparent .. 1 fully highlighted
    QVariantAnimation _fade;
};

// The wrapper around the current screen; shows it unchanged.
class TWScreenBanner : public QWidget {
    Q_OBJECT
public:
    explicit TWScreenBanner(QWidget* parent = nullptr);
    void setScreen(QWidget* screen);
    QWidget* screen() const { return _screen; }

private:
    QWidget* _screen = nullptr;
};

// A plain text line in the kit's navy.
QLabel* twText(const QString& text, qreal size = 14, QFont::Weight weight = QFont::Normal,
               Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);
