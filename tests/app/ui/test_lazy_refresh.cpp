#include "app/components/tw_view.h"
#include "app/ui/lazy_refresh.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

// A state holder as the views see one: it only notifies.
class Holder : public QObject {
    Q_OBJECT
public:
    void notify(int times = 1) {
        for (int i = 0; i < times; ++i)
            emit changed();
    }
signals:
    void changed();
};

namespace {
// One turn of the event loop: what was queued before it runs, what it queues waits.
void oneTurn() {
    QCoreApplication::sendPostedEvents();
}

// A view that counts its rebuilds in a counter that outlives it.
class CountingView : public TWView {
public:
    CountingView(std::shared_ptr<int> rebuilds, QWidget* parent = nullptr)
        : TWView(parent), _rebuilds(std::move(rebuilds)) {}
    void rebuild() override {
        ++*_rebuilds;
        if (onRebuild)
            onRebuild();
    }
    using TWView::follow;
    using TWView::refreshNow;
    std::function<void()> onRebuild;

private:
    std::shared_ptr<int> _rebuilds;
};

// A view whose own end notifies a holder it follows, as a view that lets go of a resource kept
// in a holder does.
class NotifyingOnEndView : public CountingView {
public:
    NotifyingOnEndView(std::shared_ptr<int> rebuilds, Holder& holder)
        : CountingView(std::move(rebuilds)), _holder(holder) {
        follow(holder);
    }
    ~NotifyingOnEndView() override { _holder.notify(3); }

private:
    Holder& _holder;
};
} // namespace

// Views are lazy: however many notifications arrive in one turn of the event loop, a view
// rebuilds once on the next; and nothing reaches a view that is gone or going.
class TestLazyRefresh : public QObject {
    Q_OBJECT

private slots:
    void aBurstGivesOneRefreshPerTurn_data() {
        QTest::addColumn<int>("holders");
        QTest::addColumn<int>("burst");
        QTest::newRow("one notification") << 1 << 1;
        QTest::newRow("two notifications") << 1 << 2;
        QTest::newRow("a thousand notifications") << 1 << 1000;
        QTest::newRow("two holders, one each") << 2 << 1;
        QTest::newRow("three holders, a hundred each") << 3 << 100;
    }
    void aBurstGivesOneRefreshPerTurn() {
        QFETCH(int, holders);
        QFETCH(int, burst);
        auto rebuilds = std::make_shared<int>(0);
        CountingView view(rebuilds);
        std::vector<std::unique_ptr<Holder>> observed;
        for (int i = 0; i < holders; ++i) {
            observed.push_back(std::make_unique<Holder>());
            view.follow(*observed.back());
        }
        for (int turn = 1; turn <= 3; ++turn) {
            for (auto& holder : observed)
                holder->notify(burst);
            QCOMPARE(*rebuilds, turn - 1); // not before the turn
            oneTurn();
            QCOMPARE(*rebuilds, turn);
            oneTurn();
            QCOMPARE(*rebuilds, turn); // a turn without news rebuilds nothing
        }
    }

    // A notification during the refresh is not lost: it brings one more refresh, on the next
    // turn, not from inside the one running.
    void aNotificationDuringTheRefreshBringsOneMore() {
        auto rebuilds = std::make_shared<int>(0);
        Holder holder;
        CountingView view(rebuilds);
        view.follow(holder);
        int depth = 0;
        int deepest = 0;
        view.onRebuild = [&] {
            ++depth;
            deepest = std::max(deepest, depth);
            if (*rebuilds == 1)
                holder.notify(5);
            --depth;
        };
        holder.notify();
        oneTurn();
        QCOMPARE(*rebuilds, 1);
        oneTurn();
        QCOMPARE(*rebuilds, 2);
        oneTurn();
        QCOMPARE(*rebuilds, 2);
        QCOMPARE(deepest, 1);
    }

