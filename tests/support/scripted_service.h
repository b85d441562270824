#pragma once

#include "shared/common.h"
#include "support/fake_server.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <string>

// A node of the service's lists, active, with a location.
Json node(const std::string& address, const std::string& country);

// A service inside the test that answers every request line by its procedure, from data the
// test sets, so that a flow's requests can be read back in order. A procedure can be held: its
// requests wait unanswered until the test releases them.
class ScriptedService {
public:
    ScriptedService();

    QString path() const { return _server->path(); }
    FakeServer& server() { return *_server; }
    bool waitForClient() { return _server->waitForClient(); }

    // The reply's data of a procedure (an empty object when none is set).
    void setData(const std::string& procedure, Json data) { _data[procedure] = std::move(data); }
    // The reply of a procedure is this error body instead ({"error_class": ..., ...}).
    void setError(const std::string& procedure, Json body) { _errors[procedure] = std::move(body); }
    // Requests of this procedure stay unanswered until released.
    void hold(const std::string& procedure) { _held.insert(procedure); }
    void release(const std::string& procedure);
    // Ends the link when a request of this procedure arrives, without answering it.
    void dropOn(const std::string& procedure) { _dropOn.insert(procedure); }

    // Answers what arrived since the last call (call it while spinning the event loop).
    void answer();
    // The procedures received, in order, from position `from` on.
    QList<std::string> procedures(qsizetype from = 0) const;
    qsizetype count() const { return _server->lines().size(); }

private:
    void reply(const Json& request);

    std::unique_ptr<FakeServer> _server;
    std::map<std::string, Json> _data;
    std::map<std::string, Json> _errors;
    QSet<std::string> _held;
    QSet<std::string> _dropOn;
    QList<Json> _waiting;
    qsizetype _answered = 0;
    bool _dropped = false;
};
