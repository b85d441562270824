#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A notify-send first on PATH that records its start and end with its message, and stays
// running until the gate opens. PATH is put back when it ends.
class GatedNotifySend {
public:
    GatedNotifySend();
    ~GatedNotifySend();
    GatedNotifySend(const GatedNotifySend&) = delete;
    GatedNotifySend& operator=(const GatedNotifySend&) = delete;

    // Lets every notify-send that waits, and every later one, end.
    bool open();
    // "start <message>" and "end <message>", in the order they happened.
    QStringList calls() const;
    // True when no notify-send started while another was running.
    static bool neverTwoAtOnce(const QStringList& calls);

private:
    QTemporaryDir _bin;
    QByteArray _oldPath;
};
