/*
 * Builds the callback table for a shape's tap action and recovers the tap position from
 * polymorphic gesture details, throwing std::invalid_argument when they are not TapUpDetails.
 */
#include "app/components/map/canvas/gesture.h"

#include <stdexcept>

GestureCallbackMap TouchCanvasUtil::getGestureCallbackMap(GestureCallback onTapUp) {
    return {{GestureType::onTapUp, std::move(onTapUp)}};
}

QPointF TouchCanvasUtil::getPointFromGestureDetail(const GestureDetails& details) {
    if (const auto* tapUp = dynamic_cast<const TapUpDetails*>(&details))
        return tapUp->localPosition;
    throw std::invalid_argument(
        ("gestureDetail.runTimeType = " + details.typeName() + " is not recognized ! ").toStdString());
}
