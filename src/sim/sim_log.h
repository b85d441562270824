#pragma once

#include "models/sdk_model.h"

#include <QString>

#include <deque>

// The service's own log: each line goes to standard output (unless quiet) and into a ring
// buffer, which get_log hands to the client. Lines never carry request arguments, so no
// password or one-time code can reach it.
class SimLog {
public:
    enum class Level { debug, info, warning, error };
    static constexpr size_t kCapacity = 2000;

    void setEcho(bool echo) { _echo = echo; }
    // Lines below the configured level are dropped; None drops every line.
    void setLevel(SDKLogLevel level) { _level = level; }
    SDKLogLevel level() const { return _level; }

    void debug(const QString& text) { write(Level::debug, text); }
    void info(const QString& text) { write(Level::info, text); }
    void warning(const QString& text) { write(Level::warning, text); }
    void error(const QString& text) { write(Level::error, text); }

    // The buffered lines, oldest first, joined by line feeds.
    QString text() const;

    // Writes one line to standard output and flushes it (readiness line, control answers).
    static void printLine(const QString& line);

private:
    void write(Level level, const QString& text);
    bool accepts(Level level) const;

    std::deque<QString> _lines;
    bool _echo = true;
    SDKLogLevel _level = SDKLogLevel::Info;
};
