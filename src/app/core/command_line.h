#pragma once

#include <QString>
#include <QStringList>

// The client's command line: only --help and --version; started without options it opens
// its window. Parsed before the toolkit starts, so both answers need no display.
struct CommandLine {
    enum class Action { run, help, version, usageError };

    Action action = Action::run;
    // What to print: the help or version text on standard output, or the error on standard error.
    QString text;

    int exitStatus() const { return action == Action::usageError ? 2 : 0; }

    // `arguments` as in argv, the program's name first.
    static CommandLine parse(const QStringList& arguments);
    static QString helpText();
    static QString versionText();
};
