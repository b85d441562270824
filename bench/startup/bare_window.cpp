// The reference for the start-up benchmark: a bare Qt Widgets window of the client's size,
// with the same probe, and nothing else.

#include "runtime/perf_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarnwick ORVA"));
    window.resize(600, 720);
    if (PerfProbe* probe = PerfProbe::fromEnvironment(&app))
        probe->watch(&window);
    window.show();
    return app.exec();
}
