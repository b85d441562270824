#pragma once

#include "shared/common.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Standard output and standard error of the command line: colours only on a terminal and
// without NO_COLOR, a spinner on standard error only on a terminal, tables that fit 80 columns.
class Terminal : public QObject {
    Q_OBJECT
public:
    Terminal();

    bool stdoutIsTerminal() const { return _stdoutTty; }
    bool stdinIsTerminal() const { return _stdinTty; }
    bool stderrIsTerminal() const { return _stderrTty; }

    enum class Style { bold, dim, accent, good, warn, error };
    // The text wrapped in the style's escape sequences when standard output takes colours.
    QString style(const QString& text, Style s) const;
    QString styleErr(const QString& text, Style s) const;

    void out(const QString& line); // one line on standard output
    void err(const QString& line); // one line on standard error
    void raw(const QByteArray& bytes);
    void prompt(const QString& text); // on standard error, without a line feed
    void jsonLine(const Json& object);

    // Rows under a heading, columns two spaces apart; the widest columns named in `shrinkable`
    // give way (with an ellipsis) so that a row never passes 80 columns.
    void table(const QStringList& heading, const QList<QStringList>& rows, const QList<int>& shrinkable);

    void startSpinner(const QString& text);
    void setSpinnerText(const QString& text);
    void stopSpinner();

    // Outside text (names, countries, the service's log) made safe for a terminal: control
    // characters other than line feed and tab become visible escapes.
    static QString plain(const QString& text, bool keepLineBreaks = false);
    // Columns a text takes (one per code point; good enough for the scripts the service sends).
    static int width(const QString& text);
    static QString fit(const QString& text, int width);

private:
    void drawSpinner();
    bool _stdinTty, _stdoutTty, _stderrTty;
    bool _colourOut, _colourErr;
    bool _unicode;
    QTimer _spinTimer;
    QString _spinText;
    int _frame = 0;
    bool _spinning = false;
};
