/*
 * Supplies the simple pieces of a screen: holders for a single child, labels that show plain text,
 * a fixed gap and a clickable row. A holder given a new child passes the old one to deleteLater
 * and keeps only the new pointer. The eliding label stores its whole text apart from the shown one
 * and works out the latter again when text, size or font changes. The row's hover state reaches
 * its paint through an animated level.
 */
#include "app/components/tw_containers.h"

#include <algorithm>

#include "app/components/accessibility.h"
#include "app/components/theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

TWCard::TWCard(QWidget* child, QWidget* parent) : QWidget(parent) {
    setFixedSize(445, 338);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        setChild(child);
}

void TWCard::setChild(QWidget* child) {
    if (_child)
        _child->deleteLater();
    _child = child;
    layout()->addWidget(child);
}

void TWCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = tw::kNavy;
    border.setAlpha(0x1E);
    p.setPen(QPen(border, 2));
    p.setBrush(Qt::white);
    // A 2-pixel pen is centred on its path, so the path lies 1 pixel inside: at the left edge the
    // line covers 0 to 2 and nothing is clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

TWLabel::TWLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Set before the text: QLabel starts with automatic detection, under which the first text
    // could be taken for markup.
    setTextFormat(Qt::PlainText);
    setText(text);
}

TWElidedLabel::TWElidedLabel(QWidget* parent) : TWLabel(parent) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TWElidedLabel::setFullText(const QString& text) {
    // Line breaks would make the one line two.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (line == _full)
        return;
    _full = line;
    updateGeometry();
    updateShown();
}

// Measured from the full text, not the shown one: a label once cut would otherwise ask only for
// its cut width and not grow back. Rounded up, so an advance of 80.2 asks for 81 pixels.
QSize TWElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {qCeil(QFontMetricsF(font()).horizontalAdvance(_full)) + m.left() + m.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

QSize TWElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // The least is one wide letter and the ellipsis, or the whole text where that is narrower; an
    // empty text needs only its margins.
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("M\u2026"));
    return {std::min(least, fontMetrics().horizontalAdvance(_full)) + m.left() + m.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

void TWElidedLabel::resizeEvent(QResizeEvent* e) {
    TWLabel::resizeEvent(e);
    updateShown();
}

void TWElidedLabel::changeEvent(QEvent* e) {
    TWLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateGeometry();
        updateShown();
    }
}

void TWElidedLabel::updateShown() {
    // Measured in fractions: whole pixels would cut a text that fits by a hair.
    const QFontMetricsF metrics(font());
    const qreal room = contentsRect().width() - 2 * margin();
    const QString shown =
        metrics.horizontalAdvance(_full) <= room ? _full : metrics.elidedText(_full, Qt::ElideRight, room);
    setText(shown);
    setToolTip(shown == _full ? QString() : _full);
}

TWErrorText::TWErrorText(const QString& message, QWidget* parent) : TWLabel(parent) {
    setFont(tw::font(15, QFont::Bold));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, tw::kErrorRed);
    setPalette(pal);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    // Spoken when it appears, without taking focus from where the user is.
    tw::a11y::setLive(this);
    setMessage(message);
}

void TWErrorText::setMessage(const QString& message) {
    tw::a11y::setLabelText(this, message);
    setVisible(!message.isEmpty()); // hidden widgets take no room in a layout
}

Spacing::Spacing(int width, int height, QWidget* parent) : QWidget(parent) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    tw::a11y::setDecorative(this);
}

HoverContainer::HoverContainer(QWidget* child, QWidget* parent) : TWPressable(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setArrowNavigation(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The row is named after the texts it shows, which then need no nodes of their own.
    QStringList texts;
    // findChildren leaves out the child itself, so a child that is a label is put in front. Texts
    // "Inbox", "" and "3 new" give the name "Inbox, 3 new". They are read only here, so the labels
    // need their texts beforehand.
    QList<QLabel*> labels = child->findChildren<QLabel*>();
    if (auto* own = qobject_cast<QLabel*>(child))
        labels.prepend(own);
    for (QLabel* label : labels) {
        if (!label->text().isEmpty())
            texts << label->text();
        tw::a11y::setDecorative(label);
    }
    setAccessibleName(texts.join(QStringLiteral(", ")));
    tw::a11y::setRole(this, QAccessible::ListItem);
    connect(this, &QAbstractButton::clicked, this, &HoverContainer::tapped);
    _fade.setDuration(50);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _level = v.toReal();
        update();
    });
}

void HoverContainer::setHovered(bool hovered) {
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    _fade.stop();
    // Starts from the present level, so a reversal midway does not jump: leaving at 0.4 fades from
    // 0.4 to 0 over the full 50 ms.
    _fade.setStartValue(_level);
    _fade.setEndValue(hovered ? 1.0 : 0.0);
    _fade.start();
}

void HoverContainer::enterEvent(QEnterEvent* e) {
    setHovered(true);
    TWPressable::enterEvent(e);
}

void HoverContainer::leaveEvent(QEvent* e) {
    setHovered(false);
    TWPressable::leaveEvent(e);
}

void HoverContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Full level gives an alpha of 17 out of 255, half level qRound(8.5) = 9. The child paints
    // after its parent, so the shade lies behind it.
    if (_level > 0)
        p.fillRect(rect(), QColor(0, 0, 0, qRound(0x11 * _level)));
    paintRing(p, QRectF(rect()), 6);
}

TWScreenBanner::TWScreenBanner(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TWScreenBanner::setScreen(QWidget* screen) {
    // Without this check, setting the current screen again would delete it.
    if (_screen == screen)
        return;
    if (_screen) {
        // Hidden at once because the deletion comes later: a visible old screen would share the
        // layout with the new one until then.
        _screen->hide();
        _screen->deleteLater();
    }
    _screen = screen;
    if (screen)
        layout()->addWidget(screen);
}

// Without a parent the label belongs to the caller until a layout or widget takes it.
QLabel* twText(const QString& text, qreal size, QFont::Weight weight, Qt::Alignment alignment,
               QWidget* parent) {
    auto* label = new TWLabel(text, parent);
    label->setFont(tw::font(size, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, tw::kNavy);
    label->setPalette(pal);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    return label;
}
