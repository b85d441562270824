#include "app/ui/modal_host.h"
#include "app/components/tw_containers.h"

#include "app/components/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ModalLayer::ModalLayer(QWidget* frame, QWidget* window, bool dim)
    : QWidget(window), _frame(frame), _dim(dim) {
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
    setFocus();
}

void ModalLayer::close() {
    if (!isVisible() && testAttribute(Qt::WA_WState_Hidden))
        return;
    hide();
    emit closed();
    deleteLater();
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
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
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
}

void TWModal::setTitle(const QString& title) {
    _title->setText(title);
}

void TWModal::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}
