#pragma once

#include "app/components/tw_view.h"
#include "app/providers/app_router_provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class LayoutMain;
class TWSidebar;
class TWTopbar;

// The signed-in window: top bar, sidebar and the page of the current feature.
class MainPage : public TWView {
    Q_OBJECT
public:
    explicit MainPage(QWidget* parent = nullptr);
    void rebuild() override;

    TWTopbar* topbar() const { return _topbar; }
    TWSidebar* sidebar() const { return _sidebar; }
    QWidget* pageArea() const;

    // Builds the page of a feature route; until a feature page exists, a white area.
    static inline std::function<QWidget*(AppRoute)> pageFactory;

    QCoro::Task<void> signOut();

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Tells the screen reader the page the user arrived on, once the page shows.
    void announceArrival();
    QString _arrival;
    LayoutMain* _layout;
    TWTopbar* _topbar;
    TWSidebar* _sidebar;
    std::optional<AppRoute> _pageRoute;
};
