#include "app/ui/window_tiling.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <dlfcn.h>

namespace window_tiling {
namespace {
// QtWaylandClient::QWaylandWindow::toplevelWindowTilingStates() const: a member function without
// arguments, returning flags (an int) — called as a function of the object's address.
using TilingStates = int (*)(const void* self);

TilingStates tilingStatesOfPlugin() {
    // Only the library the Wayland plugin has already loaded; nothing is loaded for this.
    static const TilingStates function = []() -> TilingStates {
        void* library = ::dlopen("libQt6WaylandClient.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return nullptr;
        void* symbol = ::dlsym(library, "_ZNK15QtWaylandClient14QWaylandWindow26toplevelWindowTilingStatesEv");
        ::dlclose(library); // still loaded by the plugin
        return reinterpret_cast<TilingStates>(symbol);
    }();
    return function;
}
} // namespace

bool isTiled(const QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    QWindow* handle = window ? window->windowHandle() : nullptr;
    QPlatformWindow* platformWindow = handle ? handle->handle() : nullptr;
    const TilingStates tilingStates = tilingStatesOfPlugin();
    if (!platformWindow || !tilingStates)
        return false;
    // The plugin's window object, from its platform-window part.
    const void* object = dynamic_cast<const void*>(platformWindow);
    return object && tilingStates(object) != 0;
}
} // namespace window_tiling
