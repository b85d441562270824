/*
 * Lets a test hold notification processes open and check whether they overlap. The shell script
 * and this class communicate through two files beside the script: calls, which the script appends
 * to, and open, whose existence ends its waiting loop.
 */
#include "support/gated_notify_send.h"

#include <QFile>

GatedNotifySend::GatedNotifySend() {
    QFile f(_bin.filePath(QStringLiteral("notify-send")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write("#!/bin/sh\n"
                "dir=\"$(dirname \"$0\")\"\n"
                "printf 'start %s\\n' \"$3\" >> \"$dir/calls\"\n"
                "while [ ! -e \"$dir/open\" ]; do sleep 0.01; done\n"
                "printf 'end %s\\n' \"$3\" >> \"$dir/calls\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    _oldPath = qgetenv("PATH");
    qputenv("PATH", _bin.path().toUtf8() + ":" + _oldPath);
}

GatedNotifySend::~GatedNotifySend() {
    qputenv("PATH", _oldPath);
}

// Opening for writing creates the file, and the script tests only that it exists, so it can stay
// empty.
bool GatedNotifySend::open() {
    QFile f(_bin.filePath(QStringLiteral("open")));
    return f.open(QIODevice::WriteOnly);
}

QStringList GatedNotifySend::calls() const {
    QFile f(_bin.filePath(QStringLiteral("calls")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Keeps a running balance: start a, end a, start b gives 1, 0, 1 and passes, while start a, start
// b reaches 2 and fails.
bool GatedNotifySend::neverTwoAtOnce(const QStringList& calls) {
    int running = 0;
    for (const QString& c : calls) {
        running += c.startsWith(QStringLiteral("start ")) ? 1 : -1;
        if (running > 1)
            return false;
    }
    return true;
}
