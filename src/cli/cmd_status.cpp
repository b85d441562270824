/*
 * Reads the route and the signed-in user from the service and prints them, and lets a command wait
 * for the route to reach a state. runStatus connects, asks for the routes and then the user, fills
 * a StatusView and prints it as text or as one JSON object. StatusView's two renderings also read
 * AuthProvider, so the view alone does not fix the output. A RouteWatch judges each state from its
 * construction on and keeps the first verdict, so it has to be created before the request whose
 * effect it awaits.
 */
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "cli/commands.h"
#include "cli/status_view.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "shared/exceptions.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>

// The words are fixed, so scripts can compare them. Without a default case the compiler can warn
// about an enumerator that is not handled; the return at the end covers a value outside the enum.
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
    // On the heap because std::function may copy the callback, and each copy has to see the same
    // flag.
    auto seenStart = std::make_shared<bool>(false);
    // Built in place: the constructor connects a lambda that holds `this`, so a RouteWatch must
    // stay at its address.
    watch.emplace([](SDKState state) { return state == SDKState::connected; },
                  [seenStart, failure](SDKState state) {
                      // An empty string means "not failed yet". The states disconnected,
                      // connecting, disconnected give empty, empty, then the message: the first
                      // one is just the state before the service began the start.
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
    // The present state counts too: a route that is already connected may send no further change,
    // and wait() would then never end.
    evaluate();
}

RouteWatch::~RouteWatch() {
    // The connection's context object is the GlobalProvider, which outlives this watch, so Qt
    // would go on calling the lambda with a dangling `this`.
    QObject::disconnect(_connection);
}

void RouteWatch::evaluate() {
    // The first verdict stays. A route that connects and drops before wait() is called still
    // counts as reached.
    if (_reached || !_failure.isEmpty())
        return;
    const SDKState state = GlobalProvider::instance().sdkState();
    if (_spinner)
        _spinner->setSpinnerText(sdkStateText(state));
    // `done` is asked first, so `failed` never sees a state that ends the wait well. The message
    // from `failed` must not be empty for a failure, since an empty one reads as undecided.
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
    // Does not suspend at all if the verdict fell before the call. Otherwise evaluate(), connected
    // earlier than this await, has already judged a change when the loop tests it again.
    while (!_reached && _failure.isEmpty())
        co_await qCoro(&global, &GlobalProvider::changed);
    // Cleared before the spinner stops, and all of the clean-up comes before the throw, so later
    // changes no longer touch the terminal and the error is not printed into a running spinner.
    _spinner = nullptr;
    cli.term.stopSpinner();
    cli.setWaiting({});
    if (!_failure.isEmpty())
        throw CliExit{kExitFailed, _failure};
}

void setupStatus(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object instead of text.")});
    parser.addOption({QStringLiteral("watch"), QStringLiteral("The same as 'tarnwick watch'.")});
}

// ---- the view `status` and `watch` print ---------------------------------------------

namespace {
QString serviceName(PreBootReason reason) {
    switch (reason) {
    case PreBootReason::none:
        return QStringLiteral("available");
    case PreBootReason::unreachable:
        return QStringLiteral("unreachable");
    case PreBootReason::lostConnection:
        return QStringLiteral("lostConnection");
    case PreBootReason::versionMismatch:
        return QStringLiteral("versionMismatch");
    case PreBootReason::serviceError:
        return QStringLiteral("serviceError");
    }
    return QStringLiteral("unreachable");
}

Json text(const QString& s) {
    return Json(ss(s));
}

QString styledState(const Terminal& term, SDKState state) {
    const QString text = statusLine(state);
    return state == SDKState::connected ? term.style(text, Terminal::Style::accent)
                                        : term.style(text, Terminal::Style::bold);
}
} // namespace

// `reason` must not be none, because toJson() takes that as a usable service. Reasons other than
// the two tested keep the text of the unreachable phase, while `unusable` keeps the exact reason.
// Route and user stay unset.
StatusView StatusView::unusableService(PreBootReason reason) {
    StatusView view;
    view.unusable = reason;
    AppPhase phase = AppPhase::unreachable;
    if (reason == PreBootReason::lostConnection)
        phase = AppPhase::lostConnection;
    else if (reason == PreBootReason::versionMismatch)
        phase = AppPhase::versionMismatch;
    view.unusableText = GlobalProvider::phaseText(phase);
    return view;
}

// Null stands for "not known", which differs from false: signedIn is null until the user has been
// asked for, false when the answer was that nobody is signed in, and true with a user.
Json StatusView::toJson() const {
    const bool usable = unusable == PreBootReason::none;
    const AuthProvider& auth = AuthProvider::instance();
    const SDKState state = routeStatus ? sdkStateFromRouteStatus(*routeStatus) : SDKState::disconnected;
    // AuthProvider outlives a link, so a version it may still hold is left out while the service
    // cannot be used.
    const bool versionsKnown = usable && auth.latestVersion();
    Json out{{"schema", kStatusSchema}};
    out["signedIn"] = usable && userKnown ? Json(user.has_value()) : Json();
    out["name"] = user ? text(user->name) : Json();
    out["email"] = user ? text(user->email) : Json();
    out["plan"] = user ? text(user->getPlanDisplayName()) : Json();
    out["state"] = routeStatus ? text(sdkStateName(state)) : Json();
    out["status"] = routeStatus ? text(sdkStateText(state)) : Json();
    out["routeStatus"] = routeStatus ? text(userRouteStatusName(*routeStatus)) : Json();
    out["routeId"] = routeId ? Json(*routeId) : Json();
    out["serviceBuild"] = usable ? text(QString::fromLatin1(Config::CI_COMMIT_SHA)) : Json();
    // Has a value even without the service: the version built into the program steps in.
    out["clientVersion"] = text(auth.currentVersion() ? auth.currentVersion()->version
                                                      : QString::fromLatin1(Config::APP_VERSION));
    out["latestVersion"] = versionsKnown ? text(auth.latestVersion()->version) : Json();
    out["mustUpgrade"] = versionsKnown ? Json(auth.status() == AuthStatus::mustUpgrade) : Json();
    out["service"] = text(serviceName(unusable));
    out["message"] = usable ? Json() : text(unusableText);
    return out;
}

QString StatusView::toLine(const Terminal& term) const {
    if (unusable != PreBootReason::none)
        return term.style(unusableText, Terminal::Style::warn);
    QStringList parts;
    if (routeStatus) {
        const SDKState state = sdkStateFromRouteStatus(*routeStatus);
        QString line = styledState(term, state);
        // The id of a stopped route is left out, so `watch`, which compares these lines in its
        // text form, prints nothing when just that id changes.
        if (routeId && state != SDKState::disconnected)
            line += QStringLiteral(" (route %1)").arg(*routeId);
        parts << line;
    }
    // Until the user has been read the line says nothing about signing in, rather than claiming
    // "Not signed in".
    if (userKnown) {
        if (user)
            parts << QStringLiteral("Signed in as ") + Terminal::plain(user->name) + QStringLiteral(" <") +
                         Terminal::plain(user->email) + QLatin1Char('>')
                  << msg::app::plan_plan(Terminal::plain(user->getPlanDisplayName()));
        else
            parts << QStringLiteral("Not signed in");
    }
    if (AuthProvider::instance().status() == AuthStatus::mustUpgrade)
        parts << term.style(msg::landing_page::new_version_available(), Terminal::Style::warn);
    return parts.join(QStringLiteral("; "));
}

// The time is added when an object is printed and is not part of toJson(), because `watch`
// compares those objects to find changes and a time would make each one differ. An object without
// "schema" gets no time. At UTC+2, 14:05:06.789 is written as 12:05:06.789Z.
Json withTime(const Json& object, const QDateTime& time) {
    Json out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        out[it.key()] = it.value();
        if (it.key() == "schema")
            out["time"] = ss(time.toUTC().toString(Qt::ISODateWithMs));
    }
    return out;
}

