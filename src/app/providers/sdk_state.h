#pragma once

#include "models/route_model.h"

#include <QString>

// The client's view of the route.
enum class SDKState { disconnected, connecting, connected, disconnecting, reconnecting };

SDKState sdkStateFromRouteStatus(UserRouteStatus status);
// "Disconnected", "Connecting...", ... in the current locale.
QString sdkStateText(SDKState state);
// "Status: Connected": the status line of both pages, the status icon and the notifications.
QString statusLine(SDKState state);