    // A press shows its effect at once: the waiting refresh runs now, and not again on the turn.
    void refreshNowRunsTheWaitingRefreshOnce() {
        auto rebuilds = std::make_shared<int>(0);
        Holder holder;
        CountingView view(rebuilds);
        view.follow(holder);
        view.refreshNow();
        QCOMPARE(*rebuilds, 0); // nothing waits: nothing to do
        holder.notify(4);
        view.refreshNow();
        QCOMPARE(*rebuilds, 1);
        view.refreshNow();
        QCOMPARE(*rebuilds, 1);
        oneTurn();
        QCOMPARE(*rebuilds, 1);
        // And the next notification is taken as usual.
        holder.notify();
        oneTurn();
        QCOMPARE(*rebuilds, 2);
    }

    void aRefreshQueuedBeforeTheViewIsDeletedNeverRuns() {
        auto rebuilds = std::make_shared<int>(0);
        Holder holder;
        auto* view = new CountingView(rebuilds);
        view->follow(holder);
        holder.notify();
        delete view;
        oneTurn();
        QCOMPARE(*rebuilds, 0);
        holder.notify(); // and the holder no longer reaches it
        oneTurn();
        QCOMPARE(*rebuilds, 0);
    }

    // A child view goes with its parent; the refresh it had waiting goes with it.
    void aChildViewDeletedWithItsParentIsNotRefreshed() {
        auto rebuilds = std::make_shared<int>(0);
        Holder holder;
        auto parent = std::make_unique<QWidget>();
        auto* child = new CountingView(rebuilds, parent.get());
        child->follow(holder);
        QPointer<CountingView> watch(child);
        holder.notify();
        parent.reset();
        QVERIFY(watch.isNull());
        oneTurn();
        QCOMPARE(*rebuilds, 0);
    }

    // Notifications sent while the view is being destroyed (by its own destructor) queue
    // nothing that reaches it afterwards.
    void notificationsDuringTheViewsEndDoNotReachIt() {
        auto rebuilds = std::make_shared<int>(0);
        Holder holder;
        auto* view = new NotifyingOnEndView(rebuilds, holder);
        delete view;
        oneTurn();
        QCOMPARE(*rebuilds, 0);
    }

    // The refresh is a member of its view and may end first (a view that swaps it out): its
    // queued refresh is then dropped even though the view's object still receives events.
    void aRefreshThatEndsBeforeItsViewRunsNothing() {
        int refreshes = 0;
        Holder holder;
        QObject view;
        auto refresh = std::make_unique<LazyRefresh>(&view, [&] { ++refreshes; });
        refresh->follow(holder);
        holder.notify();
        refresh.reset();
        oneTurn();
        QCOMPARE(refreshes, 0);
        holder.notify(); // disconnected: no call into the ended refresh
        oneTurn();
        QCOMPARE(refreshes, 0);
    }

    void flushRunsOnlyWhatIsWaiting() {
        int refreshes = 0;
        Holder holder;
        QObject view;
        LazyRefresh refresh(&view, [&] { ++refreshes; });
        refresh.follow(holder);
        refresh.flush();
        QCOMPARE(refreshes, 0);
        refresh.markStale();
        refresh.markStale();
        refresh.flush();
        QCOMPARE(refreshes, 1);
        oneTurn();
        QCOMPARE(refreshes, 1);
    }

    // A change of language rebuilds every view below the context at once, each once.
    void aLanguageChangeRebuildsEveryViewBelowAtOnce() {
        auto top = std::make_shared<int>(0), middle = std::make_shared<int>(0),
             bottom = std::make_shared<int>(0), beside = std::make_shared<int>(0);
        QWidget context;
        auto* a = new CountingView(top, &context);
        auto* plain = new QWidget(a);
        new CountingView(middle, plain);
        new CountingView(bottom, a);
        CountingView outside(beside);
        rebuildAllChildren(&context);
        QCOMPARE(*top, 1);
        QCOMPARE(*middle, 1);
        QCOMPARE(*bottom, 1);
        QCOMPARE(*beside, 0);
        oneTurn();
        QCOMPARE(*top, 1);
        rebuildAllChildren(nullptr); // no context: nothing
    }
};

QTEST_MAIN(TestLazyRefresh)
#include "test_lazy_refresh.moc"
