/*
 * Checks what stands in front of the JSON library's parser: a scan that refuses text nested deeper
 * than kMaxJsonDepth, and a separate decoder for long string values. Each depth row goes through
 * the scan, the discarding reader and the throwing reader, which have to agree. The string rows
 * carry no expected result; the library's own Json::parse supplies the value or the error text to
 * match. The last tests repeat this with the real threshold and through the IPC reply decoder.
 */
#include "shared/common.h"
#include "shared/ipc_common.h"

#include <QTest>

namespace {
// Wraps the number 1 in `depth` levels: nested(2) is [[1]], and with the object pair
// {"k":{"k":1}}. Depth 0 gives just 1. It loops instead of recursing, so 50,000 levels cost no
// stack here.
std::string nested(int depth, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}
} // namespace

// JSON from outside is read with a nesting limit: deeper text is refused before the reader
// (and everything that later copies or writes the value recursively) sees it.
class TestJsonLimits : public QObject {
    Q_OBJECT


private slots:
    void depth_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        const int limit = kMaxJsonDepth;
        QTest::newRow("flat") << QByteArray(R"({"a":[1,2,{"b":3}]})") << true;
        // The limit itself is still allowed; the next row shows that one level more is not.
        QTest::newRow("arrays at the limit") << QByteArray::fromStdString(nested(limit)) << true;
        QTest::newRow("arrays one past the limit") << QByteArray::fromStdString(nested(limit + 1)) << false;
        QTest::newRow("objects one past the limit")
            << QByteArray::fromStdString(nested(limit + 1, "{\"k\":", "}")) << false;
        // The outer array plus limit - 1 levels is exactly the limit. A scan that counted opening
        // brackets without coming back down would see 2 * limit - 1 and refuse it.
        QTest::newRow("siblings do not add up")
            << QByteArray::fromStdString("[" + nested(limit - 1) + "," + nested(limit - 1) + "]") << true;
        QTest::newRow("brackets inside strings do not nest")
            << QByteArray::fromStdString("[\"" + std::string(size_t(limit) * 2, '[') + "\"]") << true;
        // The text begins ["\" and the braces follow. If the escaped quote were taken for the end
        // of the string, they would count as nesting.
        QTest::newRow("escaped quote keeps the string open")
            << QByteArray::fromStdString("[\"\\\"" + std::string(size_t(limit) * 2, '{') + "\"]") << true;
        // A quote after an even run of backslashes ends the string; after an odd run it does not.
        const std::string deep = nested(limit + 1);
        // The text is ["a\\", and then the deep array: the backslashes pair up, the quote closes
        // the string, and the array really nests.
        QTest::newRow("two backslashes end the string")
            << QByteArray::fromStdString("[\"a\\\\\"," + deep + "]") << false;
        // Here the third backslash escapes the quote, so the deep array is only characters inside
        // the string.
        QTest::newRow("three backslashes keep it open")
            << QByteArray::fromStdString("[\"a\\\\\\\"," + deep + "\"]") << true;
        // The run starts right after the opening quote, so counting it backwards has to stop
        // there.
        QTest::newRow("a backslash run at the start of the string")
            << QByteArray::fromStdString("[\"\\\\\"," + deep + "]") << false;
        // The string begins with an escaped backslash and two escaped quotes. None of them closes
        // it, and the brackets stay text.
        QTest::newRow("an escaped backslash, then an escaped quote")
            << QByteArray::fromStdString("[\"\\\\\\\"\\\"" + deep + "\"]") << true;
        QTest::newRow("50,000 levels") << QByteArray::fromStdString(nested(50000)) << false;
    }

    void depth() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const std::string_view view(text.constData(), size_t(text.size()));
        QCOMPARE(jsonDepthWithin(view), accepted);
        // The reader without exceptions reports refusal through a discarded value.
        QCOMPARE(!parseJsonOrDiscarded(view).is_discarded(), accepted);
        bool threwDepth = false;
        try {
            parseJson(view);
        } catch (const JsonTooDeepError&) {
            threwDepth = true;
        }
        QCOMPARE(threwDepth, !accepted);
    }

    // Long string values are decoded apart from the reader (here from 4 bytes up, so that short
    // texts show it); the value, and whether and how a text fails, must be the reader's own.
    void longStringsReadAsTheReaderReadsThem_data() {
        QTest::addColumn<QByteArray>("text");
        // Takes a std::string, so that a text with a NUL byte in it keeps its full length.
        const auto row = [](const char* name, const std::string& text) {
            QTest::newRow(name) << QByteArray::fromStdString(text);
        };
        row("a long value", "{\"reqId\":\"1\",\"data\":{\"content\":\"line one\\nline two\"}}");
        row("every escape", "[\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u00e9\\u20AC end\"]");
        // The two escapes together make one character, U+1F600, which is four bytes in UTF-8.
        row("a surrogate pair", "[\"emoji \\ud83d\\ude00 here\"]");
        // Sequences of two, three and four bytes, then U+D7FF, the last code point before the
        // surrogates.
        row("raw UTF-8 of every length", "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf\"]");
        row("a long key stays with the reader", "{\"a long key\" : \"and a long value\"}");
        row("a long top-level string", "\"just one long string\"");
        row("duplicate keys, the last wins", "{\"k\":\"first value\",\"k\":\"second value\"}");
        row("a NUL escape elsewhere", "[\"\\u0000\", \"a long value\"]");
        row("a NUL escape inside", "[\"before \\u0000 after\"]");
        // The first string decodes to a NUL and then the digit 1, and must come out as exactly
        // that with two long values beside it.
        row("a placeholder lookalike", "[\"\\u00001\", \"a long value\", \"another long one\"]");
        // An escaped backslash followed by the plain characters u0000, so there is no NUL in the
        // result.
        row("an escaped backslash before u0000", "[\"\\\\u0000\", \"a long value\"]");
        row("a long value as an array element and member", "[{\"a\":[\"xxxxxx\",{\"b\":\"yyyyyy\"}]},\"zzzzzz\"]");
        // Each of these fails in the reader; it must fail the same way.
        row("a lone high surrogate", "[\"high \\ud83d alone\"]");
        row("a high surrogate before a plain escape", "[\"high \\ud83d\\n then\"]");
        row("a lone low surrogate", "[\"low \\ude00 alone\"]");
        row("a short \\u escape", "[\"short \\u12\"]");
        row("a \\u escape with a non-hex digit", "[\"bad \\u12g4 digit\"]");
        row("an unknown escape", "[\"unknown \\x41 escape\"]");
        row("a raw tab", "[\"raw \t tab\"]");
        // The length 13 is given because a plain literal would end at the NUL.
        row("a raw NUL", std::string("[\"raw \0 nul\"]", 13));
        row("an overlong two-byte form", "[\"overlong \xc0\x80 form\"]");
        row("an overlong three-byte form", "[\"overlong \xe0\x80\x80 form\"]");
        // ED A0 80 would be U+D800, one above the U+D7FF accepted further up.
        row("an encoded surrogate", "[\"encoded \xed\xa0\x80 surrogate\"]");
        // F4 90 80 80 would be U+110000, the first value beyond the Unicode range.
        row("past U+10FFFF", "[\"beyond \xf4\x90\x80\x80 range\"]");
        row("a stray continuation byte", "[\"stray \x80 byte\"]");
        row("a sequence cut by the end", "[\"cut \xe2\x82\"]");
        // E9 opens a three-byte sequence in UTF-8, but a space follows it.
        row("Latin-1", "[\"caf\xe9 au lait\"]");
        row("an unterminated long string", "[\"never ends");
        // The backslash escapes the quote meant to close the string, so the text ends inside it.
        row("a backslash before the end", "[\"ends in \\\"]");
        row("a trailing comma after a long value", "[\"a long value\",]");
        row("a long value where a key belongs", "{\"a long value\"}");
        row("a string and a colon in an array", "[\"long enough\":1]");
    }

    void longStringsReadAsTheReaderReadsThem() {
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), size_t(text.size()));
        std::string expectedError;
        // Stays null when parsing throws, as `value` does below, so for a failing text the
        // comparison of dumps is null against null and the error texts decide.
        Json expected;
        try {
            expected = Json::parse(view.begin(), view.end());
        } catch (const Json::exception& e) {
            expectedError = e.what();
        }
        std::string error;
        Json value;
        try {
            // 4 is the length from which strings are decoded apart, and true asks for exceptions.
            value = json_detail::parse(view, kMaxJsonDepth, 4, true);
        } catch (const Json::exception& e) {
            error = e.what();
        }
        // The library's error text names the position, so this also catches an error reported at
        // the wrong place.
        QCOMPARE(QByteArray::fromStdString(error), QByteArray::fromStdString(expectedError));
        QCOMPARE(QByteArray::fromStdString(value.dump()), QByteArray::fromStdString(expected.dump()));
        // The same text without exceptions: it must be discarded exactly when the reference threw.
        const Json quiet = json_detail::parse(view, kMaxJsonDepth, 4, false);
        QCOMPARE(quiet.is_discarded(), !expectedError.empty());
        if (expectedError.empty())
            QVERIFY(quiet == expected);
    }

    // The same at the real threshold, on a reply of the size of a long service log.
    void aLargeLogReply() {
        std::string content;
        // Runs until the text is at least three times the threshold. Each line mixes characters
        // that dump() escapes (quotes, tab, backslash, line end) with raw two-byte and four-byte
        // UTF-8.
        for (int i = 0; content.size() < 3 * kLongJsonString; ++i)
            content += "2026-12-16 " + std::to_string(i) + " r\xc3\xa9seau \"ok\"\t\\ \xf0\x9f\x98\x80\n";
        const std::string line =
            Json{{"reqId", "1"}, {"type", "procedure"}, {"data", {{"error_class", nullptr}, {"data", {{"content", content}}}}}}
                .dump();
        const Json value = parseJson(line);
        // Compared with the original text first, so that an error shared by both readers would
        // still show.
        QVERIFY(value.at("data").at("data").at("content").get<std::string>() == content);
        QVERIFY(value == Json::parse(line));
    }

    void aDeepReplyLineIsUnreadable() {
        // The wrapper adds one level to the 50,000. The depth error must come out of fromBytes as
        // it is, even though reqId stands before the deep part.
        const std::string line = R"({"reqId":"1","type":"procedure","data":)" + nested(50000) + "}";
        QVERIFY_THROWS_EXCEPTION(JsonTooDeepError, IPCResponse::fromBytes(QByteArray::fromStdString(line)));
    }
};

QTEST_GUILESS_MAIN(TestJsonLimits)
#include "test_json_limits.moc"
