#pragma once

#include "app/providers/sdk_state.h"
#include "app/ui/lazy_refresh.h"

#include <QDBusServiceWatcher>
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The client's icon in the desktop's panel (a StatusNotifierItem, through QSystemTrayIcon): the
// route's state at a glance, and a menu to show the window, connect or disconnect Invisible
// Access, and quit. Qt decides once per process whether the panel can show it, by asking
// whether a StatusNotifierWatcher has a host registered, so the icon is created only once one
// has: a client started before the panel gets its icon when the panel comes.
class StatusIcon : public QObject {
    Q_OBJECT
public:
    explicit StatusIcon(QObject* parent = nullptr);
    ~StatusIcon() override;

    // The window's first frame is on screen: watch for the panel, and show the icon once there is one.
    void windowShown();

signals:
    // What the user asked for in the menu (or with a click on the icon); the desktop seam acts.
    void showWindowRequested();
    // The route entry, naming the state it showed.
    void connectPressed(SDKState shown);
    void quitRequested();

private slots:
    void askForHost();

private:
    void createWhenPossible();
    void refresh();

    QDBusServiceWatcher _watcher;
    bool _windowShown = false;
    bool _hostRegistered = false;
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
