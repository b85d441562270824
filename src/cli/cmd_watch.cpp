#include "app/application.h"
#include "app/core/app_timings.h"
#include "app/core/detached.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "app/providers/global_provider.h"
#include "cli/commands.h"
#include "cli/status_view.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QDateTime>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

void setupWatch(QCommandLineParser& parser) {
    parser.addOption(
        {QStringLiteral("json"), QStringLiteral("One JSON object per line, as 'status --json'.")});
    parser.addOption({QStringLiteral("follow"),
                      QStringLiteral("When the service cannot be used, wait for it as the window does "
                                     "instead of ending with 3.")});
}

namespace {
// How often the signed-in user is read again when no route event comes: a sign-out from another
// client sends none when no route runs.
constexpr int kUserPollMs = 10000;

// Follows what `status` shows and prints a line for each change. The route's state comes from the
// service's events; the user and the route's id are read again after each event (one read at a
// time, the next one after it when events came meanwhile) and every 10 s.
//
// Standard output may be read slowly (a status bar that hangs, a pipe nobody drains). A pipe or
// socket is then written without blocking: one line is on its way, and behind it waits only the
// newest state, which replaces any older one still waiting. So each printed line is a state the
// service reported, the last one is the current state, and the memory stays the same however many
// events come. A terminal or a file is written as any other command writes.
class StatusWatch : public QObject {
public:
    StatusWatch(Cli& cli, bool follow) : QObject(&cli), _cli(cli), _follow(follow) {
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            _savedFlags = fcntl(STDOUT_FILENO, F_GETFL);
            if (_savedFlags >= 0 && fcntl(STDOUT_FILENO, F_SETFL, _savedFlags | O_NONBLOCK) != 0)
                _savedFlags = -1;
        }
        _writable = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Write, this);
        _writable->setEnabled(false);
        connect(_writable, &QSocketNotifier::activated, this, [this] { flush(); });
        _poll.setInterval(kUserPollMs);
        connect(&_poll, &QTimer::timeout, this, [this] { refresh(); });
        // Also while the service cannot be used: a bar that quit meanwhile leaves nobody to tell.
        _readerCheck.setInterval(kUserPollMs);
        connect(&_readerCheck, &QTimer::timeout, this, [this] {
            if (readerGone())
                end(kExitOk, QString());
        });
        _readerCheck.start();
    }
    ~StatusWatch() override { restoreBlocking(); }

    QCoro::Task<void> link();

private:
    void onRouteEvent(UserRouteStatus status);
    void onLinkLost();
    void refresh() { startDetached(refreshLoop(), "watch refresh"); }
    QCoro::Task<void> refreshLoop();
    void unusable(PreBootReason reason, const QString& message);
    void publish();
    void flush();
    void end(int code, const QString& message);
    // A pipe whose reader has ended (a status bar that quit) says so without a write; lines come
    // only with a change, which may take long.
    static bool readerGone() {
        struct pollfd p = {STDOUT_FILENO, 0, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
    }
    void restoreBlocking() {
        if (_savedFlags >= 0)
            fcntl(STDOUT_FILENO, F_SETFL, _savedFlags);
        _savedFlags = -1;
    }

    Cli& _cli;
    const bool _follow;
    StatusView _view;
    bool _ready = false;     // the first state is complete: lines may be printed
    bool _linking = false;   // a link attempt runs: its own failure tells what happened
    quint64 _generation = 0; // one per link; work of an older link gives up
    quint64 _eventSerial = 0;
    bool _refreshing = false;
    bool _refreshAgain = false;
    QTimer _poll;
    QTimer _readerCheck;

    struct Pending {
        Json object; // the object, or the line of text
        QDateTime time;
    };
    std::optional<Pending> _pending; // the newest state not yet on its way
    Json _lastWritten;               // the state of the line last put on its way
    QByteArray _out;                 // what is left of that line
    QSocketNotifier* _writable = nullptr;
    int _savedFlags = -1;
};

QCoro::Task<void> StatusWatch::link() {
    const quint64 generation = ++_generation;
    QPointer<StatusWatch> self(this);
    _ready = false;
    _view = StatusView();
    _poll.stop();
    TarnwickApplication::resetStateHolders();
    IPCClient& ipc = IPCClient::instance();
    ipc.setLinkLostHandler([this] { onLinkLost(); });

    // The service's answers get the time of --timeout; a link that stays silent is given up.
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    connect(&deadline, &QTimer::timeout, this, [&timedOut] {
        timedOut = true;
        IPCClient::instance().discardTransport();
    });
    if (_cli.timeoutSeconds > 0)
        deadline.start(_cli.timeoutSeconds * 1000);

    _linking = true;
    std::optional<QString> failure;
    try {
        co_await TarnwickApplication::linkService(_cli.makeTransport(), [] { return true; });
        if (!GlobalProvider::instance().preBootError())
            co_await AuthProvider::instance().checkVersion();
    } catch (const std::exception& e) {
        failure = timedOut ? QStringLiteral("no answer within %1 s").arg(_cli.timeoutSeconds)
                           : Terminal::plain(errorMessage(e));
    }
    if (!self || generation != _generation)
        co_return;
    deadline.stop();
    _linking = false;
    if (failure) {
        ipc.discardTransport();
        unusable(PreBootReason::unreachable, Cli::unreachableText(*failure));
        co_return;
    }
    GlobalProvider& global = GlobalProvider::instance();
    if (const auto& error = global.preBootError()) {
        // The window stays on its loading screen until the link ends; so does --follow.
        unusable(global.preBootReason(), msg::error::error_message(Terminal::plain(*error, true)));
        co_return;
    }
    ipc.subscribeRouteStatus([this](const UserRouteEventArgs& args) { onRouteEvent(args.status); });
    _view.unusable = PreBootReason::none;
    co_await refreshLoop();
    if (!self || generation != _generation)
        co_return;
    _ready = true;
    _poll.start();
    publish();
}

