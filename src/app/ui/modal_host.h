#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// One modal layer: a dimming barrier over the whole window with a dialog frame in its
// middle. A click on the barrier or Escape closes it.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    ModalLayer(QWidget* frame, QWidget* window, bool dim = true);
    QWidget* frame() const { return _frame; }
    // Places the frame at a position (pop-up menus) instead of the centre. With `follow`, the
    // position is asked again whenever that widget or one of its parents moves or changes size
    // (a page still being laid out, a resized window), once those changes are done.
    void setAnchor(std::function<QPoint(QSize)> anchor, QWidget* follow = nullptr);
    // The control that takes focus when the dialog opens (else its first control).
    void setInitialFocus(QWidget* widget) { _initialFocus = widget; }
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void placeLater();
    void focusInside(int attempt);
    QWidget* _frame;
    bool _dim;
    std::function<QPoint(QSize)> _anchor;
    bool _placeDue = false;
    QPointer<QWidget> _opener;
    QPointer<QWidget> _initialFocus;
};

// The frame of every modal dialog: white, corner radius 12, a title (20, bold, 16 margin)
// and a body that gives its own size.
class TWModal : public QWidget {
    Q_OBJECT
public:
    TWModal(const QString& title, QWidget* body, QWidget* parent = nullptr);
    QWidget* body() const { return _body; }
    void setTitle(const QString& title);
    QString title() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    class QLabel* _title;
    QWidget* _body;
};
