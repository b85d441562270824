#pragma once

#include "app/providers/global_provider.h"
#include "models/route_model.h"
#include "models/user_model.h"
#include "shared/common.h"

#include <QDateTime>
#include <QString>

#include <optional>

class Terminal;

// The version of the JSON objects of `status` and `watch`. Members may be added within a
// version; none is renamed, removed or given another meaning.
inline constexpr int kStatusSchema = 1;

// What `status` shows, as one value that `status` and `watch` print alike.
struct StatusView {
    // Why the service cannot be used; none while it can.
    PreBootReason unusable = PreBootReason::none;
    QString unusableText; // the window's text for it
    std::optional<UserRouteStatus> routeStatus;
    std::optional<qint64> routeId;
    bool userKnown = false; // whether the user was read
    std::optional<TarnwickUser> user;

    // The object without its `time`: two views with equal objects show the same.
    Json toJson() const;
    // One line of text: the state, the route, the user and plan, or why the service cannot be used.
    QString toLine(const Terminal& term) const;

    // The view of a service that cannot be used, with the text the window's status icon gives it.
    static StatusView unusableService(PreBootReason reason);
};

// `time`, in UTC ISO 8601, inserted after `schema`.
Json withTime(const Json& object, const QDateTime& time);
