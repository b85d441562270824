#include "app/ui/my_app.h"
#include "config/config.h"

#include <QApplication>

int main(int argc, char** argv) {
    // 1. The window toolkit; everything after it is the application frame's start-up.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(Config::APP_NAME));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick ORVA"));
    QApplication::setApplicationVersion(QString::fromLatin1(Config::APP_VERSION));
    QApplication::setDesktopFileName(QString::fromUtf8(Config::APP_NAME));
    return runMyApp(app);
}
