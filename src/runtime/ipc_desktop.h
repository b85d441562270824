#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// The line transport to the local service: opens the socket, turns the byte stream into
// lines, and writes request lines. It knows nothing of procedures.
class IPCTransport {
public:
    using ReceiveHandler = std::function<void(const QString& line)>;
    using DisconnectHandler = std::function<void()>;

    virtual ~IPCTransport() = default;

    // Each handler replaces any earlier one.
    virtual void onReceive(ReceiveHandler handler) = 0;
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
