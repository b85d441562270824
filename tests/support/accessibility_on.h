#pragma once

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

// Switches accessibility on as a platform bridge does when a screen reader listens. Offscreen has
// no bridge, and without it Qt's widgets send no accessible event at all (a line edit tells its
// text changes only while accessibility is active). Qt offers no public switch for it.
inline bool switchAccessibilityOn() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    QPlatformAccessibility* platform = integration ? integration->accessibility() : nullptr;
    if (!platform)
        return false;
    platform->setActive(true);
    return QAccessible::isActive();
}
