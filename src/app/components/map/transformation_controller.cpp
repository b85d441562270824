/*
 * Stores a transformation and emits changed() only when it differs.
 */
#include "app/components/map/transformation_controller.h"

void TransformationController::setValue(const QTransform& value) {
    if (value == _value)
        return;
    _value = value;
    emit changed();
}
