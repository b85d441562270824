/*
 * Turns the client's text, tables and JSON into bytes on standard output and standard error. The
 * constructor settles once which streams are terminals, which take colours and whether the
 * locale's codeset is UTF-8; the later calls only read those answers. The out and err methods lift
 * a running spinner off its line and redraw it afterwards, and table prints through out. The raw,
 * prompt and jsonLine methods leave the spinner alone, so they belong outside a spin.
 */
#include "cli/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <unistd.h>

namespace {
bool colourAllowed(int fd) {
    // https://no-color.org: any non-empty NO_COLOR turns colours off.
    if (!qEnvironmentVariableIsEmpty("NO_COLOR"))
        return false;
    if (qEnvironmentVariable("TERM") == QLatin1String("dumb"))
        return false;
    return isatty(fd) == 1;
}

const char* sequence(Terminal::Style s) {
    switch (s) {
    case Terminal::Style::bold:
        return "1";
    case Terminal::Style::dim:
        return "2";
    case Terminal::Style::accent:
        return "1;38;5;39";
    case Terminal::Style::good:
        return "32";
    case Terminal::Style::warn:
        return "33";
    case Terminal::Style::error:
        return "31";
    }
    return "0";
}

// Flushing after each write keeps the two streams in order on a shared terminal: buffered output
// could otherwise appear after the spinner is redrawn.
void writeAll(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

Terminal::Terminal()
    : _stdinTty(isatty(0) == 1), _stdoutTty(isatty(1) == 1), _stderrTty(isatty(2) == 1),
      _colourOut(colourAllowed(1)), _colourErr(colourAllowed(2)) {
    // nl_langinfo reports the locale chosen with setlocale, so that call has to come before this
    // constructor. Any codeset but UTF-8 selects the ASCII spinner frames.
    const char* codeset = nl_langinfo(CODESET);
    _unicode = codeset && QByteArray(codeset) == "UTF-8";
    _spinTimer.setInterval(100);
    connect(&_spinTimer, &QTimer::timeout, this, [this] {
        ++_frame;
        drawSpinner();
    });
}

QString Terminal::style(const QString& text, Style s) const {
    if (!_colourOut)
        return text;
    // Both values go in with one arg call, so a "%1" inside the text stays as it is.
    return QStringLiteral("\033[%1m%2\033[0m").arg(QLatin1String(sequence(s)), text);
}

QString Terminal::styleErr(const QString& text, Style s) const {
    if (!_colourErr)
        return text;
    return QStringLiteral("\033[%1m%2\033[0m").arg(QLatin1String(sequence(s)), text);
}

void Terminal::out(const QString& line) {
    const bool spinning = _spinning;
    // The spinner is erased even though the line goes to the other stream, because both may show
    // on the same terminal row.
    if (spinning)
        writeAll(stderr, "\r\033[K");
    writeAll(stdout, (line + QLatin1Char('\n')).toUtf8());
    if (spinning)
        drawSpinner();
}

void Terminal::err(const QString& line) {
    const bool spinning = _spinning;
    if (spinning)
        writeAll(stderr, "\r\033[K");
    writeAll(stderr, (line + QLatin1Char('\n')).toUtf8());
    if (spinning)
        drawSpinner();
}

void Terminal::raw(const QByteArray& bytes) {
    writeAll(stdout, bytes);
}

void Terminal::prompt(const QString& text) {
    writeAll(stderr, text.toUtf8());
}

void Terminal::jsonLine(const Json& object) {
    // An indent of -1 keeps the object on one line, and invalid UTF-8 becomes the replacement
    // character where the strict handler would throw.
    std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    writeAll(stdout, QByteArray::fromStdString(text));
}

QString Terminal::plain(const QString& text, bool keepLineBreaks) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Without keepLineBreaks a line feed is escaped too, as \x0a, so one value cannot split a
        // table row.
        if (keepLineBreaks && (u == u'\n' || u == u'\t')) {
            out += c;
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

int Terminal::width(const QString& text) {
    return int(text.toUcs4().size());
}

QString Terminal::fit(const QString& text, int w) {
    const QList<uint> points = text.toUcs4();
    if (points.size() <= w)
        return text;
    if (w <= 1)
        return QString(w, QLatin1Char('.'));
    // One column is kept for the ellipsis: "Germany" fitted to 5 becomes "Germ…".
    QList<uint> kept = points.first(w - 1);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()) +
           QStringLiteral("…");
}

void Terminal::table(const QStringList& heading, const QList<QStringList>& rows,
                     const QList<int>& shrinkable) {
    constexpr int kLine = 80;
    constexpr int kGap = 2;
    const qsizetype columns = heading.size();
    QList<int> widths(columns, 0);
    for (qsizetype c = 0; c < columns; ++c)
        widths[c] = width(heading[c]);
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < columns && c < row.size(); ++c)
            widths[c] = std::max(widths[c], width(row[c]));
    auto total = [&] {
        int sum = int(kGap * (columns - 1));
        for (int w : widths)
            sum += w;
        return sum;
    };
    // Take a column at a time from the widest shrinkable one until the row fits.
    while (total() > kLine) {
        int widest = -1;
        for (int c : shrinkable)
            if (widest < 0 || widths[c] > widths[widest])
                widest = c;
        if (widest < 0 || widths[widest] <= std::max(8, width(heading[widest])))
            break;
        --widths[widest];
    }
    auto render = [&](const QStringList& cells, bool head) {
        QString line;
        for (qsizetype c = 0; c < columns; ++c) {
            // Cells are cut and padded before any styling, since escape sequences would count as
            // width. A missing cell prints as blanks, and the last column gets no padding.
            QString cell = fit(c < cells.size() ? cells[c] : QString(), widths[c]);
            if (c + 1 < columns)
                cell += QString(widths[c] - width(cell) + kGap, QLatin1Char(' '));
            line += cell;
        }
        out(head ? style(line, Style::bold) : line);
    };
    render(heading, true);
    for (const QStringList& row : rows)
        render(row, false);
}

void Terminal::startSpinner(const QString& text) {
    _spinText = text;
    // Off a terminal the text is stored but _spinning stays false, so the other spinner calls draw
    // nothing.
    if (!_stderrTty)
        return;
    _spinning = true;
    _frame = 0;
    drawSpinner();
    _spinTimer.start();
}

void Terminal::setSpinnerText(const QString& text) {
    _spinText = text;
    if (_spinning)
        drawSpinner();
}

void Terminal::stopSpinner() {
    if (!_spinning)
        return;
    _spinning = false;
    _spinTimer.stop();
    writeAll(stderr, "\r\033[K");
}

void Terminal::drawSpinner() {
    static const char* const unicodeFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
    static const char* const asciiFrames[] = {"|", "/", "-", "\\"};
    const char* frame = _unicode ? unicodeFrames[_frame % 10] : asciiFrames[_frame % 4];
    QString line = QString::fromUtf8(frame) + QLatin1Char(' ') + _spinText;
    // Staying below 80 columns keeps the line from wrapping on an 80-column terminal; "\r" returns
    // only to the start of the last row. The closing erase removes what a longer earlier text left
    // behind.
    line = fit(line, 79);
    writeAll(stderr, "\r" + styleErr(line, Style::dim).toUtf8() + "\033[K");
}
