/*
 * Serves line-framed JSON requests on a local socket and runs a text control channel beside it.
 * Bytes from a peer pass through readPeer and the line splitter to handleRequest, which calls the
 * service and answers through reply, or to handleControl, which shares runCommand with standard
 * input. Status changes flow the other way, from the service to the connected clients. Peers live
 * in _peers, keyed by socket; a lost one is first marked closed and erased from the event loop
 * later, so code further up the call stack can still use it. Restart and quit are deferred to the
 * event loop too, so the answer that goes with them comes first.
 */
#include "sim/sim_server.h"

#include "config/config.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Replies and events are ASCII only: the client reads one character per byte.
std::string wireText(const Json& message) {
    return message.dump(-1, ' ', true, Json::error_handler_t::replace) + '\n';
}

// Bounds text that came from a peer before it is logged or echoed. 80 characters pass unchanged;
// 81 or more become the first 80 plus three dots, 83 in all.
QString shortened(const QString& text, qsizetype max = 80) {
    return text.size() <= max ? text : text.left(max) + QStringLiteral("...");
}

// Accepts 0 up to the largest int. Empty text, a negative number and 2147483648 are all refused,
// and *value is then left as it was.
bool parseNonNegative(const QString& text, int* value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0)
        return false;
    *value = v;
    return true;
}
} // namespace

// ---- framing -----------------------------------------------------------------------

void SimLineSplitter::feed(const QByteArray& data, const std::function<void(QByteArray)>& onLine,
                           const std::function<void()>& onOverflow) {
    // A line may arrive in many pieces and one piece may hold many lines, so _buffer and
    // _discarding carry the unfinished line over from one call to the next.
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype lf = data.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? data.size() : lf;
        if (!_discarding) {
            // Checked before the append, so the buffer never grows past the cap. With a cap of 5,
            // "abc" is kept, then "def" makes 3 + 3 = 6 and the line is dropped, while a line of
            // exactly 5 bytes passes. A CR before the LF counts towards the cap.
            if (_buffer.size() + (end - pos) > _cap) {
                _discarding = true;
                _buffer.clear();
                // clear() alone need not give the memory back; a peer that sent one huge line
                // would go on holding it.
                _buffer.squeeze();
                onOverflow();
            } else {
                _buffer.append(data.constData() + pos, end - pos);
            }
        }
        if (lf < 0)
            return;
        pos = lf + 1;
        // The LF just found ends the line that was too long. Its tail is not handed on, and the
        // next byte starts a normal line.
        if (_discarding) {
            _discarding = false;
            continue;
        }
        // The buffer is emptied before the callback runs, so an exception thrown by onLine cannot
        // leave the old line in front of the next one.
        QByteArray line = std::exchange(_buffer, QByteArray());
        if (line.endsWith('\r'))
            line.chop(1);
        onLine(std::move(line));
    }
}

// ---- server ------------------------------------------------------------------------

SimServer::SimServer(SimService& service, SimLog& log, SimServerOptions options, QObject* parent)
    : QObject(parent), _service(service), _log(log), _options(std::move(options)) {
    connect(&_server, &QLocalServer::newConnection, this, [this] { acceptPeers(_server, false); });
    connect(&_controlServer, &QLocalServer::newConnection, this,
            [this] { acceptPeers(_controlServer, true); });
    // Queued, so that a reply written while a procedure runs goes out before the events it caused.
    connect(&_service, &SimService::routeStatusChanged, this, &SimServer::broadcastStatus,
            Qt::QueuedConnection);
}

// Runs while the members still exist. Sockets that go down later with their server could otherwise
// signal into a _peers map that is already destroyed. A second call after an explicit shutdown
// finds no peers and does no harm.
SimServer::~SimServer() {
    shutdown();
}

bool SimServer::listen(QLocalServer& server, const QString& path, QString* problem) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat looks at the path itself and does not follow a link, so a symbolic link is refused
    // below even when it points to a socket.
    if (::lstat(native.constData(), &st) == 0) {
        // Only a socket file left by a run that died is ours to replace.
        if (!S_ISSOCK(st.st_mode)) {
            *problem = path + QStringLiteral(" exists and is not a socket");
            return false;
        }
        // The file alone does not tell a live owner from a dead one. If something accepts a
        // connection within a second, the path is in use and must be left alone.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.state() == QLocalSocket::ConnectedState || probe.waitForConnected(1000)) {
            *problem = QStringLiteral("another service is already listening on ") + path;
            return false;
        }
        // Binding to a path that still exists fails, so the stale file has to go before listen.
        QFile::remove(path);
    }
    if (!server.listen(path)) {
        *problem = QStringLiteral("cannot listen on %1: %2").arg(path, server.errorString());
        return false;
    }
    return true;
}

