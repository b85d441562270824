#pragma once

#include "app/core/app_view.h"
#include "app/providers/app_router_provider.h"
#include "app/ui/lazy_refresh.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class ModalLayer;
class SnackBar;
class TWScreenBanner;

// The window's root: shows the screen of the current route, hosts the modal dialogs and
// the bottom message bar, starts boot, shows the window once it has a screen to show, and
// answers the window's events.
class RootView : public QWidget, public AppView {
    Q_OBJECT
public:
    explicit RootView(QWidget* parent = nullptr);
    ~RootView() override;

    // The root view that holds a widget (its window), or none.
    static RootView* of(const QWidget* widget);

    // Starts boot, once. The application calls it as soon as the view exists; a view that has
    // not booted yet boots when first shown, unless that is turned off (view tests).
    void startBoot();
    void setBootOnShow(bool boot) { _bootOnShow = boot; }
    // Shows the window once the first screen other than the loading screen has been built, or
    // after `limit`, whichever comes first; the loading screen is shown only to a user who waits.
    void showWhenReady(std::chrono::milliseconds limit);
    // Shows the window now unless it has been shown already (or is closing): in its normal
    // state, raised and active, the focus in its screen.
    void showFirst();
    bool firstShown() const { return _firstShown; }
    // The close sequence has begun; the window is not to be shown again.
    bool isClosing() const { return _closing; }

    // Opens a modal layer with the frame; returns the layer.
    ModalLayer* openModal(QWidget* frame, bool dim = true);
    int modalCount() const;
    ModalLayer* topModal() const;
    // The message bar, made at its first use.
    SnackBar* snackBar() const;
    QWidget* currentScreen() const;
    std::optional<AppRoute> shownRoute() const { return _shownRoute; }
    // Builds the screen of a route; set by the screens module.
    static inline std::function<QWidget*(AppRoute)> screenFactory;

    // AppView
    void showAlert(const QString& text) override;
    void openUrl(const QUrl& url) override;
    int windowWidth() const override { return width(); }
    void resizeWindow(int width, int height) override;
    void closeAllDialogs() override;
    void hideWindow() override { hide(); }
    void destroyWindow() override;

    // Opens URLs through the desktop unless replaced (tests record them).
    static inline std::function<void(const QUrl&)> urlOpener;
    // Whether the compositor has tiled the window; the platform's answer unless replaced (tests).
    static inline std::function<bool(const QWidget*)> tiledProbe;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    // Tab and Shift+Tab: the controls of the topmost dialog, or of the screen when no dialog
    // is open, in reading order, round and round.
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void buildScreen(AppRoute route);
    void focusNewScreen();
    // The map button is offered while the window may take the width it asks for: not when
    // maximised, full screen or tiled, where the window system decides its size.
    void updateMapToggle();

    TWScreenBanner* _banner;
    mutable SnackBar* _snackBar = nullptr;
    QList<QPointer<ModalLayer>> _modals;
    std::optional<AppRoute> _shownRoute;
    bool _bootOnShow = true;
    bool _booted = false;
    bool _showPending = false;
    bool _screenPending = false;
    bool _firstShown = false;
    QTimer _showLimit;
    bool _closing = false;
    LazyRefresh _refresh{this, [this] { refresh(); }};
};
