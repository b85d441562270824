/*
 * Checks how the client's socket transport turns a raw byte stream into lines, bounds them, and
 * reports failures and the end of the link. Each test gets a new server, and most call
 * `connectTransport`, which joins the two ends and gathers what arrives in `lines` and
 * `disconnects`. Delivery depends on the event loop, so tests write or close on the server side,
 * spin the loop until the expected state appears, and only then compare. Tests that need other
 * handlers or a small line cap set them after connecting and before writing. The log sink outlives
 * a single test, so those that redirect it put it back.
 */
#include "runtime/ipc_desktop_linux.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"
#include "shared/ipc_common.h"
#include "support/coro_test.h"
#include "support/fake_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestIpcTransport : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Null until a test creates it; the tests of failing paths use a local transport instead.
    std::unique_ptr<IPCTransportLinux> transport;
    QStringList lines;
    int disconnects = 0;

    // Installs both handlers before `start`, because a line that meets no handler is logged and
    // dropped. `done` is checked before `rethrow` to tell a start that hangs from one that ended
    // with an exception.
    void connectTransport() {
        transport = std::make_unique<IPCTransportLinux>(server->path());
        transport->onReceive([this](const QString& line) { lines << line; });
        transport->onDisconnectFromServer([this] { ++disconnects; });
        auto started = runTask(transport->start());
        QVERIFY(started.done);
        started.rethrow();
        QVERIFY(server->waitForClient());
    }

    // Writes each chunk separately, letting the client read in between.
    void feed(const QList<QByteArray>& chunks) {
        // Without the pause two writes could reach the client in one read, and the cases about
        // split input would no longer test a split.
        for (const QByteArray& chunk : chunks) {
            server->write(chunk);
            QTest::qWait(15);
        }
    }

    static QByteArray numberedLines(int count, int from = 0) {
        QByteArray bytes;
        for (int i = from; i < from + count; ++i)
            bytes += "line " + QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
        return bytes;
    }

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        lines.clear();
        disconnects = 0;
    }
    // The client end goes before its server. Resetting an empty pointer does nothing, so tests
    // that never made a transport pass through here too.
    void cleanup() {
        transport.reset();
        server.reset();
    }

    void framing_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one line") << QList<QByteArray>{"a\n"} << QStringList{"a"};
        QTest::newRow("split over reads")
            << QList<QByteArray>{"{\"re", "qId\":1", "}\n"} << QStringList{"{\"reqId\":1}"};
        QTest::newRow("joined in one read") << QList<QByteArray>{"a\nb\nc\n"} << QStringList{"a", "b", "c"};
        QTest::newRow("CRLF") << QList<QByteArray>{"a\r\nb\r\n"} << QStringList{"a", "b"};
        // The LF that opens a read belongs to the CR that closed the one before. Counted
        // separately, these chunks would give "a", "", "b", "".
        QTest::newRow("CRLF split between reads")
            << QList<QByteArray>{"a\r", "\nb\r", "\n"} << QStringList{"a", "b"};
        QTest::newRow("lone CR") << QList<QByteArray>{"a\rb\n"} << QStringList{"a", "b"};
        // The first CR stands alone and ends "a"; the CRLF after it ends an empty line, which is
        // delivered and not skipped.
        QTest::newRow("CR then empty line") << QList<QByteArray>{"a\r\r\nb\n"} << QStringList{"a", "", "b"};
        // Bytes C3 A9 come out as the two characters U+00C3 and U+00A9, not as one decoded letter.
        QTest::newRow("raw UTF-8 is one char per byte")
            << QList<QByteArray>{"\xc3\xa9\n"} << QStringList{"\u00c3\u00a9"};
        QTest::newRow("escapes pass through") << QList<QByteArray>{"\\u00e9\n"} << QStringList{"\\u00e9"};
    }

    void framing() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, expected);
        connectTransport();
        feed(chunks);
        QVERIFY(spinUntil([&] { return lines.size() >= expected.size(); }));
        // The wait above ends as soon as enough lines are there; this one gives a surplus line
        // time to show up before the comparison.
        QTest::qWait(20);
        QCOMPARE(lines, expected);
    }

    // A line past the cap is reported once and dropped up to its end; the lines around it
    // still arrive, and nothing of it is kept.
    void overlongLines_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("reports");
        // Exactly 16 bytes before the LF: the cap is inclusive and the line end does not count
        // towards it.
        QTest::newRow("at the cap") << QList<QByteArray>{"0123456789abcdef\nnext\n"}
                                    << QStringList{"0123456789abcdef", "next"} << 0;
        QTest::newRow("one byte over, one read")
            << QList<QByteArray>{"a\n0123456789abcdefg\nnext\n"} << QStringList{"a", "next"} << 1;
        // The line grows to 10, 20, 30 and then 32 bytes, passing the cap in its second chunk, yet
        // is reported once. Its CRLF is split as well, so the LF must not leave an empty line
        // before "next".
        QTest::newRow("over across reads")
            << QList<QByteArray>{"a\n0123456789", "0123456789", "0123456789", "xy\r", "\nnext\n"}
            << QStringList{"a", "next"} << 1;
        QTest::newRow("two long lines")
            << QList<QByteArray>{QByteArray(40, 'x') + "\n" + QByteArray(40, 'y'), "\rnext\n"}
            << QStringList{"next"} << 2;
        // An unterminated rest is normally delivered when the link ends, but not one that has
        // already passed the cap.
        QTest::newRow("long line never ended")
            << QList<QByteArray>{"a\n", QByteArray(100, 'x')} << QStringList{"a"} << 1;
    }

    void overlongLines() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, expected);
        QFETCH(int, reports);
        QStringList log;
        logger().setSink([&](const QByteArray& l) { log << QString::fromUtf8(l); });
        connectTransport();
        transport->setMaxLineBytes(16);
        feed(chunks);
        // Closing gives every row the same finish to wait for, even the one whose last line never
        // ends, since the end is reported after the lines.
        server->closeClient();
        QVERIFY(spinUntil([&] { return disconnects > 0; }));
        logger().setSink({});
        QCOMPARE(lines, expected);
        // The log also holds other entries, such as the one for the disconnect, so only the
        // matching ones are counted.
        QCOMPARE(log.filter(QStringLiteral("line longer than 16 bytes dropped")).size(), reports);
    }

    // Megabytes without a line end keep no more than the cap in memory.
    void aLineThatNeverEndsStaysBounded() {
        logger().setSink([](const QByteArray&) {});
        connectTransport();
        transport->setMaxLineBytes(1024 * 1024);
        const QByteArray block(256 * 1024, 'x');
        qint64 written = 0;
        qsizetype most = 0;
        // 32 blocks of 256 KiB make 8 MiB, eight times the cap. The buffer is sampled after each
        // block has been written out and the loop has turned, so the peak is seen while the line
        // is still growing.
        for (int i = 0; i < 32; ++i) {
            server->write(block);
            written += block.size();
            QVERIFY(spinUntil([&] { return server->client()->bytesToWrite() == 0; }));
            QTest::qWait(5);
            most = std::max(most, transport->pendingBytes());
        }
        // The first LF ends the oversized line, which yields nothing; "after" shows that framing
        // picks up again right behind it.
        server->write("\nafter\n");
        QVERIFY(spinUntil([&] { return lines.size() == 1; }));
        logger().setSink({});
        QCOMPARE(lines, QStringList{"after"});
        QVERIFY(written > 4 * 1024 * 1024);
        QVERIFY2(most <= 1024 * 1024, QByteArray::number(most).constData());
    }

    // A flood written at once arrives whole and in order, every framing kept.
    void aFloodArrivesWholeAndInOrder() {
        constexpr int kLines = 50000;
        connectTransport();
        server->write(numberedLines(kLines));
        QVERIFY(spinUntil([&] { return lines.size() >= kLines; }, 60000));
        QTest::qWait(20);
        QCOMPARE(lines.size(), kLines);
        for (int i = 0; i < kLines; ++i)
            QCOMPARE(lines[i], QStringLiteral("line %1").arg(i));
    }

    // Lines that take their handler a while, all read at once (one small write): the event
    // loop still turns while they are handed over.
    void slowLinesLeaveTheLoopTurning() {
        constexpr int kLines = 4000;
        connectTransport();
        // Holds the thread for 50 µs per line without turning the loop, so 4000 lines take at
        // least 200 ms against a 5 ms timer. Handed over in one go, they would leave the timer no
        // chance to fire.
        transport->onReceive([this](const QString& line) {
            QElapsedTimer busy;
            busy.start();
            while (busy.nsecsElapsed() < 50000) {
            }
            lines << line;
        });
        int ticksWhileArriving = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&] {
            // Only ticks between the first and the last line count; those before or after say
            // nothing about the handover.
            if (!lines.isEmpty() && lines.size() < kLines)
                ++ticksWhileArriving;
        });
        timer.start();
        server->write(numberedLines(kLines));
        QVERIFY(spinUntil([&] { return lines.size() >= kLines; }, 60000));
        QCOMPARE(lines.last(), QStringLiteral("line %1").arg(kLines - 1));
        QVERIFY2(ticksWhileArriving >= 1, "the loop never turned while lines arrived");
    }

    // The end of a flood is reported after its last line, the unterminated rest included.
    void theEndOfAFloodComesAfterItsLastLine() {
        constexpr int kLines = 50000;
        connectTransport();
        // Starts at -1 so that an end reported before any line, which would store 0, differs from
        // no report at all.
        qsizetype linesAtTheEnd = -1;
        transport->onDisconnectFromServer([&] {
            ++disconnects;
            linesAtTheEnd = lines.size();
        });
        server->write(numberedLines(kLines) + "rest");
        server->closeClient();
        QVERIFY(spinUntil([&] { return disconnects > 0; }, 60000));
        // 50000 terminated lines plus "rest", which only the end of the link completes.
        QCOMPARE(linesAtTheEnd, qsizetype(kLines + 1));
        QCOMPARE(lines.first(), QStringLiteral("line 0"));
        QCOMPARE(lines[kLines - 1], QStringLiteral("line %1").arg(kLines - 1));
        QCOMPARE(lines.last(), QStringLiteral("rest"));
        // Leaves time for a second report of the same end, which would raise the count to 2.
        QTest::qWait(50);
        QCOMPARE(disconnects, 1);
    }

    // A handler that closes the link mid-flood gets no line after it and no end.
    void closingFromAHandlerStopsTheFlood() {
        connectTransport();
        transport->onReceive([this](const QString& line) {
            lines << line;
            if (lines.size() == 1000)
                transport->close();
        });
        server->write(numberedLines(20000));
        QVERIFY(spinUntil([&] { return lines.size() >= 1000; }));
        QTest::qWait(100);
        QCOMPARE(lines.size(), 1000);
        QCOMPARE(lines.last(), QStringLiteral("line 999"));
        // Closing from the client's own side is not a disconnect by the server, so that handler
        // stays silent.
        QCOMPARE(disconnects, 0);
        QCOMPARE(transport->socketCount(), 0);
    }

    // The bytes handed to the request client decode to the same text as the one-character-
    // per-byte line did: raw bytes above 0x7F each stand for one character, escapes are JSON's.
    void bytesDecodeLikeTheLine_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("ASCII") << QByteArray("plain") << QStringLiteral("plain");
        QTest::newRow("raw UTF-8") << QByteArray("\xc3\xa9") << QStringLiteral("\u00c3\u00a9");
        QTest::newRow("raw 4-byte UTF-8")
            << QByteArray("\xf0\x9f\x98\x80") << QStringLiteral("\u00f0\u009f\u0098\u0080");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
        QTest::newRow("top byte") << QByteArray("\xff") << QStringLiteral("\u00ff");
        QTest::newRow("escape") << QByteArray("\\u00e9") << QStringLiteral("\u00e9");
        // Two JSON escapes form one code point, whereas the same character sent as four raw bytes
        // stays four characters in the row above.
        QTest::newRow("surrogate escapes")
            << QByteArray("\\ud83d\\ude00") << QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::newRow("mixed") << QByteArray("a\xe9\\u00e9\xc3\xa9")
                               << QStringLiteral("a\u00e9\u00e9\u00c3\u00a9");
    }

    void bytesDecodeLikeTheLine() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, decoded);
        const QByteArray line = "{\"reqId\":\"1\",\"type\":\"procedure\",\"data\":{\"s\":\"" + raw + "\"}}";
        QList<QByteArray> received;
        connectTransport();
        transport->onReceiveBytes([&](const QByteArray& bytes) { received << bytes; });
        server->write(line + "\n");
        QVERIFY(spinUntil([&] { return !received.isEmpty(); }));
        QCOMPARE(received.size(), 1);
        // The bytes arrive already converted: a raw E9 becomes C3 A9, which makes the line valid
        // UTF-8 for the JSON parser.
        QCOMPARE(received[0], IPCTransportLinux::latin1LineToUtf8(line));
        const IPCResponse viaBytes = IPCResponse::fromBytes(received[0]);
        const IPCResponse viaLine = IPCResponse::fromLine(QString::fromLatin1(line));
        QCOMPARE(qs(viaBytes.data.at("s").get<std::string>()), decoded);
        QVERIFY(viaBytes.data == viaLine.data);
    }

    void unterminatedLastLineArrivesAtTheEnd() {
        connectTransport();
        feed({"first\nlast-without-newline"});
        // Only "first" is out at this point; the rest is held back, since more bytes could still
        // extend it.
        QVERIFY(spinUntil([&] { return lines.size() == 1; }));
        server->closeClient();
        QVERIFY(spinUntil([&] { return disconnects > 0; }));
        QCOMPARE(lines, (QStringList{"first", "last-without-newline"}));
    }

    // Compares exact bytes, so key order counts too. Outgoing text is real UTF-8 (ë is C3 AB),
    // unlike the one character per byte on the way in. Breaks inside values are escaped, which
    // leaves the final LF as the only line end.
    void requestsAreUtf8LinesWithEscapedBreaks() {
        connectTransport();
        IPCRequest r;
        r.procedure = QStringLiteral("do_platform_user_login");
        r.data = Json{{"email", "zoë@example.org"}, {"password", "line1\nline2\"\\"}};
        r.reqId = QStringLiteral("id-1");
        transport->send(r.toString());
        QVERIFY(server->waitForLines(1));
        QCOMPARE(
            server->received(),
            QByteArray(
                "{\"reqId\":\"id-1\",\"type\":\"procedure\",\"procedure\":\"do_platform_user_login\","
                "\"data\":{\"email\":\"zo\xc3\xab@example.org\",\"password\":\"line1\\nline2\\\"\\\\\"}}\n"));
    }

    void serviceClosingCallsTheDisconnectHandler() {
        connectTransport();
        QCOMPARE(transport->socketCount(), 1);
        server->closeClient();
        QVERIFY(spinUntil([&] { return disconnects > 0; }));
        QTest::qWait(50);
        QCOMPARE(disconnects, 1);
        QCOMPARE(transport->socketCount(), 0);
        transport->send(QStringLiteral("{}")); // writes to no socket and completes
    }

    void missingPathFailsAtOnce_data() {
        QTest::addColumn<bool>("directory");
        QTest::newRow("nothing") << false;
        QTest::newRow("a directory") << true;
    }

    // A missing path and a directory must both fail within the time limit and with the same
    // message.
    void missingPathFailsAtOnce() {
        QFETCH(bool, directory);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/tarnwickd.sock");
        if (directory)
            QDir().mkpath(path);
        IPCTransportLinux t(path);
        auto outcome = runTask(t.start(), 1000);
        QVERIFY(outcome.done);
        auto error = errorAs<GeneralError>(outcome);
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Cannot open UNIX socket path ") + path);
    }

    void defaultPathAndTheEnvironment() {
        // The variable may be set in the environment the tests run in, which would hide the
        // default.
        qunsetenv("TARNWICKD_SOCKET");
        QCOMPARE(tarnwickdSocketPath(), QStringLiteral("/var/run/tarnwickd.sock"));
        // Where that path exists, a real service may be listening and the start could succeed, so
        // the failure is checked only without it.
        if (!QFileInfo::exists(QStringLiteral("/var/run/tarnwickd.sock"))) {
            IPCTransportLinux t;
            auto error = errorAs<GeneralError>(runTask(t.start(), 1000));
            QVERIFY(error);
            QCOMPARE(error->message(),
                     QStringLiteral("Cannot open UNIX socket path /var/run/tarnwickd.sock"));
        }
        qputenv("TARNWICKD_SOCKET", "/tmp/x.sock");
        QCOMPARE(IPCTransportLinux().socketPath(), QStringLiteral("/tmp/x.sock"));
        // Keeps the override from reaching the tests that run after this one.
        qunsetenv("TARNWICKD_SOCKET");
    }

    void aFileThatIsNoSocketIsRefusedAtOnce() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/plain");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        IPCTransportLinux t(path);
        auto outcome = runTask(t.start(), 1000);
        QVERIFY(outcome.done); // never a connect timeout
        QVERIFY(errorAs<GeneralError>(outcome));
    }

    void linesBeforeAHandlerAreLoggedAndDropped() {
        QStringList log;
        logger().setSink([&](const QByteArray& l) { log << QString::fromUtf8(l); });
        // Built by hand because `connectTransport` would install the very handlers that have to be
        // absent here.
        transport = std::make_unique<IPCTransportLinux>(server->path());
        runTask(transport->start()).rethrow();
        QVERIFY(server->waitForClient());
        server->write("x\n");
        QVERIFY(spinUntil([&] { return !log.isEmpty(); }));
        server->closeClient();
        // Three entries are expected: the dropped line, the disconnect and the missing disconnect
        // handler. Waiting for the first before closing fixes its place at the front; the other
        // two are searched for in the joined text, whatever their order.
        QVERIFY(spinUntil([&] { return log.size() >= 3; }));
        logger().setSink({});
        QVERIFY(log[0].contains(QStringLiteral("IPCTransportLinux: onReceive is not yet called")));
        QVERIFY(log.join(QString()).contains(QStringLiteral("IPCTransportLinux: Client disconnected")));
        QVERIFY(log.join(QString()).contains(
            QStringLiteral("IPCTransportLinux: onDisconnectFromServer is not yet called")));
    }
};

// Sockets and timers need an event loop but no display, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestIpcTransport)
#include "test_ipc_desktop_linux.moc"
