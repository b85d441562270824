#pragma once

#include <QProcess>
#include <QString>

// An X server of its own (Xvfb) for a test that needs a real window system, on the first free
// display number from a start that depends on the process id (tests run side by side).
class XvfbProcess {
public:
    XvfbProcess() = default;
    ~XvfbProcess();
    XvfbProcess(const XvfbProcess&) = delete;
    XvfbProcess& operator=(const XvfbProcess&) = delete;

    bool start();
    // ":93", for DISPLAY.
    QString display() const { return _display; }

private:
    QProcess _process;
    QString _display;
};
