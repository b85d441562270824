#pragma once

#include "app/providers/sdk_state.h"
#include "cli/cli.h"

#include <optional>

#include <QCommandLineParser>
#include <QCoro/QCoroTask>

// One command of the program: its options and what it does. `run` returns the exit status,
// or throws CliExit (and the error objects of the service) to end with a message.
struct Command {
    const char* name;     // "status", "service connect"
    const char* synopsis; // the arguments after the name, for the usage line
    const char* summary;
    void (*setup)(QCommandLineParser& parser);
    QCoro::Task<int> (*run)(Cli& cli);
};

const QList<Command>& commands();

// Commands, by the feature they belong to.
void setupStatus(QCommandLineParser& parser);
QCoro::Task<int> runStatus(Cli& cli);
void setupWatch(QCommandLineParser& parser);
QCoro::Task<int> runWatch(Cli& cli);
void setupConnect(QCommandLineParser& parser);
QCoro::Task<int> runConnect(Cli& cli);
void setupDisconnect(QCommandLineParser& parser);
QCoro::Task<int> runDisconnect(Cli& cli);
void setupNodes(QCommandLineParser& parser);
QCoro::Task<int> runNodes(Cli& cli);
void setupServices(QCommandLineParser& parser);
QCoro::Task<int> runServices(Cli& cli);
void setupServiceConnect(QCommandLineParser& parser);
QCoro::Task<int> runServiceConnect(Cli& cli);
void setupLogin(QCommandLineParser& parser);
QCoro::Task<int> runLogin(Cli& cli);
void setupLogout(QCommandLineParser& parser);
QCoro::Task<int> runLogout(Cli& cli);
void setupLog(QCommandLineParser& parser);
QCoro::Task<int> runLog(Cli& cli);
void setupSettings(QCommandLineParser& parser);
QCoro::Task<int> runSettings(Cli& cli);

// Shared by the commands.
QString sdkStateName(SDKState state); // "connected", the --json form
// Follows the route's state from its creation (so that no event between a request and the
// wait is missed) until `done` holds, or `failed` gives the message of a wait that ends with 1.
class RouteWatch {
public:
    RouteWatch(std::function<bool(SDKState)> done, std::function<QString(SDKState)> failed);
    ~RouteWatch();
    // With a spinner naming the state; the deadline of the run ends it with the state it saw.
    QCoro::Task<void> wait(Cli& cli);

private:
    void evaluate();
    std::function<bool(SDKState)> _done;
    std::function<QString(SDKState)> _failed;
    QMetaObject::Connection _connection;
    bool _reached = false;
    QString _failure;
    Terminal* _spinner = nullptr;
};

// Arms `watch` for a start: done once connected; failed when the state falls back to disconnected
// after the service reported the start. `failure` takes the state's line as %1.
void watchStart(std::optional<RouteWatch>& watch, const QString& failure);
