/*
 * Draws a button of one of four types and keeps its look, cursor and spinner in step with its
 * state. Setters store a value and then ask for a repaint, or go through syncState() when the
 * disabled, loading or style state changes. textFont(), iconSize() and contentRect() serve both
 * measuring and painting, so the size hint, the painted row and the spinner, a child widget laid
 * over that row, agree with each other. A click runs the stored action only while the button is
 * not inactive.
 */
#include "app/components/tw_button.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_loading_icon.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

TWButton::TWButton(const QString& label, TWButtonType type, std::function<void()> onPressed, QWidget* parent)
    : TWPressable(parent), _type(type), _onPressed(std::move(onPressed)), _border(QPen(tw::kNavy, 1)) {
    setText(label);
    if (type == TWButtonType::select)
        _alignment = Qt::AlignLeft;
    setAttribute(Qt::WA_Hover);
    // A link takes focus by the Tab key only; the other types also take it on a click.
    setFocusPolicy(type == TWButtonType::link ? Qt::TabFocus : Qt::StrongFocus);
    tw::a11y::setRole(this, type == TWButtonType::link ? QAccessible::Link : QAccessible::PushButton);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // syncState() disables the widget for _disabled alone, so clicks can still arrive while it
        // is loading; this check decides whether they run the action.
        if (!isInactive() && _onPressed)
            _onPressed();
    });
    setButtonHeight(44);
    setButtonWidth(std::nullopt);
    syncState();
}

void TWButton::setLabel(const QString& label) {
    // The user on the button hears its new text (the bus's name change does not reach Orca
    // as text, see accessibility.h).
    if (hasFocus() && !text().isEmpty() && label != text())
        tw::a11y::announce(this, label);
    // Comes after the test above, which compares with the old text so that an unchanged label is
    // not announced again.
    setText(label);
    updateGeometry();
    update();
}

