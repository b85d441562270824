#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <cstdio>
#include <functional>

// Marks for the start-up and load benchmarks (bench/startup). Nothing runs unless the
// environment variable TARNWICK_PROBE names a file; then the probe appends one line per mark to
// it: "NAME NANOSECONDS" on the monotonic clock, which the benchmark compares with its own.
//   first-frame  the watched window has been painted once and the event loop is free again
//   ready        the same after a paint at which the ready condition held (the first screen)
//   lag N        with TARNWICK_PROBE_LAG set: a 5 ms timer fired N microseconds late
//   phase:NAME   a step of the start-up has been reached (`phase`), and phase:paint when the
//                watched window's first paint begins: where the time to the first frame goes
//   act          with an action set (`act`): a second after `ready`, the action is taken
//   acted        the watched window has been painted with the action's outcome, and the event
//                loop is free again
// TARNWICK_PROBE_SIZE=WxH resizes the watched window once it is first painted.
// TARNWICK_PROBE_QUIT set: the application exits right after `ready` (or `acted` when there is an
// action) (profiling start-up), or
// after `first-frame` when it says so, or three seconds after `ready` when it says "later" (the
// settled window, for heap profilers).
class PerfProbe : public QObject {
public:
    // The probe, or none when the benchmark did not ask for one.
    static PerfProbe* fromEnvironment(QObject* parent);

    // Watches the window's paints; `ready` is asked after each until it first holds.
    void watch(QObject* window, std::function<bool()> ready = {});
    // Once `ready` has been marked and the window has settled: `action` (tried again every 50 ms
    // while it answers false, for a control that is not there yet), then `acted` at the first
    // paint after which `done` holds.
    void act(std::function<bool()> action, std::function<bool()> done);
    void mark(const char* name, long long value = -1);
    // Marks "phase:NAME" when the benchmark asked for a probe; usable before the probe exists.
    static void phase(const char* name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PerfProbe(std::FILE* file, QObject* parent);
    ~PerfProbe() override;
    void onLagTimer();
    void onReady();
    void tryAction();

    std::FILE* _file;
    QObject* _window = nullptr;
    std::function<bool()> _ready;
    bool _painted = false;
    bool _isReady = false;
    std::function<bool()> _action;
    std::function<bool()> _done;
    bool _acting = false;
    bool _acted = false;
    QSize _resizeTo;
    QTimer _lagTimer;
    QElapsedTimer _clock;
    qint64 _due = 0;
};
