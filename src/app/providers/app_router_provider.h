#pragma once

#include "shared/exceptions.h"

#include <QObject>

enum class AppRoute { loading, signin, invisibleAccess, invisibleServices };

// A refused switch of screens.
class NavigateError : public TarnwickError {
public:
    explicit NavigateError(QString message) : msg(std::move(message)) {}
    QString msg;
    QString message() const override { return msg; }
};

// Which screen is on show; guards leaving a feature that is still connected.
class AppRouterProvider : public QObject {
    Q_OBJECT
public:
    static AppRouterProvider& instance();

    AppRoute currentRoute() const { return _currentRoute; }

    // Throws NavigateError when refused.
    void navigateTo(AppRoute route, bool forced = false);
    void reset();

signals:
    void changed();

private:
    AppRouterProvider() = default;
    AppRoute _currentRoute = AppRoute::loading;
    static AppRouterProvider* _instance;
};
