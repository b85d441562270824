/*
 * Puts process-wide state into a known start for one test and puts the environment and timings
 * back afterwards. The notify-send script and notifications() share one file, calls, in the
 * temporary bin directory: the script appends to it and notifications() parses it. The singletons,
 * PATH and the installed view are global, so two fixtures must not overlap.
 */
#include "support/app_fixture.h"

#include "app/application.h"
#include "app/core/app_timings.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/app_router_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "app/providers/invisible_service_provider.h"
#include "i18n/translations.h"
#include "runtime/preferences.h"

#include <QFile>
#include <QThreadPool>

using namespace std::chrono_literals;

void AppFixture::resetAll() {
    TarnwickApplication::instance().reset();
    IPCClient::instance().discardTransport();
    TarnwickApplication::resetStateHolders();
    PushNotification().reset();
    LocaleSettings::setLocaleRaw(QStringLiteral("en"));
}

AppFixture::AppFixture() : _home(std::make_unique<ScopedHome>()) {
    // The raster engine fills large areas on the global thread pool. Under LeakSanitizer a view
    // test whose paints ran on two pool threads at once crashes the leak check's tracer at exit
    // (signal 11); painted on one pool thread, the test ends with a clean check.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The initializer list has already built _home, so HOME points at the temporary directory
    // before the preferences are loaded below.
    resetAll();
    AppTimings::rebootDelay = 300ms;
    AppTimings::exitDelay = 200ms;
    TarnwickPreferences::unload();
    TarnwickPreferences::initSync();
    AppView::install(&view);

    const QString script = _bin.path() + QStringLiteral("/notify-send");
    QFile f(script);
    if (f.open(QIODevice::WriteOnly)) {
        f.write("#!/bin/sh\n"
                "out=\"$(dirname \"$0\")/calls\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                "printf '%s\\n' '--end--' >> \"$out\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    _oldPath = qgetenv("PATH");
    qputenv("PATH", _bin.path().toUtf8() + ":" + _oldPath);
}

// The body runs before the members are destroyed, so the reset and the unload still happen under
// the temporary home, and the view is uninstalled while it exists.
AppFixture::~AppFixture() {
    resetAll();
    AppView::install(nullptr);
    AppTimings::restoreDefaults();
    qputenv("PATH", _oldPath);
    TarnwickPreferences::unload();
}

QList<QStringList> AppFixture::notifications() const {
    QFile f(_bin.path() + QStringLiteral("/calls"));
    QList<QStringList> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QStringList current;
    // The lines -a, x, --end-- give one list of two entries. Lines after the last --end-- belong
    // to an unfinished call and are left out.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line == "--end--") {
            out << current;
            current.clear();
        } else if (!line.isEmpty()) {
            current << QString::fromUtf8(line);
        }
    }
    return out;
}
