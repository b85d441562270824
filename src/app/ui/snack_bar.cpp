/*
 * Shows one short message at a time in a dark strip across the bottom of its parent window. A new
 * message sets the text, sizes the strip to it, shows it above its siblings, announces it to
 * assistive technology and starts the countdown. The timer and the button both end in a plain
 * hide, so the same widget serves the next message.
 */
#include "app/ui/snack_bar.h"
#include "app/components/tw_containers.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_focus.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
// The bar's action, with the kit's ring for keyboard users instead of the style's frame.
class SnackAction : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPushButton::paintEvent(e);
        if (tw::showsFocusRing(this)) {
            QPainter p(this);
            tw::paintFocusRing(p, QRectF(rect()), 4, tw::kFocusRingOnDark);
        }
    }
};
} // namespace

SnackBar::SnackBar(QWidget* window) : QWidget(window) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 10, 12, 10);
    layout->setSpacing(12);
    _text = new TWLabel(this);
    _text->setFont(tw::font(14));
    _text->setWordWrap(true);
    QPalette pal = _text->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    _text->setPalette(pal);
    // The action is a fixed text in every locale.
    _ok = new SnackAction(QStringLiteral("OK"), this);
    _ok->setCursor(Qt::PointingHandCursor);
    _ok->setFlat(true);
    _ok->setFont(tw::font(14, QFont::Bold));
    _ok->setStyleSheet(
        QStringLiteral("QPushButton { color: #13BEE5; border: none; padding: 8px 12px; outline: none; }"
                       "QPushButton:hover { background: rgba(255,255,255,0.08); border-radius: 4px; }"));
    layout->addWidget(_text, 1);
    layout->addWidget(_ok, 0, Qt::AlignVCenter);
    connect(_ok, &QPushButton::clicked, this, &QWidget::hide);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &QWidget::hide);
    // A child gets no event when its parent is resized, so the bar watches the window to stay at
    // its bottom edge.
    window->installEventFilter(this);
    // Spoken when it appears, without taking focus from the user (Qt tells the bar showing).
    tw::a11y::install();
    tw::a11y::setRole(this, QAccessible::Notification);
    tw::a11y::setLive(this);
    tw::a11y::setDecorative(_text);
    hide();
}

QString SnackBar::message() const {
    return _text->text();
}

void SnackBar::showMessage(const QString& message) {
    // The bar showing is replaced at once, without animation.
    hide();
    _text->setText(message);
    // The bar itself carries the text for screen readers, as the label is marked decorative.
    setAccessibleName(message);
    // Needs the new text, which decides the height; resizes during hiding were skipped too.
    place();
    show();
    raise();
    QAccessibleEvent alert(this, QAccessible::Alert);
    tw::a11y::send(&alert);
    // Restarts a countdown still running, so a replacing message gets its full 4000 ms.
    _timer.start(kDisplayMs);
}

void SnackBar::place() {
    QWidget* window = parentWidget();
    const int w = window->width();
    // Wrapped text may need more than the minimum: in a window 600 high, a needed 40 gives 48 and
    // y = 552, a needed 70 gives y = 530.
    const int h = qMax(48, heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height());
    setGeometry(0, window->height() - h, w, h);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    // The event is only observed; the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x32, 0x32, 0x32));
}
