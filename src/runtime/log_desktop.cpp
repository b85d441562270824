/*
 * Turns a log event into one labelled line and hands it to the sink, or to the standard output
 * when no sink is set. log() gets its text from formatLine(), which picks the label style and
 * escapes the message and the error text, so the line feed that log() appends is the only one in
 * the line. The logger is created at the first use and then shared by later callers.
 */
#include "runtime/log_desktop.h"

#include <algorithm>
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
    // Reached for a value outside the enumerators, which is then labelled like debug.
    return {"[D]", 0};
}
} // namespace

QString escapeControlCharacters(const QString& text) {
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        // Covers the C0 controls, DEL with the C1 controls, and the Unicode line and paragraph
        // separators.
        return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
    };
    // Ordinary text is returned as it is, sharing its data instead of building a copy.
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c.unicode() <= 0xff ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString Logger::formatLine(LogLevel level, const QString& message, const std::optional<QString>& error) {
    const LevelStyle style = styleOf(level);
    QString line;
    if (style.colour)
        line = QStringLiteral("\033[38;5;%1m%2\033[0m").arg(style.colour).arg(QLatin1String(style.label));
    else
        line = QLatin1String(style.label);
    // Label, a space, the (empty) time field, a space, the message.
    line += QLatin1String("  ") + escapeControlCharacters(message);
    if (error)
        line += QLatin1String("  ERROR: ") + escapeControlCharacters(*error);
    return line;
}

void Logger::log(LogLevel level, const QString& message, std::optional<QString> error) {
    QByteArray line = formatLine(level, message, error).toUtf8();
    line += '\n';
    if (_sink) {
        // The sink receives UTF-8 bytes including the line feed, unlike the result of
        // formatLine().
        _sink(line);
        return;
    }
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed per event, because a standard output that is a pipe or a file is otherwise buffered
    // in blocks.
    std::fflush(stdout);
}
