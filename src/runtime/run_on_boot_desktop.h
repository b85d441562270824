#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The autostart entry that starts the client with the user's desktop login.
class RunOnBoot {
public:
    static QCoro::Task<void> init();
    static QCoro::Task<bool> isEnabled();
    // Fails with the system's error when the file cannot be written or removed.
    static QCoro::Task<void> setEnabled(bool enabled);

    static QString filePath();
    static QString fileContent();
    // The executable as one argument of Exec=, quoted only when it needs to be.
    static QString execArgument(const QString& path);

    // Overrides what init() reads (tests).
    static void setIdentity(const QString& appName, const QString& executablePath);

private:
    static QString _appName;
    static QString _executable;
};