bool SimServer::start(QString* problem) {
    // The control socket opens first and the readiness line is printed last, so whoever waits for
    // that line can use both sockets at once.
    if (!_options.controlPath.isEmpty()) {
        if (!listen(_controlServer, _options.controlPath, problem))
            return false;
        _log.info(QStringLiteral("control commands on ") + _options.controlPath);
    }
    if (!listen(_server, _options.socketPath, problem)) {
        // Undoes the first half, so a failed start leaves neither socket listening.
        _controlServer.close();
        return false;
    }
    SimLog::printLine(QStringLiteral("tarnwickd-sim: listening on ") + _options.socketPath);
    return true;
}

void SimServer::shutdown() {
    // Null unless enableStandardInput was called and found an open descriptor.
    if (_stdin)
        _stdin->setEnabled(false);
    _server.close();
    _controlServer.close();
    // A control answer was flushed when it was written, so aborting loses nothing.
    auto peers = std::move(_peers);
    // A moved-from map has no guaranteed content, so it is emptied explicitly. Removal timers that
    // are still pending then find nothing to erase and do not delete a socket twice.
    _peers.clear();
    for (auto& [socket, peer] : peers) {
        // abort() emits disconnected; with the link cut first, removePeer is not entered for peers
        // that are being torn down here.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void SimServer::acceptPeers(QLocalServer& server, bool control) {
    // One newConnection signal may stand for several waiting connections, so the queue is drained
    // until it returns null.
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        auto peer = std::make_unique<Peer>(control ? kMaxControlLine : kMaxRequestLine);
        peer->id = _nextPeerId++;
        peer->control = control;
        peer->socket = socket;
        _log.debug(QStringLiteral("%1 %2 connected").arg(control ? "control" : "client").arg(peer->id));
        _peers[socket] = std::move(peer);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readPeer(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { removePeer(socket); });
    }
}

void SimServer::removePeer(QLocalSocket* socket) {
    auto it = _peers.find(socket);
    if (it == _peers.end() || it->second->closed)
        return;
    // Set at once, although the entry stays for now: from here on readPeer ignores the socket,
    // clientSockets leaves it out and the lines still in hand are skipped.
    it->second->closed = true;
    _log.debug(QStringLiteral("%1 %2 disconnected")
                   .arg(it->second->control ? "control" : "client")
                   .arg(it->second->id));
    // Erased later: the peer may be in the middle of reading its lines.
    QTimer::singleShot(0, this, [this, socket] {
        // erase returns 0 when shutdown has already taken the peer; the socket's deletion was
        // scheduled there.
        if (_peers.erase(socket))
            socket->deleteLater();
    });
}

void SimServer::readPeer(QLocalSocket* socket) {
    auto it = _peers.find(socket);
    if (it == _peers.end() || it->second->closed)
        return;
    // This reference has to outlive every line handled below, which is why removePeer leaves the
    // erase to a timer.
    Peer& peer = *it->second;
    const QByteArray data = socket->readAll();
    try {
        peer.lines.feed(
            data,
            [&](QByteArray line) {
                // An earlier line of the same chunk may have closed this peer, for example a
                // request whose reply hit a broken connection.
                if (peer.closed)
                    return;
                if (peer.control)
                    handleControl(peer, line);
                else
                    handleRequest(peer, line);
            },
            [&] {
                // Only logged: the sender gets neither a reply nor an error answer, since the line
                // was never parsed and its reqId is unknown.
                _log.warning(QStringLiteral("%1 %2: line longer than %3 bytes discarded")
                                 .arg(peer.control ? "control" : "client")
                                 .arg(peer.id)
                                 .arg(peer.control ? kMaxControlLine : kMaxRequestLine));
            });
    } catch (const std::exception& e) {
        // Nothing may reach the event loop; the connection stays usable.
        _log.error(QStringLiteral("client %1: %2").arg(peer.id).arg(QString::fromUtf8(e.what())));
    }
}

QList<QPointer<QLocalSocket>> SimServer::clientSockets() const {
    // A copy: writing or closing a socket can remove peers while the caller walks the list.
    QList<QPointer<QLocalSocket>> out;
    for (const auto& [socket, peer] : _peers)
        if (!peer->control && !peer->closed)
            out.append(socket);
    return out;
}