// A number fixes the width; no value lets the layout stretch the button.
void TWButton::setButtonWidth(std::optional<int> width) {
    _width = width;
    if (width) {
        setFixedWidth(*width);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so both have to be released
        // before the button can grow or shrink again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
}

void TWButton::setButtonHeight(int height) {
    _height = height;
    setFixedHeight(height);
    updateGeometry();
}

void TWButton::setDisabledState(bool disabled) {
    _disabled = disabled;
    syncState();
}

void TWButton::setLoading(bool loading) {
    _loading = loading;
    // Reported on its own, because a loading button stays enabled and its widget state would not
    // tell.
    tw::a11y::setBusy(this, loading);
    syncState();
}

void TWButton::setIconResource(const QString& resource) {
    _icon = resource;
    update();
}

void TWButton::setTextAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

void TWButton::setBackgroundColor(const QColor& color) {
    _background = color;
    update();
}

void TWButton::setBorder(const QPen& border) {
    _border = border;
    update();
}

void TWButton::setTextStyle(const TWTextStyle& style) {
    _style = style;
    // The spinner gets its size from iconSize() when it is made, and a new style can change that
    // size. It is removed here, and syncState() makes another if the button is still loading; the
    // pointer must be null by then.
    if (_spinner) {
        delete _spinner;
        _spinner = nullptr;
    }
    syncState();
    updateGeometry();
}

// Derives the enabled flag, the cursor and the spinner from the type and the two state flags. Call
// it after changing any of these; repeated calls do no harm, as the spinner is made only once.
void TWButton::syncState() {
    // An inactive button has no press action: no reaction and no press feedback. A busy one
    // stays focusable, so a keyboard user who pressed it keeps focus there and hears it change.
    setEnabled(!_disabled);
    setCursor(isInactive() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    const bool pill = _type == TWButtonType::primary || _type == TWButtonType::secondary;
    if (pill && _loading) {
        if (!_spinner) {
            _spinner = new TWLoadingIcon(iconSize(), Qt::white, this);
            tw::a11y::setDecorative(_spinner); // the button itself reports that it is busy
        }
        // Set on each pass, not just at creation, so that a spinner kept from an earlier loading
        // takes the current colour.
        _spinner->setColor(_type == TWButtonType::primary
                               ? QColor(Qt::white)
                               : (_style.color ? *_style.color : QColor(Qt::white)));
        placeSpinner();
        _spinner->show();
    } else if (_spinner) {
        // Only hidden, so that the next loading can use it again.
        _spinner->hide();
    }
    update();
}

qreal TWButton::textSize() const {
    if (_style.size)
        return *_style.size;
    switch (_type) {
    case TWButtonType::select:
        return 13;
    case TWButtonType::link:
        return 14;
    default:
        return 18;
    }
}

// Measuring and drawing both go through here, so that they agree. tw::font() rounds to whole
// pixels: a style size of 13.5 draws at 14, while iconSize() still reckons with 13.5.
QFont TWButton::textFont() const {
    QFont::Weight weight = _type == TWButtonType::select ? QFont::DemiBold : QFont::Bold;
    if (_style.weight)
        weight = *_style.weight;
    QFont f = tw::font(textSize(), weight);
    if (_type == TWButtonType::select)
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.01);
    if (_type == TWButtonType::link)
        f.setUnderline(true);
    return f;
}

qreal TWButton::iconSize() const {
    // 1.2 times the font size; every type gives a size, so 25 is only the fallback.
    const qreal size = textSize();
    // A default pill gives 18 x 1.2 = 21.6. Only a style size of zero or less reaches the
    // fallback.
    return size > 0 ? size * 1.2 : 25;
}

QColor TWButton::textColor() const {
    switch (_type) {
    case TWButtonType::primary:
        return Qt::white;
    case TWButtonType::secondary:
        // paintPill() fills an inactive button with grey, on which navy or a style colour would
        // not stand out; so white comes before the style.
        if (isInactive())
            return Qt::white;
        return _style.color ? *_style.color : tw::kNavy;
    case TWButtonType::select:
        // Looks at _disabled alone, so loading by itself does not grey the text of a select
        // button.
        return _disabled ? tw::kInactiveGrey : tw::kNavy;
    case TWButtonType::link:
        return isInactive() ? tw::kInactiveGrey : tw::kLinkBlue;
    }
    return tw::kNavy;
}

// A text 80 wide on a pill 44 high gives 80 + 44 = 124; an icon or spinner adds 5 + 21.6, which
// makes 150.6 and rounds up to 151. A fixed width replaces the result.
QSize TWButton::sizeHint() const {
    const QFontMetricsF fm(textFont());
    qreal w = fm.horizontalAdvance(text());
    if (_type == TWButtonType::primary || _type == TWButtonType::secondary) {
        w += _height; // rounded ends
        if (_loading || !_icon.isEmpty())
            w += 5 + iconSize();
    } else if (_type == TWButtonType::select) {
        // Twice the inset of 12 that paintSelect() keeps on each side of the text.
        w += 24;
    }
    return QSize(_width.value_or(qCeil(w)), _height);
}

QSize TWButton::minimumSizeHint() const {
    if (_width)
        return QSize(*_width, _height);
    // Lets a layout squeeze the button below the width of its text: a pill or select button down
    // to a square of its height, a link down to nothing.
    return QSize(_type == TWButtonType::link ? 0 : _height, _height);
}

// The centred row of text, a gap of 5 and the icon or spinner. In a button 200 wide, a text of 80
// makes a row of 106.6 starting at 46.7.
QRect TWButton::contentRect() const {
    const QFontMetricsF fm(textFont());
    const qreal textW = fm.horizontalAdvance(text());
    qreal rowW = textW;
    if (_loading || !_icon.isEmpty())
        rowW += 5 + iconSize();
    rowW = qMin<qreal>(rowW, width() - 8);
    const qreal x = (width() - rowW) / 2;
    // Grows outwards to whole pixels, here from 46 to 154, so the row is not cut.
    return QRectF(x, 0, rowW, height()).toAlignedRect();
}

void TWButton::placeSpinner() {
    if (!_spinner)
        return;
    const QRect row = contentRect();
    const int s = _spinner->width();
    // QRect::right() is the last pixel inside the row, so the + 1 lines the spinner up with the
    // row's true right edge.
    _spinner->move(row.right() - s + 1, (height() - s) / 2);
}

void TWButton::resizeEvent(QResizeEvent* e) {
    TWPressable::resizeEvent(e);
    // The row is centred, so a new width moves the spinner's place too.
    placeSpinner();
}

void TWButton::enterEvent(QEnterEvent* e) {
    _hovered = true;
    update();
    TWPressable::enterEvent(e);
}

void TWButton::leaveEvent(QEvent* e) {
    _hovered = false;
    update();
    TWPressable::leaveEvent(e);
}

void TWButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    switch (_type) {
    case TWButtonType::primary:
    case TWButtonType::secondary:
        paintPill(p);
        break;
    case TWButtonType::select:
        paintSelect(p);
        break;
    case TWButtonType::link:
        paintLink(p);
        break;
    }
}

