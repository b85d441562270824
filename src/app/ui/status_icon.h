#pragma once

#include "app/providers/sdk_state.h"
#include "app/ui/lazy_refresh.h"

#include <QDBusServiceWatcher>
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The client's icon in the desktop's panel, through QSystemTrayIcon: the route's state at a
// glance, and a menu to show the window, connect or disconnect Invisible Access, and quit.
//
// Panels take icons in one of two ways: as a StatusNotifierItem over the session bus, or (X11
// only) docked into a system-tray window (XEmbed). Qt decides once per process which of its two
// trays to use, by asking whether a StatusNotifierWatcher has a host registered, and keeps that
// answer. So the icon is created only once one kind of panel is there: a StatusNotifierItem where
// a host is registered, else the XEmbed tray where the display has a system-tray manager, and a
// client started before its panel gets its icon when the panel comes.
class StatusIcon : public QObject {
    Q_OBJECT
public:
    enum class Tray { none, statusNotifier, xembed };
    // The kind of icon for what the session offers; a host of status notifier items first, as
    // panels that take both kinds show those better.
    static Tray trayFor(bool statusNotifierHost, bool xembedManager);

    explicit StatusIcon(QObject* parent = nullptr);
    ~StatusIcon() override;

    // The window's first frame is on screen: watch for the panel, and show the icon once there is one.
    void windowShown();
    // The kind of icon shown (none before it is).
    Tray tray() const { return _trayKind; }

signals:
    // What the user asked for in the menu (or with a click on the icon); the desktop seam acts.
    void showWindowRequested();
    // The route entry, naming the state it showed.
    void connectPressed(SDKState shown);
    void quitRequested();

private slots:
    void askForHost();
    void lookForXembedTray();

private:
    void createWhenPossible();
    void refresh();

    QDBusServiceWatcher _watcher;
    bool _windowShown = false;
    bool _hostRegistered = false;
    bool _xembedManager = false;
    Tray _trayKind = Tray::none;
    QSystemTrayIcon* _tray = nullptr;
    QMenu* _menu = nullptr;
    QAction* _status = nullptr;
    QAction* _show = nullptr;
    QAction* _connect = nullptr;
    QAction* _quit = nullptr;
    // What the panel was last given: the picture (a Shown value; -1 none yet) and the tooltip.
    int _shownPicture = -1;
    QString _toolTip;
    // The route's state the menu's route entry last showed: a press names it.
    SDKState _shownAccessState = SDKState::disconnected;
    // A view like the pages: it redraws once per turn of the event loop, also in a burst of events.
    LazyRefresh _refresh{this, [this] { refresh(); }};
};
