/*
 * Answers JSON request lines received by a FakeServer with replies chosen by procedure name.
 * Nothing is answered by itself: the test calls answer(), which takes the lines from _answered on
 * and replies to them, parks them in _waiting or ends the link. Once the link was dropped,
 * _dropped stays set and no further reply is sent.
 */
#include "support/scripted_service.h"

Json node(const std::string& address, const std::string& country) {
    return Json{{"_id", "id-" + address},
                {"address", address},
                {"masterCompatible", true},
                {"status", {{"active", true}}},
                {"location", {{"country", country}, {"lat", 1.5}, {"lng", 2.5}}}};
}

ScriptedService::ScriptedService() : _server(std::make_unique<FakeServer>()) {}

// Lifts the hold first, so later requests are answered directly. The queue is taken out whole and
// requests of other procedures are put back in their order.
void ScriptedService::release(const std::string& procedure) {
    _held.remove(procedure);
    const QList<Json> waiting = std::exchange(_waiting, {});
    for (const Json& request : waiting) {
        if (request["procedure"].get<std::string>() == procedure)
            reply(request);
        else
            _waiting.append(request);
    }
}

void ScriptedService::answer() {
    const QList<QByteArray> lines = _server->lines();
    for (; _answered < lines.size(); ++_answered) {
        // Lines after a drop are still counted as handled, so they are passed over without a
        // reply.
        if (_dropped)
            continue;
        const Json request = Json::parse(lines.at(_answered).toStdString());
        const std::string procedure = request["procedure"].get<std::string>();
        // Checked before the hold, so a procedure in both sets drops the link.
        if (_dropOn.contains(procedure)) {
            _dropped = true;
            _server->closeClient();
            continue;
        }
        if (_held.contains(procedure))
            _waiting.append(request);
        else
            reply(request);
    }
}

void ScriptedService::reply(const Json& request) {
    if (_dropped)
        return;
    const std::string procedure = request["procedure"].get<std::string>();
    Json body;
    // An error takes precedence over data. Both are looked up at reply time, so what a test sets
    // while a request is held still takes effect on release.
    if (const auto error = _errors.find(procedure); error != _errors.end()) {
        body = error->second;
    } else {
        const auto data = _data.find(procedure);
        body = Json{{"error_class", nullptr}, {"data", data == _data.end() ? Json::object() : data->second}};
    }
    const Json line{{"reqId", request["reqId"]}, {"type", "procedure"}, {"data", body}};
    _server->write(QByteArray::fromStdString(line.dump()) + "\n");
}

QList<std::string> ScriptedService::procedures(qsizetype from) const {
    QList<std::string> out;
    const QList<QByteArray> lines = _server->lines();
    for (qsizetype i = from; i < lines.size(); ++i)
        out.append(Json::parse(lines.at(i).toStdString())["procedure"].get<std::string>());
    return out;
}
