/*
 * Paints an outlined field by hand around a frameless line edit: the widget draws outline, label
 * and focus ring, while the child holds text, cursor and keyboard focus. The constructor wires the
 * child's signals and an event filter to this object, resizeEvent() gives the child its place, and
 * the destructor cuts the wiring again. Focus, text and _quietFocus decide through labelFloats()
 * which of two layouts paintEvent() uses, so a change to one of them must be followed by update().
 */
#include "app/components/tw_input.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_focus.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kFieldTop = 8; // room above the outline for the floating label
constexpr int kFieldHeight = 48;
constexpr int kInnerMargin = 8;
constexpr int kLeadIn = 10;
} // namespace

TWInput::TWInput(TWInputType type, const QString& label, QWidget* parent)
    : QWidget(parent), _type(type), _label(label), _edit(new QLineEdit(this)) {
    // 8 + 48 = 56 pixels, the height sizeHint() also reports.
    setFixedHeight(kFieldTop + kFieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // setFocus() on this widget lands in the line edit, where the event filter sees it together
    // with its reason.
    setFocusProxy(_edit);
    _edit->setFrame(false);
    _edit->setFont(tw::font(15));
    _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = _edit->palette();
    pal.setColor(QPalette::Text, tw::kNavy);
    // The child is painted over this widget, so an opaque base would hide the resting label
    // beneath it.
    pal.setColor(QPalette::Base, Qt::transparent);
    _edit->setPalette(pal);
    if (type == TWInputType::password) {
        _edit->setEchoMode(QLineEdit::Password);
        _edit->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: 8226; background: transparent; }"));
        _edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        // What it holds never reaches assistive technology either.
        tw::a11y::install();
        tw::a11y::setSecret(_edit);
    } else {
        _edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    }
    _edit->setGeometry(0, 0, 0, 0);
    // The floating label is painted, so the edit carries it as its name.
    _edit->setAccessibleName(label);
    _edit->installEventFilter(this);
    connect(_edit, &QLineEdit::returnPressed, this, [this] {
        if (_onSubmit)
            _onSubmit();
    });
    // textChanged also fires for setText(), so a text set by the program moves the label too.
    connect(_edit, &QLineEdit::textChanged, this, [this] {
        update();
        emit contentChanged();
    });
    // Typing one character changes both text and cursor, so receivers must cope with
    // contentChanged coming twice for one key.
    connect(_edit, &QLineEdit::cursorPositionChanged, this, [this] { emit contentChanged(); });
}

TWInput::~TWInput() {
    // The base class deletes the line edit after this object is gone; what the edit signals
    // or filters while it goes (losing focus moves its cursor) must not reach this object.
    _edit->removeEventFilter(this);
    // Only connections received by this object are cut; those others made to the edit stay.
    disconnect(_edit, nullptr, this, nullptr);
}

void TWInput::setLabel(const QString& label) {
    _label = label;
    if (_edit->accessibleName() != label)
        _edit->setAccessibleName(label);
    update();
}

// Only the child is disabled; paintEvent() asks the child, not this widget, which colours to use.
void TWInput::setDisabledState(bool disabled) {
    _edit->setEnabled(!disabled);
    update();
}

// For a width of 200 this gives x 16, y 16, width 174 and height 32, which leaves 10 pixels free
// on the right.
QRect TWInput::innerRect() const {
    // Inside the outline: the inner margin plus the lead-in before the text.
    return QRect(kInnerMargin + kLeadIn - 2, kFieldTop + kInnerMargin, width() - 2 * kInnerMargin - kLeadIn,
                 kFieldHeight - 2 * kInnerMargin);
}

void TWInput::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    _edit->setGeometry(innerRect());
}

// Text outweighs quiet focus: a filled field floats its label with or without focus.
bool TWInput::labelFloats() const {
    return (_edit->hasFocus() && !_quietFocus) || !_edit->text().isEmpty();
}

// Only watches: the edit still gets each event afterwards. update() merely schedules the paint,
// which therefore sees the edit's new state.
bool TWInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // A plain setFocus() carries OtherFocusReason, so without keyboard navigation the
            // label stays at rest; Tab brings another reason and floats it at once.
            _quietFocus = static_cast<QFocusEvent*>(event)->reason() == Qt::OtherFocusReason &&
                          !tw::keyboardNavigation();
            update();
            break;
        case QEvent::FocusOut:
            _quietFocus = false;
            update();
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::InputMethod:
            if (_quietFocus) {
                _quietFocus = false;
                update();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TWInput::paintEvent(QPaintEvent*) {
    const QRect inner = innerRect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = _edit->isEnabled();
    const bool floating = labelFloats();
    const QColor outline = enabled ? tw::kNavy : tw::kDisabledLabel;
    // The half pixel puts the one-pixel pen on whole pixels: at width 200 the outline runs from
    // 0.5 to 199.5 and from 8.5 to 55.5.
    const QRectF box(0.5, kFieldTop + 0.5, width() - 1, kFieldHeight - 1);

    const QFont labelFont = tw::font(floating ? 12 : 15, floating ? QFont::Bold : QFont::Normal);
    const QFontMetricsF fm(labelFont);
    const QString text = decoratedLabel();
    // Measured in the font chosen above and with the padding spaces, so the gap is wider than the
    // visible words.
    const qreal labelW = fm.horizontalAdvance(text);

    QPainterPath border;
    border.addRoundedRect(box, 5, 5);
    p.setPen(QPen(outline, 1));
    if (floating) {
        // The outline opens where the floating label sits on it.
        p.save();
        QPainterPath clip;
        clip.addRect(rect());
        QPainterPath gap;
        // Spans y 0 to 16, so the label is centred at 8, beside the outline's top edge at 8.5.
        gap.addRect(QRectF(kLeadIn - 4, 0, labelW, kFieldTop * 2));
        p.setClipPath(clip.subtracted(gap));
        p.drawPath(border);
        p.restore();
    } else {
        p.drawPath(border);
    }

    p.setFont(labelFont);
    p.setPen(enabled || floating ? tw::kNavy : tw::kDisabledLabel);
    // At rest the label starts two spaces left of the edit, so its first letter falls on the
    // edit's left side, x 16.
    if (floating)
        p.drawText(QRectF(kLeadIn - 4, 0, labelW, kFieldTop * 2), Qt::AlignVCenter | Qt::AlignLeft, text);
    else
        p.drawText(QRectF(inner.left() - fm.horizontalAdvance(QStringLiteral("  ")), kFieldTop, labelW,
                          kFieldHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, text);
    if (tw::showsFocusRing(_edit)) {
        // Over the outline, leaving the floating label's gap open.
        if (floating) {
            QPainterPath clip;
            clip.addRect(rect());
            QPainterPath gap;
            gap.addRect(QRectF(kLeadIn - 4, 0, labelW, kFieldTop * 2));
            p.setClipPath(clip.subtracted(gap));
        }
        // Undoes the half-pixel inset, so the ring gets the full field. The clip is left set
        // because nothing is painted afterwards.
        tw::paintFocusRing(p, box.adjusted(-0.5, -0.5, 0.5, 0.5), 5, tw::kFocusRing);
    }
}
