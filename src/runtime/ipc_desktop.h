#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// The line transport to the local service: opens the socket, turns the byte stream into
// lines, and writes request lines. It knows nothing of procedures.
class IPCTransport {
public:
    // A line with one character per received byte.
    using ReceiveHandler = std::function<void(const QString& line)>;
    // The same line as UTF-8: the bytes as received when they are all ASCII, else each byte
    // above 0x7F re-encoded as the character it stands for.
    using ReceiveBytesHandler = std::function<void(const QByteArray& utf8)>;
    using DisconnectHandler = std::function<void()>;

    virtual ~IPCTransport() = default;

    // Each handler replaces any earlier one.
    virtual void onReceive(ReceiveHandler handler) = 0;
    virtual void onReceiveBytes(ReceiveBytesHandler handler) {
        if (!handler)
            return onReceive({});
        onReceive([handler = std::move(handler)](const QString& line) { handler(line.toUtf8()); });
    }
    virtual void onDisconnectFromServer(DisconnectHandler handler) = 0;
    // Completes once the socket is connected; fails with the error of the connection attempt.
    virtual QCoro::Task<void> start() = 0;
    // Hands one line (without terminator) to every socket; does not wait for the bytes to go out.
    virtual void send(const QString& line) = 0;
    // Has no effect: the sockets stay open.
    virtual void stop() {}
    // Closes every socket without reporting a disconnect (a failed boot throws its link away).
    virtual void close() = 0;
};

// A new transport for this platform.
QCoro::Task<std::unique_ptr<IPCTransport>> getIPCTransportCurrentPlatform();
