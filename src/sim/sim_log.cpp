/*
 * Filters, stamps and stores log lines. The level methods all pass through write, which asks
 * accepts first, then appends to the ring buffer and, if echo is on, prints. printLine bypasses
 * both filter and buffer, so its direct callers are heard even when echo is off.
 */
#include "sim/sim_log.h"

#include <QDateTime>

#include <cstdio>

namespace {
const char* levelText(SimLog::Level level) {
    switch (level) {
    case SimLog::Level::debug:
        return "debug";
    case SimLog::Level::info:
        return "info";
    case SimLog::Level::warning:
        return "warning";
    case SimLog::Level::error:
        return "error";
    }
    return "info";
}
} // namespace

// Maps the client's finer scale onto four levels: Data, Trace and Debug all let everything
// through, while Warning passes warnings and errors.
bool SimLog::accepts(Level level) const {
    switch (_level) {
    case SDKLogLevel::Data:
    case SDKLogLevel::Trace:
    case SDKLogLevel::Debug:
        return true;
    case SDKLogLevel::Info:
        return level != Level::debug;
    case SDKLogLevel::Warning:
        return level == Level::warning || level == Level::error;
    case SDKLogLevel::Error:
        return level == Level::error;
    case SDKLogLevel::None:
        return false;
    }
    return true;
}

void SimLog::write(Level level, const QString& text) {
    if (!accepts(level))
        return;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                         QStringLiteral(" [") + QLatin1String(levelText(level)) + QStringLiteral("] ") + text;
    _lines.push_back(line);
    // Trimming after the append keeps the newest line and at most kCapacity lines.
    while (_lines.size() > kCapacity)
        _lines.pop_front();
    if (_echo)
        printLine(line);
}

QString SimLog::text() const {
    QString out;
    for (const QString& line : _lines) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += line;
    }
    return out;
}

void SimLog::printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Standard output is block-buffered when piped, so without the flush a waiting reader would
    // see lines late.
    std::fflush(stdout);
}