// ---- status -----------------------------------------------------------------------------

QCoro::Task<int> runStatus(Cli& cli) {
    // `status` does not define --follow; runWatch looks for that name among the options found
    // before it asks for it, so it can work with this parser.
    if (cli.args.isSet(QStringLiteral("watch")))
        co_return co_await runWatch(cli);
    try {
        co_await cli.connectService(true);
    } catch (const CliExit& e) {
        // A script that reads the object learns why, as a status bar does from `watch`.
        if (cli.json && e.code == kExitUnreachable) {
            const PreBootReason reason = GlobalProvider::instance().preBootReason();
            // The connection can fail with no reason recorded; passing none on would report the
            // service as available.
            const StatusView view = StatusView::unusableService(
                reason == PreBootReason::none ? PreBootReason::unreachable : reason);
            cli.term.jsonLine(withTime(view.toJson(), QDateTime::currentDateTime()));
        }
        // The object does not replace the error: its code and message still reach runCommand,
        // which ends the run with them.
        throw;
    }

    IPCClient& ipc = IPCClient::instance();
    const PGetAllRoutesResponse routes = co_await ipc.request<PGetAllRoutesResponse>(PGetAllRoutesRequest());
    StatusView view;
    view.routeStatus = routes.status();
    // The first route in the list gives the id; an empty list leaves it unset, and the text and
    // the JSON both allow for that.
    view.routeId = routes.list.isEmpty() ? std::nullopt : std::optional<qint64>(routes.list.front().id);
    try {
        // Just the service's own refusal is caught. Another error, such as a lost link, leaves the
        // function, so it is not mistaken for a signed-out user.
        view.user = co_await ipc.getCurrentUser();
    } catch (const TarnwickAPIException&) {
        // Nobody is signed in (the window shows its sign-in screen for the same answer).
    }
    view.userKnown = true;

    if (cli.json) {
        cli.term.jsonLine(withTime(view.toJson(), QDateTime::currentDateTime()));
        co_return kExitOk;
    }

    const AuthProvider& auth = AuthProvider::instance();
    const SDKState state = sdkStateFromRouteStatus(*view.routeStatus);
    QString stateLine = styledState(cli.term, state);
    if (view.routeId && state != SDKState::disconnected)
        stateLine += QStringLiteral(" (route %1)").arg(*view.routeId);
    cli.term.out(stateLine);
    if (view.user) {
        cli.term.out(QStringLiteral("Signed in as ") + Terminal::plain(view.user->name) +
                     QStringLiteral(" <") + Terminal::plain(view.user->email) + QLatin1Char('>'));
        cli.term.out(msg::app::plan_plan(Terminal::plain(view.user->getPlanDisplayName())));
    } else {
        cli.term.out(QStringLiteral("Not signed in"));
    }
    cli.term.out(QStringLiteral("Service build: ") + QString::fromLatin1(Config::CI_COMMIT_SHA));
    const QString current = auth.currentVersion() ? auth.currentVersion()->version : QString();
    const QString latest = auth.latestVersion() ? auth.latestVersion()->version : QString();
    cli.term.out(QStringLiteral("Client version: ") + current + QStringLiteral(" (latest: ") +
                 Terminal::plain(latest) + QLatin1Char(')'));
    // A required upgrade is a warning here: the exit status is still 0.
    if (auth.status() == AuthStatus::mustUpgrade)
        cli.term.out(cli.term.style(Cli::upgradeText(), Terminal::Style::warn));
    co_return kExitOk;
}