void SimServer::writeLine(QLocalSocket* socket, const Json& message) {
    const std::string line = wireText(message);
    socket->write(line.data(), qint64(line.size()));
}

void SimServer::reply(Peer& peer, Json message, std::function<void()> then) {
    // A delayed reply may come due after the socket was deleted; the guarded pointer is null then
    // and the write is skipped.
    QPointer<QLocalSocket> socket = peer.socket;
    auto send = [socket, message = std::move(message), then = std::move(then)] {
        if (socket && socket->state() == QLocalSocket::ConnectedState)
            writeLine(socket, message);
        // Runs even when the client has gone, so a restart that was accepted still happens.
        if (then)
            then();
    };
    // The delay is read here, so changing it later does not move replies already scheduled. Status
    // events do not pass through this path, so with a delay set an event can overtake the reply.
    if (_options.replyDelayMs > 0)
        QTimer::singleShot(_options.replyDelayMs, this, send);
    else
        send();
}

void SimServer::handleRequest(Peer& peer, const QByteArray& line) {
    if (line.trimmed().isEmpty())
        return;
    // The last argument turns parse exceptions off; bad input gives a discarded value instead.
    const Json request = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        _log.warning(QStringLiteral("client %1: line is not a JSON object; dropped").arg(peer.id));
        return;
    }
    // Until a string reqId is found there is nothing to address an answer to, so such lines are
    // dropped. Past this point each failure inside the try block is turned into a reply.
    const auto idIt = request.find("reqId");
    if (idIt == request.end() || !idIt->is_string()) {
        _log.warning(QStringLiteral("client %1: request without a string reqId; dropped").arg(peer.id));
        return;
    }
    const std::string reqId = idIt->get<std::string>();
    if (_frozen) {
        _log.info(QStringLiteral("client %1: frozen, request left unanswered").arg(peer.id));
        return;
    }

    QString procedureText = QStringLiteral("?");
    Json data;
    std::function<void()> then;
    try {
        if (const auto t = request.find("type"); t != request.end() && *t != "procedure")
            throw SimError::service(QStringLiteral("Unsupported message type: ") +
                                    shortened(qs(t->is_string() ? t->get<std::string>() : t->dump())));
        const auto p = request.find("procedure");
        if (p == request.end() || !p->is_string())
            throw SimError::service(QStringLiteral("Request without a procedure name"));
        // Set as early as possible so that the handlers below can name the procedure; an error
        // before this line reports "?".
        procedureText = qs(p->get<std::string>());
        const auto procedure = procedureFromName(procedureText);
        if (!procedure) {
            _log.info(QStringLiteral("request for an unknown procedure (client %1)").arg(peer.id));
            throw SimError::service(QStringLiteral("Unknown procedure: ") + shortened(procedureText));
        }
        const auto d = request.find("data");
        // A missing or null data member counts as an empty object. An array, string or number is
        // refused just below.
        const Json args = (d == request.end() || d->is_null()) ? Json::object() : *d;
        if (!args.is_object())
            throw SimError::service(QStringLiteral("The data of a request must be an object"));
        // The procedure only: arguments may hold a password or a one-time code.
        _log.info(QStringLiteral("request %1 (client %2)").arg(procedureText).arg(peer.id));
        // A null error_class marks success. The result sits two levels down: the message's data
        // member holds error_class and an inner data member with what the service returned.
        data = Json{{"error_class", nullptr}, {"data", _service.handle(*procedure, args)}};
        // Reached only when the service did not throw. The restart waits for the reply to be
        // written and then for the event loop, so it does not close sockets while readPeer is
        // still walking its lines.
        if (*procedure == IPCProcedureName::do_restart_service)
            then = [this] { QTimer::singleShot(0, this, &SimServer::restart); };
    } catch (const SimError& e) {
        // A service error is described by text, with an error and a stack member; the platform and
        // sdk classes carry the data of the error instead.
        if (e.kind == SimError::Kind::service) {
            data = Json{
                {"error_class", "service"},
                {"error", ss(e.error)},
                {"stack", ss(QStringLiteral("    at SimService::handle (%1)\n    at SimServer::handleRequest "
                                            "(client %2)")
                                 .arg(shortened(procedureText))
                                 .arg(peer.id))}};
        } else {
            data = Json{{"error_class", e.kind == SimError::Kind::platform ? "platform" : "sdk"},
                        {"data", e.data}};
        }
        _log.info(
            QStringLiteral("%1 refused: %2").arg(shortened(procedureText), QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        // Arguments of the wrong JSON type; the message names the member, never its value.
        const QString what = QString::fromUtf8(e.what());
        data = Json{
            {"error_class", "service"},
            {"error", ss(QStringLiteral("Invalid arguments for %1: %2").arg(shortened(procedureText), what))},
            {"stack", ss(QStringLiteral("    at SimService::handle (%1)").arg(shortened(procedureText)))}};
        _log.info(QStringLiteral("%1 refused: invalid arguments: %2").arg(shortened(procedureText), what));
    }
    Json message = Json::object();
    // Echoed unchanged, so the client can match replies to requests even when they come back in
    // another order.
    message["reqId"] = reqId;
    message["type"] = "procedure";
    message["data"] = std::move(data);
    reply(peer, std::move(message), std::move(then));
}

// An event has the same outer members as a reply, so a client tells the two apart by type.
std::string SimServer::statusEventLine(const QString& status) {
    Json event = Json::object();
    event["reqId"] = "";
    event["type"] = "event";
    event["data"] = Json{{"type", "UserRouteStatus"}, {"value", ss(status)}};
    return wireText(event);
}

void SimServer::broadcastStatus(const QString& status) {
    // The text is built once and shared by every client. Neither a freeze nor a reply delay holds
    // events back.
    const std::string line = statusEventLine(status);
    int count = 0;
    for (const QPointer<QLocalSocket>& socket : clientSockets()) {
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            continue;
        socket->write(line.data(), qint64(line.size()));
        ++count;
    }
    _log.info(QStringLiteral("event UserRouteStatus %1 to %2 client(s)").arg(status).arg(count));
}

// ---- event storm -------------------------------------------------------------------------

void SimServer::startStorm(qint64 count) {
    const auto clients = clientSockets();
    _log.warning(
        QStringLiteral("storm of %1 route-status events to %2 client(s)").arg(count).arg(clients.size()));
    for (const QPointer<QLocalSocket>& socket : clients) {
        if (!socket)
            continue;
        // at() finds the entry because peers are erased from the event loop, not during this loop.
        Peer& peer = *_peers.at(socket.data());
        // A storm that is still running is only made longer. Connecting again would call pumpStorm
        // twice for each write.
        if (peer.stormLeft == 0)
            peer.stormLink = connect(socket, &QLocalSocket::bytesWritten, this,
                                     [this, s = socket.data()] { pumpStorm(s); });
        peer.stormLeft += count;
        pumpStorm(socket);
    }
}

void SimServer::pumpStorm(QLocalSocket* socket) {
    // Every status in turn; the last event of a storm is the route's real status, so a client
    // that survives it shows the truth.
    static const QStringList kCycle = {
        QStringLiteral("PENDING_START"), QStringLiteral("ROUTE_ACTIVE"),
        QStringLiteral("RECONNECTING"),  QStringLiteral("RECONNECTING_WITH_KILLSW"),
        QStringLiteral("PENDING_STOP"),  QStringLiteral("ROUTE_INACTIVE")};
    // As fast as the socket takes them, without piling the whole storm up in the write buffer.
    constexpr qint64 kBuffered = 256 * 1024;
    constexpr int kBatch = 512;
    auto it = _peers.find(socket);
    if (it == _peers.end() || it->second->closed || it->second->stormLeft == 0)
        return;
    Peer& peer = *it->second;
    // The limit is tested before each batch, so the buffer can exceed 256 KiB by at most one
    // batch. When the loop stops on a full buffer, bytes are still to be written, and the
    // bytesWritten signal that follows brings control back here.
    while (peer.stormLeft > 0 && socket->bytesToWrite() < kBuffered &&
           socket->state() == QLocalSocket::ConnectedState) {
        std::string batch;
        // stormSent picks the status and stormLeft spots the last event. A storm of 8 sends the
        // six names, then PENDING_START again, and with stormLeft at 1 the current status.
        for (int i = 0; i < kBatch && peer.stormLeft > 0; ++i, --peer.stormLeft, ++peer.stormSent)
            batch += statusEventLine(peer.stormLeft == 1 ? _service.currentStatusName()
                                                         : kCycle[peer.stormSent % kCycle.size()]);
        socket->write(batch.data(), qint64(batch.size()));
    }
    // Without the disconnect, each later write to this client would still call in here, and the
    // next storm would add a second link.
    if (peer.stormLeft == 0) {
        disconnect(peer.stormLink);
        _log.warning(
            QStringLiteral("storm to client %1 done: %2 events written").arg(peer.id).arg(peer.stormSent));
        peer.stormSent = 0;
    }
}

// ---- restart and faults ---------------------------------------------------------------

void SimServer::restart() {
    // Two clients may ask for a restart before the first has finished; the second request adds
    // nothing.
    if (_restarting)
        return;
    _restarting = true;
    _log.info(QStringLiteral("restarting: closing every connection, listening again in %1 ms")
                  .arg(_options.restartPauseMs));
    // Closed before the clients are, so that one that reconnects at once cannot get in during the
    // pause. The control socket and its peers stay up throughout.
    _server.close();
    for (const QPointer<QLocalSocket>& socket : clientSockets())
        if (socket)
            socket->disconnectFromServer(); // writes what is still queued, then closes
    // A status change emitted here arrives through the queued connection, and broadcastStatus
    // skips the sockets that are closing by then.
    _service.restart();
    QTimer::singleShot(_options.restartPauseMs, this, [this] {
        _restarting = false;
        QString problem;
        // The full check runs again, because another process may have taken the path during the
        // pause. Without a request socket there is nothing to serve, so failure asks for an exit
        // with status 1.
        if (!listen(_server, _options.socketPath, &problem)) {
            _log.error(problem);
            emit quitRequested(1);
            return;
        }
        SimLog::printLine(QStringLiteral("tarnwickd-sim: listening on ") + _options.socketPath);
    });
}

void SimServer::dropClients() {
    const auto clients = clientSockets();
    _log.warning(QStringLiteral("dropping %1 connection(s)").arg(clients.size()));
    // Unlike a restart, abort() throws away what is still queued, so a client may lose a reply or
    // receive half a line.
    for (const QPointer<QLocalSocket>& socket : clients)
        if (socket)
            socket->abort(); // emits disconnected, which removes the peer
}

void SimServer::handleControl(Peer& peer, const QByteArray& line) {
    const QString answer = runCommand(QString::fromUtf8(line));
    if (answer.isEmpty())
        return;
    // Written directly and not through reply(), so reply-delay does not slow the control channel.
    peer.socket->write((answer + QLatin1Char('\n')).toUtf8());
    peer.socket->flush();
}

void SimServer::enableStandardInput() {
    // Fails when the process was started with standard input closed; a notifier must not be set up
    // on that descriptor number.
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1)
        return;
    // A background job that reads its terminal would be stopped; the read fails instead.
    std::signal(SIGTTIN, SIG_IGN);
    _stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(_stdin, &QSocketNotifier::activated, this, &SimServer::readStandardInput);
}

