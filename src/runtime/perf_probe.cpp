/*
 * Appends time-stamped marks to the file named by the environment, driven by the watched window's
 * paint events and by timers. watch() installs the event filter; its first paint leads to
 * first-frame, and a paint at which the ready condition holds leads to onReady(). That either ends
 * the run or schedules tryAction(), after which the filter waits for the action's outcome. act()
 * has to be called before onReady() runs, because the action is looked up there once.
 */
#include "runtime/perf_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

#include <ctime>

namespace {
long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
constexpr int kLagIntervalMs = 5;
constexpr int kSettleMs = 1000;   // from `ready` to the action: the page has loaded what it shows
constexpr int kActionRetryMs = 50;
} // namespace

PerfProbe* PerfProbe::fromEnvironment(QObject* parent) {
    const QByteArray path = qgetenv("TARNWICK_PROBE");
    if (path.isEmpty())
        return nullptr;
    // Append mode lets phase() write to the same file through a handle of its own without either
    // overwriting the other's lines.
    std::FILE* file = std::fopen(path.constData(), "a");
    if (!file)
        return nullptr;
    return new PerfProbe(file, parent);
}

void PerfProbe::phase(const char* name) {
    // Read at the first call and kept, so later changes to the variable have no effect here.
    static const QByteArray path = qgetenv("TARNWICK_PROBE");
    if (path.isEmpty())
        return;
    if (std::FILE* file = std::fopen(path.constData(), "a")) {
        std::fprintf(file, "phase:%s %lld\n", name, monotonicNs());
        std::fclose(file);
    }
}

PerfProbe::PerfProbe(std::FILE* file, QObject* parent) : QObject(parent), _file(file) {
    // "800x600" splits into 800 and 600. A value that does not give two parts, such as an unset
    // one, leaves _resizeTo invalid, and the window is not resized.
    const QList<QByteArray> size = qgetenv("TARNWICK_PROBE_SIZE").split('x');
    if (size.size() == 2)
        _resizeTo = QSize(size[0].toInt(), size[1].toInt());
    if (!qEnvironmentVariableIsEmpty("TARNWICK_PROBE_LAG")) {
        _lagTimer.setTimerType(Qt::PreciseTimer);
        _lagTimer.setInterval(kLagIntervalMs);
        connect(&_lagTimer, &QTimer::timeout, this, &PerfProbe::onLagTimer);
        _clock.start();
        _due = kLagIntervalMs * 1000000LL;
        _lagTimer.start();
    }
}

PerfProbe::~PerfProbe() {
    std::fclose(_file);
}

void PerfProbe::mark(const char* name, long long value) {
    // Negative means "no value", the default of the parameter; a value of 0, such as a timer
    // firing on time, is still written.
    if (value < 0)
        std::fprintf(_file, "%s %lld\n", name, monotonicNs());
    else
        std::fprintf(_file, "%s %lld %lld\n", name, monotonicNs(), value);
    // Flushed per mark so that lines stay in order with those of phase() and survive an abrupt end
    // of the process.
    std::fflush(_file);
}

void PerfProbe::onLagTimer() {
    const qint64 now = _clock.nsecsElapsed();
    // Nanoseconds to whole microseconds: due at 10000000 and fired at 12500000 gives 2500. Firing
    // early counts as 0.
    mark("lag", std::max<qint64>(0, now - _due) / 1000);
    // Counted from now rather than from the missed time, so one stall is not charged to the
    // following marks as well.
    _due = now + kLagIntervalMs * 1000000LL;
}

void PerfProbe::watch(QObject* window, std::function<bool()> ready) {
    _window = window;
    _ready = std::move(ready);
    window->installEventFilter(this);
}

void PerfProbe::act(std::function<bool()> action, std::function<bool()> done) {
    _action = std::move(action);
    _done = std::move(done);
}

// Observes without consuming: each path returns false, so the window still gets the event. The
// filter runs before the window handles the paint, which is why the marks go through zero-delay
// timers.
bool PerfProbe::eventFilter(QObject* watched, QEvent* event) {
    // The first frame paints the window itself; later ones go through its update requests.
    if (watched != _window || (event->type() != QEvent::Paint && event->type() != QEvent::UpdateRequest))
        return false;
    if (_isReady) {
        // _acted is set at once, not in the timer, so another paint arriving before the timer
        // fires cannot queue a second mark.
        if (_acting && !_acted && _done()) {
            _acted = true;
            QTimer::singleShot(0, this, [this] {
                mark("acted");
                if (!qEnvironmentVariableIsEmpty("TARNWICK_PROBE_QUIT"))
                    QCoreApplication::exit(0);
            });
        }
        return false;
    }
    // Marked once the paint has been shown and the loop takes the next event: from then on
    // the window answers input.
    if (!_painted) {
        _painted = true;
        mark("phase:paint");
        QTimer::singleShot(0, this, [this] {
            mark("first-frame");
            if (qgetenv("TARNWICK_PROBE_QUIT") == "first-frame")
                QCoreApplication::exit(0);
            if (_resizeTo.isValid())
                _window->setProperty("size", _resizeTo);
        });
    }
    // Without a ready condition the first paint counts as ready. Once it has held, the condition
    // is not asked again.
    if (!_ready || _ready()) {
        _isReady = true;
        QTimer::singleShot(0, this, &PerfProbe::onReady);
    }
    return false;
}

void PerfProbe::onReady() {
    mark("ready");
    if (_action) {
        QTimer::singleShot(kSettleMs, this, &PerfProbe::tryAction);
        return;
    }
    // For profilers that report at exit (callgrind, heaptrack).
    if (qgetenv("TARNWICK_PROBE_QUIT") == "later")
        QTimer::singleShot(3000, [] { QCoreApplication::exit(0); });
    else if (!qEnvironmentVariableIsEmpty("TARNWICK_PROBE_QUIT"))
        QCoreApplication::exit(0);
}

void PerfProbe::tryAction() {
    // Taken before the attempt so that the action's own running time is included, and taken anew
    // on a retry so that failed attempts are not.
    const long long at = monotonicNs();
    if (!_action()) {
        QTimer::singleShot(kActionRetryMs, this, &PerfProbe::tryAction);
        return;
    }
    // From the moment the action was taken, as a user's press starts it.
    std::fprintf(_file, "act %lld\n", at);
    std::fflush(_file);
    // From here on the event filter asks the done condition at paints.
    _acting = true;
}
