#pragma once

#include <QString>

#include <functional>
#include <optional>

enum class LogLevel { trace, debug, info, warning, error, fatal };

// The app-wide logger: one labelled, coloured line per event on the standard output.
class Logger {
public:
    static Logger& instance();

    void trace(const QString& message) { log(LogLevel::trace, message); }
    void debug(const QString& message) { log(LogLevel::debug, message); }
    void info(const QString& message) { log(LogLevel::info, message); }
    void warning(const QString& message) { log(LogLevel::warning, message); }
    void error(const QString& message, std::optional<QString> error = std::nullopt) {
        log(LogLevel::error, message, std::move(error));
    }
    void fatal(const QString& message) { log(LogLevel::fatal, message); }

    void log(LogLevel level, const QString& message, std::optional<QString> error = std::nullopt);

    // The printed text of one event, without its line feed.
    static QString formatLine(LogLevel level, const QString& message, const std::optional<QString>& error);

    // Replaces the output (tests); an empty function restores the standard output.
    using Sink = std::function<void(const QByteArray& line)>;
    void setSink(Sink sink) { _sink = std::move(sink); }

private:
    Logger() = default;
    static Logger* _instance;
    Sink _sink;
};

// Text for a log line: control characters (a terminal would act on escape sequences, line
// breaks would forge lines) become visible escapes such as \n and \x1b.
QString escapeControlCharacters(const QString& text);

inline Logger& logger() {
    return Logger::instance();
}
