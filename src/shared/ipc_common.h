#pragma once

#include "shared/common.h"

#include <QByteArray>
#include <QString>

// The kind of a line: a request or its reply, or a message the service sends unasked.
enum class IPCContentType { procedure, event };
QString contentTypeName(IPCContentType type);

// One request line from client to service.
struct IPCRequest {
    IPCContentType type = IPCContentType::procedure;
    QString procedure;
    Json data = Json::object();
    QString reqId;

    // Compact JSON with the members reqId, type, procedure, data in that order.
    std::string toJsonText() const;
    QString toString() const { return QString::fromStdString(toJsonText()); }
};

// One line from service to client.
struct IPCResponse {
    QString reqId;
    IPCContentType type = IPCContentType::procedure;
    Json data; // null when absent

    // Fails (TypeError or a JSON parse error) when the line is not JSON, has no string reqId,
    // or a type other than "procedure" and "event".
    static IPCResponse fromLine(const QString& line);
    static IPCResponse fromBytes(const QByteArray& utf8);
    QString toString() const;
};

// Serialises JSON compactly; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dumpCompact(const Json& json);
// The socket path of the local service: TARNWICKD_SOCKET when set, else the system path.
QString tarnwickdSocketPath();
inline constexpr const char* kDefaultSocketPath = "/var/run/tarnwickd.sock";
