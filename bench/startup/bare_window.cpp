// The reference for the start-up benchmark: a bare Qt Widgets window of the client's size,
// with the same probe, and nothing else.
//   bench_bare_window              ready at its first frame
//   bench_bare_window --frames 2   paints the whole window once more right after its first frame
//                                  and is ready at that second frame: the least a program pays
//                                  that shows one screen and then another (the client shows its
//                                  loading screen, then the sign-in screen)
//   bench_bare_window --text       draws one line of text in the middle, in the toolkit's default
//                                  font: what the first text of any window costs (the font
//                                  configuration, the font engine and text shaping start)
//   bench_bare_window --resize WxH a second after it is ready, resizes itself to W x H and marks
//                                  when that is painted (`act`, `acted`): the least a window pays
//                                  to grow, beside the client's map button
// bench_bare_window_libs is the same program loading every library the client loads.

#include "runtime/perf_probe.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {
class BareWindow : public QWidget {
public:
    bool secondFrameAsked = false;
    bool wantsSecondFrame = false;
    bool drawsText = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), secondFrameAsked ? QColor(0xff, 0xff, 0xff) : QColor(0xf0, 0xf0, 0xf0));
        if (drawsText)
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Become Invisible"));
        if (wantsSecondFrame && !secondFrameAsked)
            QTimer::singleShot(0, this, [this] {
                secondFrameAsked = true;
                update();
            });
    }
};
} // namespace

int main(int argc, char** argv) {
    PerfProbe::phase("main");
    QApplication app(argc, argv);
    PerfProbe::phase("toolkit");
    BareWindow window;
    window.wantsSecondFrame = app.arguments().contains(QStringLiteral("--frames")) &&
                              app.arguments().value(app.arguments().indexOf(QStringLiteral("--frames")) + 1) ==
                                  QStringLiteral("2");
    window.drawsText = app.arguments().contains(QStringLiteral("--text"));
    window.setWindowTitle(QStringLiteral("Tarnwick ORVA"));
    window.resize(600, 720);
    const int resizeAt = app.arguments().indexOf(QStringLiteral("--resize"));
    const QStringList resizeTo = resizeAt > 0 ? app.arguments().value(resizeAt + 1).split(QLatin1Char('x')) : QStringList();
    if (PerfProbe* probe = PerfProbe::fromEnvironment(&app)) {
        if (window.wantsSecondFrame)
            probe->watch(&window, [&window] { return window.secondFrameAsked; });
        else
            probe->watch(&window);
        if (resizeTo.size() == 2) {
            const QSize size(resizeTo[0].toInt(), resizeTo[1].toInt());
            probe->act(
                [&window, size] {
                    window.resize(size);
                    return true;
                },
                [&window, size] { return window.size() == size; });
        }
    }
    window.show();
    PerfProbe::phase("shown");
    return app.exec();
}
