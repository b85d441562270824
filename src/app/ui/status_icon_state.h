#pragma once

#include "app/providers/sdk_state.h"

#include <functional>

class QObject;

// What the status icon reads from the state holders.
namespace status_icon_state {
// The route's state as the window's page shows it: its feature's state, which takes
// "connecting" or "disconnecting" at a press, before the service has reported anything.
SDKState routeState();
// Calls `changed` (with `receiver` as context) after a change of any of the states above.
void observe(QObject* receiver, const std::function<void()>& changed);
} // namespace status_icon_state
