/*
 * Switches autostart on by writing a desktop entry into the user's autostart directory, and off by
 * removing it; the presence of the file is the setting itself. init() or setIdentity() has to run
 * first, since the name goes into the file's path and both name and executable into its content.
 * setEnabled() takes that content from fileContent(), which has execArgument() quote the
 * executable.
 */
#include "runtime/run_on_boot_desktop.h"

#include "config/config.h"
#include "shared/exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString RunOnBoot::_appName;
QString RunOnBoot::_executable;

QCoro::Task<void> RunOnBoot::init() {
    _appName = QString::fromUtf8(Config::APP_NAME);
    // Also works before the application object exists, through the link to the running executable.
    _executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                               : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // Made absolute because the desktop session that reads the entry has a working directory of
    // its own.
    _executable = QFileInfo(_executable).absoluteFilePath();
    co_return;
}

void RunOnBoot::setIdentity(const QString& appName, const QString& executablePath) {
    _appName = appName;
    _executable = executablePath;
}

QString RunOnBoot::filePath() {
    return QDir::homePath() + QStringLiteral("/.config/autostart/") + _appName + QStringLiteral(".desktop");
}

QString RunOnBoot::execArgument(const QString& path) {
    // Desktop Entry: an argument with a reserved character is double-quoted, and inside the
    // quotes ", `, $ and \ are escaped with a backslash. The value as a whole then gets the
    // string escapes of the file format (\\, \n, \t, \r), and % becomes %%.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : path)
        if (reserved.contains(c)) {
            // One reserved character is enough to quote the whole path: /opt/my app becomes
            // "/opt/my app". A percent sign is not among them and needs no quotes.
            needsQuotes = true;
            break;
        }
    QString arg;
    if (needsQuotes) {
        arg = QStringLiteral("\"");
        for (QChar c : path) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                arg += QLatin1Char('\\');
            arg += c;
        }
        arg += QLatin1Char('"');
    } else {
        arg = path;
    }
    // This pass must come second, as it also doubles the backslashes added by the quoting. A $
    // becomes \$ and then \\$, and a backslash in the path ends up as four.
    QString out;
    for (QChar c : arg) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('%'))
            out += QStringLiteral("%%");
        else
            out += c;
    }
    return out;
}

QString RunOnBoot::fileContent() {
    // Both values go into one arg() call, which replaces the markers in a single pass. A path
    // containing %1 becomes %%1, and with chained calls that %1 could be taken for a marker.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=%1 startup script\n"
                          "Exec=%2\n"
                          "StartupNotify=false\n"
                          "Terminal=false\n")
        .arg(_appName, execArgument(_executable));
}

QCoro::Task<bool> RunOnBoot::isEnabled() {
    // Looks at existence alone; the content, such as the executable it names, is not compared.
    co_return QFileInfo::exists(filePath());
}

QCoro::Task<void> RunOnBoot::setEnabled(bool enabled) {
    const QString path = filePath();
    if (enabled) {
        const QString dir = QFileInfo(path).absolutePath();
        // mkpath() also succeeds when the directory is already there.
        if (!QDir().mkpath(dir))
            throw GeneralError(QStringLiteral("Cannot create directory %1").arg(dir));
        QSaveFile file(path);
        const QByteArray content = fileContent().toUtf8();
        // The checks stop at the first failure, and a short write counts as one. The entry is
        // replaced only by the commit, so an error before it leaves an earlier entry in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            throw GeneralError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    } else {
        QFile file(path);
        // Switching off what is already off succeeds, since a missing file is not an error.
        if (file.exists() && !file.remove())
            throw GeneralError(QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString()));
    }
    co_return;
}
