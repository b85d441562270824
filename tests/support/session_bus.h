#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private D-Bus session bus (dbus-daemon) for one test program, announced in
// DBUS_SESSION_BUS_ADDRESS. Start it before anything in the process touches the session bus:
// Qt connects to it once and keeps that connection.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon and waits for its address; false (with error()) when it cannot run.
    bool start();
    QString address() const { return _address; }
    QString error() const { return _error; }

private:
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QString _error;
};
