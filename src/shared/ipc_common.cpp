/*
 * Converts between the IPC structs and the JSON text exchanged with the local service, and finds
 * the socket path. Requests are written through dumpCompact; responses are read by fromBytes, to
 * which fromLine passes its text.
 */
#include "shared/ipc_common.h"

QString contentTypeName(IPCContentType type) {
    return type == IPCContentType::procedure ? QStringLiteral("procedure") : QStringLiteral("event");
}

std::string dumpCompact(const Json& json) {
    // The indent of -1 writes no line breaks, and breaks inside strings are escaped, so a message
    // always stays on one line.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string IPCRequest::toJsonText() const {
    Json j = Json::object();
    j["reqId"] = ss(reqId);
    j["type"] = ss(contentTypeName(type));
    j["procedure"] = ss(procedure);
    j["data"] = data;
    return dumpCompact(j);
}

IPCResponse IPCResponse::fromBytes(const QByteArray& utf8) {
    Json j = parseJson(std::string_view(utf8.constData(), size_t(utf8.size())));
    IPCResponse r;
    r.reqId = json::requiredString(j, "reqId");
    const QString type = json::requiredString(j, "type");
    if (type == QLatin1String("procedure"))
        r.type = IPCContentType::procedure;
    else if (type == QLatin1String("event"))
        r.type = IPCContentType::event;
    else
        throw TypeError("\"type\": no content type is named " + ss(type));
    // A missing "data" is accepted and leaves r.data null. Moving the value out avoids copying a
    // possibly very large reply; j is not used afterwards.
    auto it = j.find("data");
    if (it != j.end())
        r.data = std::move(*it);
    return r;
}

IPCResponse IPCResponse::fromLine(const QString& line) {
    // Each character of the line is one received byte; pure ASCII needs no re-encoding.
    return fromBytes(line.toUtf8());
}

QString IPCResponse::toString() const {
    Json j = Json::object();
    j["reqId"] = ss(reqId);
    j["type"] = ss(contentTypeName(type));
    j["data"] = data;
    return QString::fromStdString(dumpCompact(j));
}

QString tarnwickdSocketPath() {
    const QString env = qEnvironmentVariable("TARNWICKD_SOCKET");
    return env.isEmpty() ? QString::fromLatin1(kDefaultSocketPath) : env;
}
