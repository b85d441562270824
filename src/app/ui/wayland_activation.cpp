/*
 * Obtains an xdg-activation token for one of the application's own windows and spends it at once,
 * inside a single blocking call. Registry and token events reach C callbacks that fill an Exchange
 * on the caller's stack, while round trips on a private queue drive them. The order is fixed: bind
 * the global, commit the token request, wait for the answer, activate, then destroy the objects
 * before their queue.
 */
#include "app/ui/wayland_activation.h"

#include "config/config.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

#include <cstring>

namespace wayland_activation {
namespace {
// The listeners hold this object's address as their data pointer, so the proxies must not dispatch
// events after it leaves scope.
struct Exchange {
    xdg_activation_v1* activation = nullptr;
    QByteArray token;
    bool done = false;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* exchange = static_cast<Exchange*>(data);
    // The first match is kept and later ones are ignored. The bound object inherits the registry's
    // queue, and so does the token made from it.
    if (!exchange->activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        exchange->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// libwayland aborts on an event whose listener entry is null, so the removal event needs a handler
// even with nothing to do.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onDone(void* data, xdg_activation_token_v1*, const char* token) {
    auto* exchange = static_cast<Exchange*>(data);
    exchange->token = token;
    exchange->done = true;
}

const xdg_activation_token_v1_listener tokenListener = {onDone};
} // namespace

bool activateWithOwnToken(QWindow* window) {
    if (QGuiApplication::platformName() != QLatin1String("wayland") || !window)
        return false;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return false;
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface)
        return false;

    // Our own queue: the toolkit's dispatching never sees these objects, and waiting here
    // dispatches nothing of the toolkit's.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // The queue is set on a wrapper because setting it on the display itself would redirect the
    // toolkit's own proxy. A registry created from the wrapper starts out on the private queue, so
    // its first events cannot land elsewhere.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    Exchange exchange;
    wl_registry_add_listener(registry, &registryListener, &exchange);
    bool activated = false;
    if (wl_display_roundtrip_queue(display, queue) >= 0 && exchange.activation) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(exchange.activation);
        xdg_activation_token_v1_add_listener(token, &tokenListener, &exchange);
        xdg_activation_token_v1_set_app_id(token, Config::APP_ID);
        xdg_activation_token_v1_set_surface(token, surface);
        xdg_activation_token_v1_commit(token);
        // The compositor answers the commit at once; the round trip's end comes after it.
        for (int i = 0; i < 3 && !exchange.done; ++i) {
            if (wl_display_roundtrip_queue(display, queue) < 0)
                break;
        }
        if (!exchange.token.isEmpty()) {
            xdg_activation_v1_activate(exchange.activation, exchange.token.constData(), surface);
            activated = true;
        }
        xdg_activation_token_v1_destroy(token);
    }
    if (exchange.activation)
        xdg_activation_v1_destroy(exchange.activation);
    wl_registry_destroy(registry);
    // The activation has no reply to wait for; without the flush the request could stay in the
    // client's buffer.
    wl_display_flush(display);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    return activated;
}
} // namespace wayland_activation
