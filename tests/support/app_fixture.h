#pragma once

#include "support/recording_view.h"
#include "support/scoped_home.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Puts every state holder back to its start, installs a recording view, shortens the
// application's delays through their test setting, and puts a fake notify-send first on
// PATH that records its arguments.
class AppFixture {
public:
    AppFixture();
    ~AppFixture();

    RecordingView view;

    // Each notification as its argument list.
    QList<QStringList> notifications() const;
    static void resetAll();

private:
    std::unique_ptr<ScopedHome> _home;
    QTemporaryDir _bin;
    QByteArray _oldPath;
};
