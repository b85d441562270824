// Desktop notifications through notify-send: never more than one notify-send runs, only the
// latest waiting message survives a burst, and a hung notify-send stops holding the next one
// back after a while.

#include "app/core/app_timings.h"
#include "runtime/notification_desktop.h"
#include "support/app_fixture.h"
#include "support/gated_notify_send.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

class TestNotificationQueue : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<GatedNotifySend> gate;

    QStringList calls() const { return gate->calls(); }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        gate = std::make_unique<GatedNotifySend>();
    }
    void cleanup() {
        // Let every fake notify-send end before the next test.
        QVERIFY(gate->open());
        QTRY_VERIFY(!PushNotification().isBusy());
        gate.reset();
        fx.reset();
    }

    void burstSendsTheFirstAndTheLast() {
        PushNotification().send(QStringLiteral("a"));
        QTRY_COMPARE(calls(), QStringList{QStringLiteral("start a")});
        for (const char* m : {"b", "c", "d"})
            PushNotification().send(QString::fromLatin1(m));
        QVERIFY(PushNotification().isBusy());
        QCOMPARE(PushNotification().pendingMessage(), std::optional<QString>(QStringLiteral("d")));
        QCOMPARE(calls(), QStringList{QStringLiteral("start a")});

        QVERIFY(gate->open());
        QTRY_COMPARE(calls(), (QStringList{"start a", "end a", "start d", "end d"}));
        QTRY_VERIFY(!PushNotification().isBusy());
        QVERIFY(!PushNotification().pendingMessage());
        QVERIFY(GatedNotifySend::neverTwoAtOnce(calls()));
    }

    void staleNotifySendNoLongerHoldsTheNextBack() {
        AppTimings::notificationStale = 300ms;
        PushNotification().send(QStringLiteral("a"));
        QTRY_COMPARE(calls().size(), 1);
        PushNotification().send(QStringLiteral("b"));
        PushNotification().send(QStringLiteral("c"));
        // "a" still runs (the gate is shut), yet "c" goes out once "a" has gone stale.
        QTRY_COMPARE(calls(), (QStringList{"start a", "start c"}));
        QVERIFY(!PushNotification().pendingMessage());
        // A stale one that ends late does not release the one running now.
        PushNotification().send(QStringLiteral("d"));
        QCOMPARE(PushNotification().pendingMessage(), std::optional<QString>(QStringLiteral("d")));
        QVERIFY(gate->open());
        QTRY_VERIFY(calls().contains(QStringLiteral("end d")));
        QCOMPARE(calls().count(QStringLiteral("start d")), 1);
    }

    void missingNotifySendDoesNotBlockTheQueue() {
        qputenv("PATH", QFile::encodeName(QDir::tempPath() + QStringLiteral("/tw-no-such-dir")));
        PushNotification().send(QStringLiteral("a"));
        PushNotification().send(QStringLiteral("b"));
        QTRY_VERIFY(!PushNotification().isBusy());
        QVERIFY(!PushNotification().pendingMessage());
        QVERIFY(calls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNotificationQueue)
#include "test_notification_queue.moc"