void StatusWatch::onRouteEvent(UserRouteStatus status) {
    ++_eventSerial;
    _view.routeStatus = status;
    if (status == UserRouteStatus::ROUTE_INACTIVE)
        _view.routeId.reset(); // an inactive route has no id the user could be shown
    publish();
    refresh();
}

void StatusWatch::onLinkLost() {
    if (_linking)
        return; // the attempt fails with it
    ++_generation;
    _poll.stop();
    unusable(PreBootReason::lostConnection,
             msg::error::lost_connection_to_tarnwickd_service_maybe_it_crashed_p());
}

QCoro::Task<void> StatusWatch::refreshLoop() {
    if (_refreshing) {
        _refreshAgain = true;
        co_return;
    }
    _refreshing = true;
    QPointer<StatusWatch> self(this);
    const quint64 generation = _generation;
    IPCClient& ipc = IPCClient::instance();
    do {
        _refreshAgain = false;
        const quint64 serial = _eventSerial;
        std::optional<PGetAllRoutesResponse> routes;
        bool userRead = false;
        std::optional<TarnwickUser> user;
        try {
            routes.emplace(co_await ipc.request<PGetAllRoutesResponse>(PGetAllRoutesRequest()));
            try {
                user = co_await ipc.getCurrentUser();
            } catch (const TarnwickAPIException&) {
                // Nobody is signed in.
            }
            userRead = true;
        } catch (const std::exception& e) {
            logger().error(QStringLiteral("Cannot read the state for watch"), errorText(e));
        }
        if (!self)
            co_return;
        if (generation != _generation)
            break;
        if (routes) {
            // An event that came after the request was sent is as new as this answer or newer.
            if (serial == _eventSerial)
                _view.routeStatus = routes->status();
            _view.routeId =
                routes->list.isEmpty() ? std::nullopt : std::optional<qint64>(routes->list.front().id);
        }
        if (userRead) {
            _view.userKnown = true;
            _view.user = std::move(user);
        }
        publish();
    } while (_refreshAgain);
    _refreshing = false;
    _refreshAgain = false;
}

void StatusWatch::unusable(PreBootReason reason, const QString& message) {
    _view = StatusView::unusableService(reason);
    _ready = true;
    publish();
    if (!_follow) {
        end(kExitUnreachable, message);
        return;
    }
    if (reason == PreBootReason::versionMismatch || reason == PreBootReason::serviceError)
        return; // linked, as the window: the end of the link starts the next attempt
    QPointer<StatusWatch> self(this);
    const quint64 generation = _generation;
    QTimer::singleShot(AppTimings::rebootDelay, this, [this, self, generation] {
        if (self && generation == _generation)
            startDetached(link(), "watch link");
    });
}

void StatusWatch::publish() {
    if (!_ready || _cli.finished())
        return;
    // Each form tells a change of what it shows: the text leaves out the id of a stopped route.
    Json object = _cli.json ? _view.toJson() : Json(ss(_view.toLine(_cli.term)));
    if (_pending ? object == _pending->object : object == _lastWritten)
        return;
    if (object == _lastWritten) {
        _pending.reset(); // back to what the reader has (or gets next): no change to tell
        return;
    }
    _pending = Pending{std::move(object), QDateTime::currentDateTime()};
    flush();
}

void StatusWatch::flush() {
    for (;;) {
        while (!_out.isEmpty()) {
            const ssize_t n = ::write(STDOUT_FILENO, _out.constData(), size_t(_out.size()));
            if (n > 0) {
                _out.remove(0, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                _writable->setEnabled(true);
                return;
            }
            // Nobody reads any more.
            _out.clear();
            _pending.reset();
            end(kExitOk, QString());
            return;
        }
        _writable->setEnabled(false);
        if (!_pending)
            return;
        if (_cli.json) {
            std::string text = withTime(_pending->object, _pending->time)
                                   .dump(-1, ' ', false, Json::error_handler_t::replace);
            text += '\n';
            _out = QByteArray::fromStdString(text);
        } else {
            _out =
                (_cli.term.style(_pending->time.toString(QStringLiteral("HH:mm:ss")), Terminal::Style::dim) +
                 QLatin1Char(' ') + qs(_pending->object.get<std::string>()) + QLatin1Char('\n'))
                    .toUtf8();
        }
        _lastWritten = std::move(_pending->object);
        _pending.reset();
    }
}

void StatusWatch::end(int code, const QString& message) {
    if (_cli.finished())
        return;
    _poll.stop();
    _readerCheck.stop();
    if (code != kExitOk || !message.isEmpty()) {
        // The last state goes out before the end, however slowly it is read.
        restoreBlocking();
        flush();
    }
    _cli.finish(code, message);
}
} // namespace

QCoro::Task<int> runWatch(Cli& cli) {
    const bool follow =
        cli.args.optionNames().contains(QStringLiteral("follow")) && cli.args.isSet(QStringLiteral("follow"));
    cli.stopDeadline();
    cli.onInterrupt = [&cli] { cli.finish(kExitOk); };
    auto* watch = new StatusWatch(cli, follow);
    startDetached(watch->link(), "watch link");
    co_return kKeepRunning;
}