void SimServer::readStandardInput() {
    char buffer[4096];
    // One read per activation. The notifier fires again while data is left, whereas a second read
    // here could block the event loop.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
        try {
            _stdinLines.feed(
                QByteArray(buffer, qsizetype(n)),
                [this](QByteArray line) {
                    const QString answer = runCommand(QString::fromUtf8(line));
                    if (!answer.isEmpty())
                        SimLog::printLine(answer);
                },
                [this] { _log.warning(QStringLiteral("standard input: control line too long; discarded")); });
        } catch (const std::exception& e) {
            _log.error(QStringLiteral("standard input: ") + QString::fromUtf8(e.what()));
        }
        return;
    }
    // Nothing was read and nothing is lost; the next activation tries again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // End of input (or a terminal we may not read): control stays on the control socket.
    _stdin->setEnabled(false);
    _log.debug(QStringLiteral("standard input closed"));
}

QString SimServer::setFailure(const QString& args) {
    const QStringList parts = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.size() > 3)
        return QStringLiteral("error: usage: fail PROCEDURE CLASS [CODE]");
    QString problem;
    // value(2) gives an empty string when CODE was left out, where parts[2] would be out of range.
    const auto failure = parseSimFailure(parts[0], parts[1], parts.value(2), &problem);
    if (!failure)
        return QStringLiteral("error: ") + problem;
    _service.setFailure(failure->first, failure->second);
    return QStringLiteral("ok");
}

