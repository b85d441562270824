#pragma once

#include <QColor>
#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

// Paints the "sync" glyph (two chasing arrows) centred in a square of the given size.
void paintSyncGlyph(QPainter& p, const QRectF& box, const QColor& color, qreal angleDegrees);

// A spinning busy icon: one counter-clockwise turn every 2 seconds while it is shown.
class TWLoadingIcon : public QWidget {
    Q_OBJECT
public:
    explicit TWLoadingIcon(qreal size = 36, QColor color = QColor(0x14, 0x22, 0x55),
                           QWidget* parent = nullptr);

    qreal angle() const { return _angle; }
    bool isSpinning() const { return _animation.state() == QAbstractAnimation::Running; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void changeEvent(QEvent*) override;

private:
    qreal _size;
    QColor _color;
    qreal _angle = 0;
    QVariantAnimation _animation;
};

// A plain icon: an SVG or PNG resource drawn in one colour at the given size.
class TWIcon : public QWidget {
    Q_OBJECT
public:
    TWIcon(const QString& resource, qreal size, QColor color, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    // The resource tinted with a colour, at a device-pixel-ratio aware size.
    static QPixmap tinted(const QString& resource, QSizeF size, const QColor& color, qreal dpr = 2.0);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _resource;
    qreal _size;
    QColor _color;
};
