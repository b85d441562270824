#pragma once

#include <QPointF>
#include <QString>

#include <functional>
#include <map>
#include <memory>

// The gestures a drawn shape can answer. Only the released tap is produced.
enum class GestureType { onTapUp };

// What the toolkit tells about a gesture. Kept polymorphic so that a shape's action receives
// the details of whatever gesture it registered for.
class GestureDetails {
public:
    virtual ~GestureDetails() = default;
    virtual QString typeName() const = 0;
};

// A released tap; `localPosition` is in the coordinate space the painter drew in.
class TapUpDetails : public GestureDetails {
public:
    explicit TapUpDetails(QPointF localPosition) : localPosition(localPosition) {}
    QString typeName() const override { return QStringLiteral("TapUpDetails"); }

    QPointF localPosition;
};

struct Gesture {
    GestureType type = GestureType::onTapUp;
    std::shared_ptr<const GestureDetails> details;
};

using GestureCallback = std::function<void(const GestureDetails& details)>;
using GestureCallbackMap = std::map<GestureType, GestureCallback>;

struct TouchCanvasUtil {
    // One entry: onTapUp -> `onTapUp`.
    static GestureCallbackMap getGestureCallbackMap(GestureCallback onTapUp);
    // The local position of tap-up details; any other kind of details is an error.
    static QPointF getPointFromGestureDetail(const GestureDetails& details);
};
