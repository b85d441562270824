#include "app/ui/modal_host.h"
#include "app/components/tw_containers.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

ModalLayer::ModalLayer(QWidget* frame, QWidget* window, bool dim)
    : QWidget(window), _frame(frame), _dim(dim), _opener(QApplication::focusWidget()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    frame->setParent(this);
    frame->installEventFilter(this);
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
    show();
    frame->show();
    place();
    // Nothing behind the dialog keeps focus; its controls get it once its caller has added them.
    setFocus();
    QTimer::singleShot(0, this, [this] { focusInside(0); });
}

void ModalLayer::focusInside(int attempt) {
    if (!isVisible() || (QApplication::focusWidget() && QApplication::focusWidget() != this))
        return; // moved on already, by the user or by a dialog opened over this one
    QWidget* target =
        _initialFocus && _initialFocus->isVisible() ? _initialFocus.data() : tw::firstFocusable(_frame);
    if (target) {
        tw::focusWidget(target, Qt::PopupFocusReason);
    } else if (attempt < 5) {
        // Controls that the dialog's caller adds are shown by queued events: come back after them.
        QTimer::singleShot(0, this, [this, attempt] { focusInside(attempt + 1); });
    }
}

void ModalLayer::close() {
    if (!isVisible() && testAttribute(Qt::WA_WState_Hidden))
        return;
    const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    hide();
    // Back to the control that opened the dialog, as a desktop dialog does.
    if (hadFocus && _opener && _opener->isVisible() && _opener->isEnabled())
        tw::focusWidget(_opener);
    emit closed();
    deleteLater();
}

void ModalLayer::setAnchor(std::function<QPoint(QSize)> anchor, QWidget* follow) {
    _anchor = std::move(anchor);
    for (QWidget* w = follow; w && w != parentWidget(); w = w->parentWidget())
        w->installEventFilter(this);
    place();
}

void ModalLayer::placeLater() {
    // Layouts move the followed widgets after the event that started the change: place once
    // they are done, once for a whole run of moves.
    if (!_anchor || _placeDue)
        return;
    _placeDue = true;
    QTimer::singleShot(0, this, [this] {
        _placeDue = false;
        place();
    });
}

void ModalLayer::place() {
    const QSize size = _frame->sizeHint().expandedTo(_frame->minimumSize());
    _frame->resize(size);
    if (_anchor) {
        QPoint pos = _anchor(size);
        pos.setX(qBound(0, pos.x(), qMax(0, width() - size.width())));
        pos.setY(qBound(0, pos.y(), qMax(0, height() - size.height())));
        _frame->move(pos);
    } else {
        _frame->move((width() - size.width()) / 2, (height() - size.height()) / 2);
    }
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeLater(); // the window's layout has not yet moved what the frame hangs from
    }
    // Besides the frame and the window, only the followed widgets are watched.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched != _frame &&
        watched != parentWidget())
        placeLater();
    if (watched == _frame && event->type() == QEvent::LayoutRequest)
        place();
    // Presses inside the frame never reach the barrier behind it.
    if (watched == _frame &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
        return true;
    return QWidget::eventFilter(watched, event);
}

void ModalLayer::resizeEvent(QResizeEvent*) {
    place();
}

void ModalLayer::paintEvent(QPaintEvent*) {
    if (!_dim)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void ModalLayer::mousePressEvent(QMouseEvent*) {
    // Only presses outside the frame reach the barrier.
    close();
}

void ModalLayer::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(e);
}

TWModal::TWModal(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent), _body(body) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    _title = new TWLabel(title);
    _title->setFont(tw::font(20, QFont::Bold));
    QPalette pal = _title->palette();
    pal.setColor(QPalette::WindowText, tw::kNavy);
    _title->setPalette(pal);
    _title->setContentsMargins(16, 16, 16, 16);
    _title->setWordWrap(true);
    layout->addWidget(_title);
    layout->addWidget(body);
    tw::a11y::install();
    tw::a11y::setRole(this, QAccessible::Dialog);
    setAccessibleName(title);
}

void TWModal::setTitle(const QString& title) {
    _title->setText(title);
    setAccessibleName(title);
}

QString TWModal::title() const {
    return _title->text();
}

void TWModal::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}
