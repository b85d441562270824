/*
 * Fixes how exceptions built from JSON choose their error name and their text. Account, SDK and
 * service errors are each fed small objects, and the tables spell out which key wins and what
 * stands in for a missing one. The text is looked up in the locale in force when the exception is
 * constructed, so init() returns to English before each function and data row, and a test may
 * switch the locale without restoring it.
 */
#include "i18n/translations.h"
#include "shared/exceptions.h"

#include <QTest>

class TestErrors : public QObject {
    Q_OBJECT
private slots:
    void init() { LocaleSettings::setLocaleRaw(QStringLiteral("en")); }

    // Each row gives the JSON, the error name it must resolve to and the text shown. The name
    // comes from platform_code, else from code; the text from the object's message, else the
    // catalogue, else the name itself.
    void accountErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("catalogue message") << "{\"platform_code\": \"ERR_USER_EMAIL_PASSWORD_INCORRECT\"}"
                                           << "ERR_USER_EMAIL_PASSWORD_INCORRECT"
                                           << "Incorrect email or password.";
        // ERR_NETWORK has a catalogue text and ERR_MFA_INVALID has none, so the bare name as
        // message shows that nothing was taken from the losing key.
        QTest::newRow("platform_code wins")
            << "{\"platform_code\": \"ERR_MFA_INVALID\", \"code\": \"ERR_NETWORK\"}"
            << "ERR_MFA_INVALID"
            << "ERR_MFA_INVALID";
        // A null counts as absent and the lookup moves on to code. Any other value that is not a
        // string throws, as accountErrorRejectsMistypedKeys shows.
        QTest::newRow("null platform_code") << "{\"platform_code\": null, \"code\": \"ERR_NETWORK\"}"
                                            << "ERR_NETWORK"
                                            << "Network error, please check your internet connection.";
        QTest::newRow("platform message kept") << "{\"code\": \"ERR_VALIDATION\", \"message\": \"Bad email\"}"
                                               << "ERR_VALIDATION"
                                               << "Bad email";
        QTest::newRow("own name") << "{\"code\": \"ERR_VALIDATION\"}"
                                  << "ERR_VALIDATION"
                                  << "ERR_VALIDATION";
        // Names are matched exactly. One that is not known becomes ERR_UNKNOWN along with its
        // text, the same result as for an object with no keys.
        QTest::newRow("case matters") << "{\"code\": \"err_network\"}"
                                      << "ERR_UNKNOWN"
                                      << "Unknown error, please try again.";
        QTest::newRow("empty") << "{}"
                               << "ERR_UNKNOWN"
                               << "Unknown error, please try again.";
        QTest::newRow("session") << "{\"code\": \"ERR_AUTH_REQUIRED\"}"
                                 << "ERR_AUTH_REQUIRED"
                                 << "Session expired, please login again.";
        QTest::newRow("verify") << "{\"code\": \"ERR_USER_NOT_VERIFIED\"}"
                                << "ERR_USER_NOT_VERIFIED"
                                << "Account have not yet verified, please check your inbox.";
        QTest::newRow("nodes") << "{\"code\": \"ERR_NOT_ENOUGH_NODES\"}"
                               << "ERR_NOT_ENOUGH_NODES"
                               << "There are not enough nodes to make a route.";
    }

    void accountErrors() {
        QFETCH(QString, json);
        TarnwickAPIException e(Json::parse(json.toStdString()));
        // QTEST compares with the current row's column of that name, so the expected values need
        // no QFETCH.
        QTEST(apiErrorName(e.error), "error");
        QTEST(e.message(), "message");
    }

    // A key of the wrong type is neither converted nor skipped: the constructor throws, so no
    // half-filled exception comes out.
    void accountErrorRejectsMistypedKeys() {
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickAPIException(Json::parse(R"({"platform_code": 3})")));
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickAPIException(Json::parse(R"({"message": false})")));
    }

    // English has no row, because the test demands a text that differs from the English one.
    void messagesInEveryLocale_data() {
        QTest::addColumn<QString>("tag");
        QTest::newRow("de") << "de";
        QTest::newRow("es") << "es";
        QTest::newRow("fr") << "fr";
        QTest::newRow("it") << "it";
    }

    void messagesInEveryLocale() {
        QFETCH(QString, tag);
        // Must be built before the locale changes, while the English set by init() still holds.
        const QString english =
            TarnwickAPIException(Json{{"platform_code", "ERR_USER_EMAIL_PASSWORD_INCORRECT"}}).msg;
        LocaleSettings::setLocaleRaw(tag);
        const TarnwickAPIException e(Json{{"platform_code", "ERR_USER_EMAIL_PASSWORD_INCORRECT"}});
        QCOMPARE(e.message(), LocaleSettings::currentTranslations().raw(
                                  QStringLiteral("error.incorrect_email_or_password")));
        // Guards the comparison above, which would also pass if a locale merely repeated the
        // English text.
        QVERIFY(e.message() != english);
    }

    void aMessageKeepsTheLanguageItWasBuiltIn() {
        LocaleSettings::setLocaleRaw(QStringLiteral("de"));
        const TarnwickAPIException e(Json{{"code", "ERR_USER_EMAIL_PASSWORD_INCORRECT"}});
        // The switch comes after construction, so a lookup made only when message() is called
        // would return English here and fail.
        LocaleSettings::setLocaleRaw(QStringLiteral("en"));
        QCOMPARE(e.message(), QStringLiteral("Falsche E-Mail oder Passwort."));
    }

    void networkErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("tcp") << "{\"code\": 1031}"
                             << "tcp_error";
        // 1032 stands for no known error and reads as no_error, like a missing code. Unlike the
        // account errors, nothing throws.
        QTest::newRow("unknown code") << "{\"code\": 1032}"
                                      << "no_error";
        QTest::newRow("no code") << "{}"
                                 << "no_error";
        // The digits are right but the type is not: a string is never converted to a number, so
        // this is not tcp_error.
        QTest::newRow("string code") << "{\"code\": \"1031\"}"
                                     << "no_error";
        // A message in the object goes before the name of the code; the next row drops it and gets
        // the name for the same 3030.
        QTest::newRow("message") << "{\"code\": 3030, \"message\": \"Platform says no\"}"
                                 << "Platform says no";
        QTest::newRow("last") << "{\"code\": 3030}"
                              << "platform_responded_error";
    }

    void networkErrors() {
        QFETCH(QString, json);
        QTEST(TarnwickSDKException(Json::parse(json.toStdString())).message(), "message");
    }

    void serviceErrors() {
        // Missing keys get fixed texts, so a log line about a service error is never blank.
        const TarnwickServiceError empty(Json::object());
        QCOMPARE(empty.error, QStringLiteral("Unknown error"));
        QCOMPARE(empty.stack, QStringLiteral("Unknown stack trace"));
        // error_class is present as well but does not appear in message(), which is the error text
        // alone.
        const TarnwickServiceError full(
            Json{{"error_class", "service"}, {"error", "boom"}, {"stack", "at x"}});
        QCOMPARE(full.message(), QStringLiteral("boom"));
        QCOMPARE(full.stack, QStringLiteral("at x"));
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickServiceError(Json{{"error", 1}}));
    }

    void textFormsForLogLines() {
        // ERR_NETWORK has a catalogue text, yet the object's own message "m" is the one printed.
        const TarnwickAPIException e(Json{{"code", "ERR_NETWORK"}, {"message", "m"}});
        QCOMPARE(e.toString(), QStringLiteral("{error: TarnwickAPIError.ERR_NETWORK, message: m}"));
        // what() has to carry the same text in UTF-8, for handlers that only know std::exception.
        QCOMPARE(QString::fromUtf8(e.what()), e.toString());
        QCOMPARE(GeneralError(QStringLiteral("Invalid state")).message(), QStringLiteral("Invalid state"));
    }

    // The way back from networkErrors: from enumerator to number. 3030 occurs in both, which ties
    // the two directions together.
    void sdkCodes() {
        QCOMPARE(sdkErrorCode(TarnwickSDKError::os_permission_error), 1021);
        QCOMPARE(sdkErrorCode(TarnwickSDKError::platform_responded_error), 3030);
    }
};

QTEST_GUILESS_MAIN(TestErrors)
#include "test_errors.moc"
