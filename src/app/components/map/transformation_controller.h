#pragma once

#include <QObject>
#include <QTransform>

// The viewer's current transformation, from drawing units to the viewer's logical pixels.
// Whoever draws over the map follows it through changed().
class TransformationController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QTransform& value() const { return _value; }
    void setValue(const QTransform& value);

signals:
    void changed();

private:
    QTransform _value;
};
