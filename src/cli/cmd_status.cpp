#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "cli/commands.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "shared/exceptions.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>

QString sdkStateName(SDKState state) {
    switch (state) {
    case SDKState::disconnected:
        return QStringLiteral("disconnected");
    case SDKState::connecting:
        return QStringLiteral("connecting");
    case SDKState::connected:
        return QStringLiteral("connected");
    case SDKState::disconnecting:
        return QStringLiteral("disconnecting");
    case SDKState::reconnecting:
        return QStringLiteral("reconnecting");
    }
    return QStringLiteral("disconnected");
}

void watchStart(std::optional<RouteWatch>& watch, const QString& failure) {
    auto seenStart = std::make_shared<bool>(false);
    watch.emplace([](SDKState state) { return state == SDKState::connected; },
                  [seenStart, failure](SDKState state) {
                      if (state != SDKState::disconnected) {
                          *seenStart = true;
                          return QString();
                      }
                      return *seenStart ? failure.arg(statusLine(state)) : QString();
                  });
}

RouteWatch::RouteWatch(std::function<bool(SDKState)> done, std::function<QString(SDKState)> failed)
    : _done(std::move(done)), _failed(std::move(failed)) {
    GlobalProvider& global = GlobalProvider::instance();
    // Every change is judged as it comes: a burst of events read at once loses none.
    _connection = QObject::connect(&global, &GlobalProvider::changed, &global, [this] { evaluate(); });
    evaluate();
}

RouteWatch::~RouteWatch() {
    QObject::disconnect(_connection);
}

void RouteWatch::evaluate() {
    if (_reached || !_failure.isEmpty())
        return;
    const SDKState state = GlobalProvider::instance().sdkState();
    if (_spinner)
        _spinner->setSpinnerText(sdkStateText(state));
    if (_done(state))
        _reached = true;
    else
        _failure = _failed(state);
}

QCoro::Task<void> RouteWatch::wait(Cli& cli) {
    GlobalProvider& global = GlobalProvider::instance();
    cli.setWaiting([&global] { return statusLine(global.sdkState()); });
    _spinner = &cli.term;
    cli.term.startSpinner(sdkStateText(global.sdkState()));
    while (!_reached && _failure.isEmpty())
        co_await qCoro(&global, &GlobalProvider::changed);
    _spinner = nullptr;
    cli.term.stopSpinner();
    cli.setWaiting({});
    if (!_failure.isEmpty())
        throw CliExit{kExitFailed, _failure};
}

void setupStatus(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object instead of text.")});
    parser.addOption({QStringLiteral("watch"),
                      QStringLiteral("Stay connected and print one line per change of the route's state "
                                     "until interrupted.")});
}

namespace {
Json stateJson(SDKState state, UserRouteStatus status) {
    return Json{{"state", ss(sdkStateName(state))},
                {"status", ss(sdkStateText(state))},
                {"routeStatus", ss(userRouteStatusName(status))}};
}

QString styledState(const Cli& cli, SDKState state) {
    const QString text = statusLine(state);
    return state == SDKState::connected ? cli.term.style(text, Terminal::Style::accent)
                                        : cli.term.style(text, Terminal::Style::bold);
}

QCoro::Task<int> watch(Cli& cli) {
    cli.stopDeadline();
    cli.onInterrupt = [&cli] { cli.finish(kExitOk); };
    auto print = [&cli](UserRouteStatus status) {
        const SDKState state = sdkStateFromRouteStatus(status);
        const QDateTime now = QDateTime::currentDateTime();
        if (cli.json) {
            Json line{{"time", ss(now.toUTC().toString(Qt::ISODate))}};
            line.update(stateJson(state, status));
            cli.term.jsonLine(line);
        } else {
            cli.term.out(cli.term.style(now.toString(QStringLiteral("HH:mm:ss")), Terminal::Style::dim) +
                         QLatin1Char(' ') + styledState(cli, state));
        }
    };
    IPCClient& ipc = IPCClient::instance();
    // Subscribed before the first answer, so that no change falls between the two.
    ipc.subscribeRouteStatus([print](const UserRouteEventArgs& args) { print(args.status); });
    print(co_await ipc.getUserRouteStatus());
    co_return kKeepRunning;
}
} // namespace

QCoro::Task<int> runStatus(Cli& cli) {
    co_await cli.connectService(true);
    if (cli.args.isSet(QStringLiteral("watch")))
        co_return co_await watch(cli);

    IPCClient& ipc = IPCClient::instance();
    const PGetAllRoutesResponse routes = co_await ipc.request<PGetAllRoutesResponse>(PGetAllRoutesRequest());
    const UserRouteStatus routeStatus = routes.status();
    const SDKState state = sdkStateFromRouteStatus(routeStatus);
    const std::optional<qint64> routeId =
        routes.list.isEmpty() ? std::nullopt : std::optional<qint64>(routes.list.front().id);
    std::optional<TarnwickUser> user;
    try {
        user = co_await ipc.getCurrentUser();
    } catch (const TarnwickAPIException&) {
        // Nobody is signed in (the window shows its sign-in screen for the same answer).
    }
    const AuthProvider& auth = AuthProvider::instance();
    const QString current = auth.currentVersion() ? auth.currentVersion()->version : QString();
    const QString latest = auth.latestVersion() ? auth.latestVersion()->version : QString();
    const bool mustUpgrade = auth.status() == AuthStatus::mustUpgrade;
    const QString build = QString::fromLatin1(Config::CI_COMMIT_SHA);

    if (cli.json) {
        Json out{{"signedIn", user.has_value()},
                 {"name", user ? Json(ss(user->name)) : Json()},
                 {"email", user ? Json(ss(user->email)) : Json()},
                 {"plan", user ? Json(ss(user->getPlanDisplayName())) : Json()}};
        out.update(stateJson(state, routeStatus));
        out["routeId"] = routeId ? Json(*routeId) : Json();
        out["serviceBuild"] = ss(build);
        out["clientVersion"] = ss(current);
        out["latestVersion"] = ss(latest);
        out["mustUpgrade"] = mustUpgrade;
        cli.term.jsonLine(out);
        co_return kExitOk;
    }

    QString stateLine = styledState(cli, state);
    if (routeId && state != SDKState::disconnected)
        stateLine += QStringLiteral(" (route %1)").arg(*routeId);
    cli.term.out(stateLine);
    if (user) {
        cli.term.out(QStringLiteral("Signed in as ") + Terminal::plain(user->name) + QStringLiteral(" <") +
                     Terminal::plain(user->email) + QLatin1Char('>'));
        cli.term.out(msg::app::plan_plan(Terminal::plain(user->getPlanDisplayName())));
    } else {
        cli.term.out(QStringLiteral("Not signed in"));
    }
    cli.term.out(QStringLiteral("Service build: ") + build);
    QString versions = QStringLiteral("Client version: ") + current + QStringLiteral(" (latest: ") +
                       Terminal::plain(latest) + QLatin1Char(')');
    cli.term.out(versions);
    if (mustUpgrade)
        cli.term.out(cli.term.style(Cli::upgradeText(), Terminal::Style::warn));
    co_return kExitOk;
}
