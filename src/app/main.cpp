#include "config/config.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QString::fromUtf8(Config::APP_DISPLAY_NAME));
    label.resize(600, 720);
    label.setWindowTitle(QString::fromUtf8(Config::APP_DISPLAY_NAME));
    label.show();
    return app.exec();
}
