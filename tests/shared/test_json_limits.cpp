#include "shared/common.h"
#include "shared/ipc_common.h"

#include <QTest>

// JSON from outside is read with a nesting limit: deeper text is refused before the reader
// (and everything that later copies or writes the value recursively) sees it.
class TestJsonLimits : public QObject {
    Q_OBJECT

    static std::string nested(int depth, const std::string& open = "[", const std::string& close = "]") {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    }

private slots:
    void depth_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        const int limit = kMaxJsonDepth;
        QTest::newRow("flat") << QByteArray(R"({"a":[1,2,{"b":3}]})") << true;
        QTest::newRow("arrays at the limit") << QByteArray::fromStdString(nested(limit)) << true;
        QTest::newRow("arrays one past the limit") << QByteArray::fromStdString(nested(limit + 1)) << false;
        QTest::newRow("objects one past the limit")
            << QByteArray::fromStdString(nested(limit + 1, "{\"k\":", "}")) << false;
        QTest::newRow("siblings do not add up")
            << QByteArray::fromStdString("[" + nested(limit - 1) + "," + nested(limit - 1) + "]") << true;
        QTest::newRow("brackets inside strings do not nest")
            << QByteArray::fromStdString("[\"" + std::string(size_t(limit) * 2, '[') + "\"]") << true;
        QTest::newRow("escaped quote keeps the string open")
            << QByteArray::fromStdString("[\"\\\"" + std::string(size_t(limit) * 2, '{') + "\"]") << true;
        // A quote after an even run of backslashes ends the string; after an odd run it does not.
        const std::string deep = nested(limit + 1);
        QTest::newRow("two backslashes end the string")
            << QByteArray::fromStdString("[\"a\\\\\"," + deep + "]") << false;
        QTest::newRow("three backslashes keep it open")
            << QByteArray::fromStdString("[\"a\\\\\\\"," + deep + "\"]") << true;
        QTest::newRow("a backslash run at the start of the string")
            << QByteArray::fromStdString("[\"\\\\\"," + deep + "]") << false;
        QTest::newRow("an escaped backslash, then an escaped quote")
            << QByteArray::fromStdString("[\"\\\\\\\"\\\"" + deep + "\"]") << true;
        QTest::newRow("50,000 levels") << QByteArray::fromStdString(nested(50000)) << false;
    }

    void depth() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const std::string_view view(text.constData(), size_t(text.size()));
        QCOMPARE(jsonDepthWithin(view), accepted);
        QCOMPARE(!parseJsonOrDiscarded(view).is_discarded(), accepted);
        bool threwDepth = false;
        try {
            parseJson(view);
        } catch (const JsonTooDeepError&) {
            threwDepth = true;
        }
        QCOMPARE(threwDepth, !accepted);
    }

    void aDeepReplyLineIsUnreadable() {
        const std::string line = R"({"reqId":"1","type":"procedure","data":)" + nested(50000) + "}";
        QVERIFY_THROWS_EXCEPTION(JsonTooDeepError, IPCResponse::fromBytes(QByteArray::fromStdString(line)));
    }
};

QTEST_GUILESS_MAIN(TestJsonLimits)
#include "test_json_limits.moc"
