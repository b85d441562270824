// The password, the one-time code and the sign-in token are handled by the client and the
// service, and must go nowhere else: not into the client's log lines, standard output or error,
// its preferences file, the arguments of a process it starts (browser, mail link, notify-send),
// nor into the service's own log.
#include "app/components/accessibility.h"
#include "app/components/tw_button.h"
#include "app/components/tw_input.h"
#include "app/ipc_client/ipc_client.h"
#include "app/screens/auth/auth_card.h"
#include "app/screens/auth/auth_screen.h"
#include "app/screens/main_page/main_page.h"
#include "app/screens/main_page/tw_topbar.h"
#include "app/screens/screens.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "shared/totp.h"
#include "support/accessibility_on.h"
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {
const QByteArray kSecret = "RIX7DCIXGJFDQNDSZO4Q46472KER3YOG";

// Sits between the client and the service and keeps every byte the service sends, so that the
// test learns the token it handed out.
class Tap : public QObject {
public:
    explicit Tap(const QString& target) : _target(target) {
        _path = _dir.filePath(QStringLiteral("tap.sock"));
        _server.listen(_path);
        connect(&_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* in = _server.nextPendingConnection()) {
                auto* out = new QLocalSocket(in);
                out->connectToServer(_target);
                connect(in, &QLocalSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                connect(out, &QLocalSocket::readyRead, in, [this, in, out] {
                    const QByteArray bytes = out->readAll();
                    fromService += bytes;
                    in->write(bytes);
                });
                connect(in, &QLocalSocket::disconnected, in, &QObject::deleteLater);
                connect(out, &QLocalSocket::disconnected, in, [in] { in->disconnectFromServer(); });
            }
        });
    }
    QString path() const { return _path; }
    QByteArray fromService;

private:
    QTemporaryDir _dir;
    QString _path;
    QString _target;
    QLocalServer _server;
};

// Standard output and error of this process go to files while it lives.
class CapturedOutput {
public:
    CapturedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        _savedOut = ::dup(1);
        _savedErr = ::dup(2);
        const QByteArray out = QFile::encodeName(_dir.filePath(QStringLiteral("out")));
        const QByteArray err = QFile::encodeName(_dir.filePath(QStringLiteral("err")));
        std::freopen(out.constData(), "w", stdout);
        std::freopen(err.constData(), "w", stderr);
    }
    // Left without restore(), a check failed while captured: show what it printed.
    ~CapturedOutput() {
        if (_savedOut >= 0) {
            const QByteArray all = restore();
            std::fwrite(all.constData(), 1, size_t(all.size()), stderr);
        }
    }
    QByteArray restore() {
        if (_savedOut >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(_savedOut, 1);
            ::dup2(_savedErr, 2);
            ::close(_savedOut);
            ::close(_savedErr);
            _savedOut = _savedErr = -1;
        }
        QByteArray all;
        for (const char* name : {"out", "err"}) {
            QFile f(_dir.filePath(QString::fromLatin1(name)));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

private:
    QTemporaryDir _dir;
    int _savedOut = -1;
    int _savedErr = -1;
};

QByteArray readTree(const QString& root) {
    QByteArray all;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += it.filePath().toUtf8() + ":\n" + f.readAll() + "\n";
    }
    return all;
}

// What leaves for the accessibility bridge: recorded by an update handler that the kit's own
// handler passes every event on to.
struct LeftForBridge {
    QPointer<QObject> object;
    QAccessible::Event type;
    QStringList texts; // the texts the event carries
};
QList<LeftForBridge> leftForBridge;
void recordForBridge(QAccessibleEvent* event) {
    LeftForBridge r{event->object(), event->type(), {}};
    switch (event->type()) {
    case QAccessible::TextInserted:
        r.texts << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        r.texts << static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated:
        r.texts << static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved()
                << static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
        break;
    case QAccessible::ValueChanged:
        r.texts << static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        break;
    default:
        break;
    }
    leftForBridge << r;
}

// Everything a screen reader can read of a field: its texts, its text by range and by
// character, word and line.
QStringList accessibleTexts(QWidget* field) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    QStringList out;
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description,
                                QAccessible::Help, QAccessible::Accelerator})
        out << iface->text(t);
    if (QAccessibleTextInterface* text = iface->textInterface()) {
        const int n = text->characterCount();
        out << text->text(0, n) << text->text(0, -1);
        for (int i = 0; i <= n; ++i)
            for (auto b : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
                int start = 0;
                int end = 0;
                out << text->textAtOffset(i, b, &start, &end) << text->textBeforeOffset(i, b, &start, &end)
                    << text->textAfterOffset(i, b, &start, &end);
            }
    }
    return out;
}