QString SimServer::runCommand(const QString& line) {
    const QString command = line.trimmed();
    if (command.isEmpty())
        return {};
    // The verb ends at the first space and the rest is trimmed, so "mfa-ttl  30" with two spaces
    // still gives "mfa-ttl" and "30".
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    const QString args = command.section(QLatin1Char(' '), 1).trimmed();
    _log.info(QStringLiteral("control: ") + shortened(verb));
    const QString ok = QStringLiteral("ok");
    const auto usage = [](const char* text) {
        return QStringLiteral("error: usage: ") + QLatin1String(text);
    };
    int number = 0;

    if (verb == QLatin1String("pre-boot-error")) {
        if (args.isEmpty())
            return usage("pre-boot-error TEXT|off");
        // The text may contain spaces: "pre-boot-error disk is full" sets "disk is full". The word
        // off clears the error and so cannot be used as a text.
        _service.setPreBootError(args == QLatin1String("off") ? std::nullopt : std::optional<QString>(args));
        return ok;
    }
    if (verb == QLatin1String("build-id")) {
        if (args.isEmpty() || args.contains(QLatin1Char(' ')))
            return usage("build-id ID|default");
        _service.setBuildId(args == QLatin1String("default") ? QLatin1String(Config::CI_COMMIT_SHA) : args);
        return ok;
    }
    if (verb == QLatin1String("reply-delay")) {
        if (!parseNonNegative(args, &number))
            return usage("reply-delay MS");
        // Kept in the server's own options, as the delay concerns the sending of replies and not
        // the work of the service.
        _options.replyDelayMs = number;
        return ok;
    }
    if (verb == QLatin1String("route-delay")) {
        if (!parseNonNegative(args, &number))
            return usage("route-delay MS");
        _service.setRouteDelay(number);
        return ok;
    }
    if (verb == QLatin1String("mfa-ttl")) {
        if (!parseNonNegative(args, &number))
            return usage("mfa-ttl SECONDS");
        _service.setMfaTtl(number);
        return ok;
    }
    if (verb == QLatin1String("latest-version")) {
        if (args.isEmpty() || args.contains(QLatin1Char(' ')))
            return usage("latest-version V");
        _service.setLatestVersion(args);
        return ok;
    }
    if (verb == QLatin1String("fail"))
        return setFailure(args);
    if (verb == QLatin1String("unfail")) {
        if (args == QLatin1String("all")) {
            _service.clearAllFailures();
            return ok;
        }
        const auto procedure = procedureFromName(args);
        if (!procedure)
            return QStringLiteral("error: unknown procedure: ") + shortened(args);
        _service.clearFailure(*procedure);
        return ok;
    }
    // With arguments this does not match, and the line ends as an unknown command at the bottom;
    // lose-route and quit behave the same way.
    if (verb == QLatin1String("drop") && args.isEmpty()) {
        dropClients();
        return ok;
    }
    if (verb == QLatin1String("lose-route") && args.isEmpty()) {
        QString problem;
        return _service.loseRoute(&problem) ? ok : QStringLiteral("error: ") + problem;
    }
    if (verb == QLatin1String("freeze")) {
        if (args != QLatin1String("on") && args != QLatin1String("off"))
            return usage("freeze on|off");
        // Requests that arrive during a freeze are dropped, not queued, so switching it off does
        // not answer them afterwards. Replies already waiting on a delay still go out.
        _frozen = args == QLatin1String("on");
        _log.warning(_frozen ? QStringLiteral("frozen: requests are left unanswered")
                             : QStringLiteral("answering requests again"));
        return ok;
    }
    if (verb == QLatin1String("quiet-stop")) {
        if (args != QLatin1String("on") && args != QLatin1String("off"))
            return usage("quiet-stop on|off");
        _service.setQuietIdleStop(args == QLatin1String("on"));
        return ok;
    }
    if (verb == QLatin1String("storm")) {
        // Zero must be refused: startStorm would connect bytesWritten, pumpStorm would return at
        // once with stormLeft at 0, and the link would stay behind for the next storm to double.
        if (!parseNonNegative(args, &number) || number == 0)
            return usage("storm COUNT");
        startStorm(number);
        return ok;
    }
    if (verb == QLatin1String("log-size")) {
        // Parsed as an int, so the largest size that can be asked for is 2147483647 bytes.
        if (!parseNonNegative(args, &number))
            return usage("log-size BYTES");
        _service.setLogFill(number);
        return ok;
    }
    if (verb == QLatin1String("quit") && args.isEmpty()) {
        // Deferred so that "ok" is written before anyone reacts to the signal.
        QTimer::singleShot(0, this, [this] { emit quitRequested(0); });
        return ok;
    }
    return QStringLiteral("error: unknown command: ") + shortened(command);
}
