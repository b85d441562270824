#include "runtime/log_desktop.h"

#include <cstdio>

Logger* Logger::_instance = nullptr;

Logger& Logger::instance() {
    if (!_instance)
        _instance = new Logger();
    return *_instance;
}

namespace {
struct LevelStyle {
    const char* label;
    int colour; // ANSI 256-colour number, 0 for a plain label
};

LevelStyle styleOf(LogLevel level) {
    switch (level) {
    case LogLevel::trace:
        return {"[T]", 244};
    case LogLevel::debug:
        return {"[D]", 0};
    case LogLevel::info:
        return {"[I]", 12};
    case LogLevel::warning:
        return {"[W]", 208};
    case LogLevel::error:
        return {"[E]", 196};
    case LogLevel::fatal:
        return {"[FATAL]", 199};
    }
    return {"[D]", 0};
}
} // namespace

QString Logger::formatLine(LogLevel level, const QString& message, const std::optional<QString>& error) {
    const LevelStyle style = styleOf(level);
    QString line;
    if (style.colour)
        line = QStringLiteral("\033[38;5;%1m%2\033[0m").arg(style.colour).arg(QLatin1String(style.label));
    else
        line = QLatin1String(style.label);
    // Label, a space, the (empty) time field, a space, the message.
    line += QLatin1String("  ") + message;
    if (error)
        line += QLatin1String("  ERROR: ") + *error;
    return line;
}

void Logger::log(LogLevel level, const QString& message, std::optional<QString> error) {
    QByteArray line = formatLine(level, message, error).toUtf8();
    line += '\n';
    if (_sink) {
        _sink(line);
        return;
    }
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}
