#pragma once

#include "shared/common.h"

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QString>
#include <QStringList>

// A bare line client of the service protocol, for tests that look at the wire itself: it
// writes request lines, keeps every byte and every parsed line it receives, and collects
// the route-status events. Waits spin the event loop.
class SimLineClient {
public:
    SimLineClient();
    ~SimLineClient();

    bool connectTo(const QString& socketPath, int timeoutMs = 10000);
    void disconnectFromServer();
    bool isConnected() const;
    // Waits until the service closes the connection.
    bool waitForDisconnected(int timeoutMs = 10000);

    // Writes one request with a fresh reqId and returns that reqId.
    QString send(const QString& procedure, const Json& data = Json::object());
    void sendRaw(const QByteArray& bytes);
    // The whole reply line (reqId, type, data) with this reqId; null when none came in time.
    Json waitReply(const QString& reqId, int timeoutMs = 10000);
    // send + waitReply.
    Json call(const QString& procedure, const Json& data = Json::object(), int timeoutMs = 10000);

    // Route-status values received so far, in order.
    QStringList events() const { return _events; }
    void clearEvents() { _events.clear(); }
    bool waitForEventCount(int count, int timeoutMs = 10000);

    // Every byte received, and every received line that parsed as JSON.
    QByteArray received() const { return _received; }
    QList<Json> lines() const { return _lines; }
    // Replies received for this reqId (a reply must come exactly once).
    int replyCount(const QString& reqId) const;

    // Parts of a reply line.
    static Json errorClass(const Json& reply) { return reply.at("data").at("error_class"); }
    static const Json& result(const Json& reply) { return reply.at("data").at("data"); }
    static bool isSuccess(const Json& reply) { return reply.is_object() && errorClass(reply).is_null(); }
    static QString platformCode(const Json& reply);
    static int sdkCode(const Json& reply);

private:
    void onReadyRead();

    QLocalSocket _socket;
    QByteArray _buffer;
    QByteArray _received;
    QList<Json> _lines;
    QStringList _events;
    int _nextId = 1;
};