// A secret of six digits could appear by chance inside a longer number or a hexadecimal id.
bool contains(const QByteArray& haystack, const QString& secret) {
    const QRegularExpression re(QStringLiteral("(?<![0-9A-Za-z])") + QRegularExpression::escape(secret) +
                                QStringLiteral("(?![0-9A-Za-z])"));
    return re.match(QString::fromLatin1(haystack)).hasMatch();
}
} // namespace

class TestSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The recorder goes in first, the kit's handler in front of it: what the recorder sees
        // is what the bridge would get. Offscreen has no bridge: the test switches accessibility on.
        QAccessible::installUpdateHandler(recordForBridge);
        tw::a11y::install();
        const QAccessible::UpdateHandler front = QAccessible::installUpdateHandler(nullptr);
        QAccessible::installUpdateHandler(front);
        QVERIFY(front && front != recordForBridge);
        QVERIFY(switchAccessibilityOn());
    }

    // The password never reaches assistive technology, whatever is done to the field, by the
    // keyboard, the program or a tool writing through the field's accessible text: its events and
    // its texts carry masks, and it is a password field to it.
    void thePasswordShowsNoCharacterToAssistiveTechnology_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("left"); // the field's text afterwards, when it is not the typed text
        for (const char* action :
             {"typing", "backspace", "cut", "paste", "retyping a selection", "emptied by the program"})
            QTest::newRow(action) << QString::fromLatin1(action) << QString();
        // A tool that fills fields: set the whole text, insert, delete, replace a part.
        const std::pair<const char*, const char*> byTool[] = {{"set by a tool", "x7ZqJ9Yx"},
                                                              {"inserted by a tool", "7Z9YqJ9Y"},
                                                              {"deleted by a tool", "7Y"},
                                                              {"replaced by a tool", "7q9Y9Y"}};
        for (const auto& [action, left] : byTool)
            QTest::newRow(action) << QString::fromLatin1(action) << QString::fromLatin1(left);
    }
    void thePasswordShowsNoCharacterToAssistiveTechnology() {
        QFETCH(QString, action);
        QFETCH(QString, left);
        AppFixture fx;
        AuthCard card;
        card.show();
        card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&card));
        TWInput* input = card.passwordField();
        QLineEdit* edit = input->lineEdit();
        edit->setFocus();
        const QString secret = QStringLiteral("7ZqJ9Y");
        leftForBridge.clear();

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
        QAccessibleEditableTextInterface* tool = iface->editableTextInterface();
        QVERIFY(tool);
        QTest::keyClicks(edit, secret);
        if (action == QStringLiteral("set by a tool")) {
            // What the bridge makes of SetTextContents.
            tool->replaceText(0, iface->textInterface()->characterCount(),
                              QStringLiteral("x") + secret + "x");
        } else if (action == QStringLiteral("inserted by a tool")) {
            tool->insertText(2, QStringLiteral("9Y"));
        } else if (action == QStringLiteral("deleted by a tool")) {
            tool->deleteText(1, 5);
        } else if (action == QStringLiteral("replaced by a tool")) {
            tool->replaceText(1, 4, QStringLiteral("q9Y"));
        } else if (action == QStringLiteral("backspace")) {
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClick(edit, Qt::Key_Left);
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (action == QStringLiteral("cut")) {
            edit->setSelection(1, 3);
            edit->cut();
        } else if (action == QStringLiteral("paste")) {
            edit->clear();
            QGuiApplication::clipboard()->setText(secret);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(edit->text(), secret);
        } else if (action == QStringLiteral("retyping a selection")) {
            edit->setSelection(2, 3);
            QTest::keyClicks(edit, QStringLiteral("9Y"));
        } else if (action == QStringLiteral("emptied by the program")) {
            input->setText(QString());
            input->setText(secret);
            input->setText(QString());
        }

        if (!left.isEmpty())
            QCOMPARE(edit->text(), left);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().passwordEdit);
        QCOMPARE(iface->textInterface()->characterCount(), int(edit->text().size()));
        int textEvents = 0;
        QStringList heard = accessibleTexts(edit);
        for (const LeftForBridge& r : std::as_const(leftForBridge)) {
            if (r.object != edit)
                continue;
            heard << r.texts;
            if (r.type == QAccessible::TextInserted || r.type == QAccessible::TextRemoved ||
                r.type == QAccessible::TextUpdated) {
                ++textEvents;
                for (const QString& t : r.texts)
                    QVERIFY2(t.count(tw::a11y::kSecretMask) == t.size(), qPrintable(t));
            }
        }
        QVERIFY(textEvents > 0); // the events were there to check
        for (const QString& text : std::as_const(heard))
            for (QChar c : secret)
                QVERIFY2(!text.contains(c), qPrintable(QStringLiteral("'%1' holds '%2'").arg(text, c)));
        // A plain field is told as it is: the masking is for secrets only.
        leftForBridge.clear();
        QTest::keyClicks(card.emailField()->lineEdit(), QStringLiteral("7Z"));
        const bool plainTold =
            std::any_of(leftForBridge.begin(), leftForBridge.end(), [&](const LeftForBridge& r) {
                return r.object == card.emailField()->lineEdit() &&
                       r.texts.join(QString()).contains(QLatin1Char('Z'));
            });
        QVERIFY(plainTold);
    }

    // A read-only or disabled password field takes nothing from a tool either.
    void aLockedPasswordFieldTakesNothingFromATool() {
        AppFixture fx;
        TWInput input(TWInputType::password, QStringLiteral("Password"));
        input.show();
        input.setText(QStringLiteral("abc"));
        QAccessibleEditableTextInterface* tool =
            QAccessible::queryAccessibleInterface(input.lineEdit())->editableTextInterface();
        QVERIFY(tool);
        input.lineEdit()->setReadOnly(true);
        tool->insertText(0, QStringLiteral("x"));
        tool->deleteText(0, 3);
        input.lineEdit()->setReadOnly(false);
        input.setDisabledState(true);
        tool->replaceText(0, 3, QStringLiteral("y"));
        QCOMPARE(input.text(), QStringLiteral("abc"));
        // Offsets out of range are held to the text.
        input.setDisabledState(false);
        tool->insertText(99, QStringLiteral("d"));
        tool->deleteText(-5, 1);
        QCOMPARE(input.text(), QStringLiteral("bcd"));
    }

    // The one-time code shows as typed, so assistive technology reads it as typed: a plain text
    // field, whose text and events carry the digits, and whose keys a screen reader echoes.
    void theCodeFieldReadsAsText() {
        AppFixture fx;
        AuthCard card;
        card.show();
        card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&card));
        // The code form shows only once the sign-in asked for a code; its field, hidden till then,
        // takes the keys all the same.
        QLineEdit* edit = card.codeField()->lineEdit();
        edit->setFocus();
        leftForBridge.clear();
        QTest::keyClicks(edit, QStringLiteral("492"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QStringLiteral("817"));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(!iface->state().passwordEdit);
        QVERIFY(iface->state().editable);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Enter 6-digit code"));
        QCOMPARE(iface->text(QAccessible::Description),
                 QStringLiteral("Please enter the code generated by your Authenticator app"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("49817"));
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("49817"));
        QVERIFY(iface->editableTextInterface());
        QStringList inserted;
        QStringList removed;
        for (const LeftForBridge& r : std::as_const(leftForBridge)) {
            if (r.object != edit)
                continue;
            if (r.type == QAccessible::TextInserted)
                inserted << r.texts;
            else if (r.type == QAccessible::TextRemoved)
                removed << r.texts;
        }
        QCOMPARE(inserted, (QStringList{"4", "9", "2", "8", "1", "7"}));
        QCOMPARE(removed, QStringList{"2"});
    }

    void secretsStayWhereTheyBelong() {
        // Declared first, ended last: the client's link must be gone before its service is.
        SimProcess sim;
        std::unique_ptr<Tap> tapOwner;
        AppFixture fx;
        installScreens();
        // The offscreen platform opens no URL itself; what the opener is handed is what the
        // browser or the mail program would get as its argument.
        QStringList openedUrls;
        RootView::urlOpener = [&openedUrls](const QUrl& url) {
            openedUrls << url.toString(QUrl::FullyEncoded);
        };

        QVERIFY(sim.start());
        tapOwner = std::make_unique<Tap>(sim.socketPath());
        Tap& tap = *tapOwner;
        qputenv("TARNWICKD_SOCKET", tap.path().toUtf8());

        const QString password = QStringLiteral("orva-demo");
        QString code;
        auto output = std::make_unique<CapturedOutput>();
        {
            RootView root;
            root.show();
            auto card = [&root]() -> AuthCard* {
                auto* screen = qobject_cast<AuthScreen*>(root.currentScreen());
                return screen ? screen->card() : nullptr;
            };
            auto type = [](TWInput* field, const QString& text) {
                field->lineEdit()->setFocus();
                field->lineEdit()->selectAll();
                QTest::keyClicks(field->lineEdit(), text);
            };
            auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); };
            auto mainPage = [&root] { return qobject_cast<MainPage*>(root.currentScreen()); };
            auto modalButtons = [&root] {
                return root.topModal() ? root.topModal()->findChildren<QWidget*>() : QList<QWidget*>();
            };
            auto menuRow = [&](const QString& text) -> QWidget* {
                for (QWidget* w : modalButtons())
                    if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == text)
                        return label->parentWidget();
                return nullptr;
            };

            QVERIFY(spinUntil([&] { return card() != nullptr; }));
            type(card()->emailField(), QStringLiteral("mfa@tarnwick.example"));
            type(card()->passwordField(), password);
            click(card()->loginButton());
            QVERIFY(spinUntil([&] { return card()->showsCodeForm(); }));
            code = totpCode(kSecret, QDateTime::currentSecsSinceEpoch());
            type(card()->codeField(), code);
            click(card()->okButton());
            QVERIFY(spinUntil([&] { return mainPage() != nullptr; }));

            // Processes the client starts: the browser, the mail link, a notification.
            click(mainPage()->topbar()->accountButton());
            QVERIFY(spinUntil([&] { return menuRow(QStringLiteral("My account")) != nullptr; }));
            click(menuRow(QStringLiteral("My account")));
            click(mainPage()->topbar()->accountButton());
            QVERIFY(spinUntil([&] { return menuRow(QStringLiteral("Report a bug")) != nullptr; }));
            click(menuRow(QStringLiteral("Report a bug")));
            QVERIFY(spinUntil([&] { return !root.topModal()->findChildren<TWButton*>().isEmpty(); }));
            for (TWButton* button : root.topModal()->findChildren<TWButton*>())
                if (button->text().contains(QLatin1Char('@')))
                    click(button);
            QVERIFY(spinUntil([&] { return openedUrls.size() >= 2; }));
            // A route started through the client's own link: its status events become notifications.
            auto route = runTask(IPCClient::instance().getRandomRoute(std::nullopt));
            QVERIFY(route.value.has_value());
            const TarnwickRoute& r = *route.value;
            auto started = runTask(IPCClient::instance().startPrivacyRoute(
                {r.pu1.address, r.pu2.address, r.ps1.address, r.ps2.address, r.pr.address}));
            QVERIFY(started.value.has_value());
            QVERIFY(spinUntil([&] { return !fx.notifications().isEmpty(); }));

            // Sign out writes the preferences as well.
            click(mainPage()->topbar()->accountButton());
            QVERIFY(spinUntil([&] { return menuRow(QStringLiteral("Sign out")) != nullptr; }));
            click(menuRow(QStringLiteral("Sign out")));
            QVERIFY(spinUntil([&] { return card() != nullptr; }));
        }
        const QByteArray printed = output->restore();
        output.reset();

        // The secrets were real: the service saw both and handed out a token.
        const QRegularExpression tokenRe(QStringLiteral("\"value\":\"([0-9a-f]{64})\""));
        const auto tokenMatch = tokenRe.match(QString::fromLatin1(tap.fromService));
        QVERIFY(tokenMatch.hasMatch());
        const QString token = tokenMatch.captured(1);
        QVERIFY(!code.isEmpty());

        SimLineClient line;
        QVERIFY(line.connectTo(sim.socketPath()));
        const Json log = line.call(QStringLiteral("get_log"));
        QVERIFY(!log.is_null());
        const QByteArray serviceLog = QByteArray::fromStdString(log.dump());
        QByteArray notified;
        for (const QStringList& args : fx.notifications())
            notified += args.join(QLatin1Char('\n')).toUtf8() + "\n";
        RootView::urlOpener = nullptr;
        const QByteArray opened = openedUrls.join(QLatin1Char('\n')).toUtf8();
        QVERIFY(opened.contains("mailto:"));
        QVERIFY(opened.contains("/dashboard/profile/"));

        const QList<std::pair<const char*, QByteArray>> places = {
            {"client output", printed},
            {"preferences and other files of the client", readTree(qEnvironmentVariable("HOME"))},
            {"browser and mail arguments", opened},
            {"notify-send arguments", notified},
            {"service output", sim.output() + sim.errorOutput()},
            {"service log", serviceLog},
        };
        // What is searched is really there: the client's log lines and the service's own.
        QVERIFY(printed.contains("currentVersion = "));
        QVERIFY(sim.output().contains("signed in: mfa@tarnwick.example"));
        for (const auto& [place, text] : places)
            for (const QString& secret : {password, code, token})
                QVERIFY2(!contains(text, secret),
                         qPrintable(QStringLiteral("%1 holds a secret").arg(QLatin1String(place))));

        qunsetenv("TARNWICKD_SOCKET");
    }
};

QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