void TWButton::paintPill(QPainter& p) {
    // Inset by half a pixel so that a border one pixel wide covers whole pixels and is not cut at
    // the widget's edge. A height of 44 leaves a box of 43 and a radius of 21.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = qMin<qreal>(_height, box.height()) / 2; // fully rounded ends
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // Tested first, so an inactive button is plain grey whatever its type, background or border.
    if (isInactive()) {
        p.fillPath(shape, tw::kInactiveGrey);
    } else if (_type == TWButtonType::primary) {
        QLinearGradient g(box.topLeft(), box.topRight());
        g.setColorAt(0, tw::kGradientStart);
        g.setColorAt(1, tw::kGradientEnd);
        p.fillPath(shape, g);
    } else {
        // Without a valid background colour, whatever lies behind the button shows through.
        if (_background.isValid())
            p.fillPath(shape, _background);
        if (_border.style() != Qt::NoPen && _border.widthF() > 0) {
            p.setPen(_border);
            p.drawPath(shape);
        }
    }
    // A thin layer over the fill: white on the gradient, navy elsewhere, and stronger while
    // pressed (60 against 28, 30 against 14). Keyboard focus lights it like hovering.
    if (!isInactive() && (isDown() || _hovered || tw::showsFocusRing(this))) {
        const QColor overlay = _type == TWButtonType::primary ? QColor(255, 255, 255, isDown() ? 60 : 28)
                                                              : QColor(20, 34, 85, isDown() ? 30 : 14);
        p.fillPath(shape, overlay);
    }

    p.setFont(textFont());
    p.setPen(textColor());
    const QRect row = contentRect();
    if (_loading || !_icon.isEmpty()) {
        const QFontMetricsF fm(textFont());
        const QRectF textBox(row.left(), 0, fm.horizontalAdvance(text()), height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
        // While loading, the spinner widget stands in the icon's place, so only the text is
        // painted here.
        if (!_loading && !_icon.isEmpty()) {
            const qreal s = iconSize();
            const QPixmap pm = TWIcon::tinted(_icon, QSizeF(s, s), textColor(), devicePixelRatioF() * 2);
            p.drawPixmap(QPointF(row.right() - s + 1, (height() - s) / 2), pm);
        }
    } else {
        const QFontMetricsF fm(textFont());
        // Shortens a long label before it runs into the rounded ends: at a width of 200 and a
        // radius of 21.5 it gets 178.5.
        const QString shown = fm.elidedText(text(), Qt::ElideRight, width() - radius);
        p.drawText(rect(), Qt::AlignCenter, shown);
    }
    // On the gradient a white ring shows; elsewhere the kit's blue.
    if (_type == TWButtonType::primary)
        paintRing(p, box.adjusted(2.5, 2.5, -2.5, -2.5), radius - 3, Qt::white);
    else
        paintRing(p, QRectF(rect()), radius);
}

void TWButton::paintSelect(QPainter& p) {
    // The outline is 2 wide and centred on the box's edge, so an inset of 1 keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (!isInactive() && (_hovered || isDown() || tw::showsFocusRing(this)))
        p.fillRect(box, QColor(20, 34, 85, isDown() ? 22 : 10));
    p.setPen(QPen(tw::kInactiveGrey, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 10, 10);
    p.setFont(textFont());
    p.setPen(textColor());
    const QRect textBox = rect().adjusted(12, 0, -12, 0);
    const QString shown = QFontMetricsF(textFont()).elidedText(text(), Qt::ElideRight, textBox.width());
    // Takes only the horizontal part of the alignment, as the text is always centred vertically;
    // with no horizontal flag it falls back to the left.
    const Qt::Alignment h = _alignment & Qt::AlignHorizontal_Mask;
    p.drawText(textBox, int(h ? h : Qt::AlignLeft) | Qt::AlignVCenter, shown);
    paintRing(p, QRectF(rect()), 10);
}

// Has no background or hover effect, and unlike the select button it does not shorten a text that
// is too long.
void TWButton::paintLink(QPainter& p) {
    p.setFont(textFont());
    p.setPen(textColor());
    const Qt::Alignment h = _alignment & Qt::AlignHorizontal_Mask;
    p.drawText(rect(), int(h ? h : Qt::AlignLeft) | Qt::AlignVCenter, text());
    paintRing(p, QRectF(rect()), 4);
}
