// The password, the one-time code and the sign-in token are handled by the client and the
// service, and must go nowhere else: not into the client's log lines, standard output or error,
// its preferences file, the arguments of a process it starts (browser, mail link, notify-send),
// nor into the service's own log.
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
#include "support/app_fixture.h"
#include "support/coro_test.h"
#include "support/sim_line_client.h"
#include "support/sim_process.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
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
