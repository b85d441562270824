#pragma once

#include <QLineEdit>
#include <QWidget>

#include <functional>

enum class TWInputType { text, password };

// A single-line outlined text field with a label that floats in the outline.
class TWInput : public QWidget {
    Q_OBJECT
public:
    TWInput(TWInputType type, const QString& label, QWidget* parent = nullptr);
    ~TWInput() override;

    // The field's text lives in its line edit, which survives every refresh of the screen.
    QLineEdit* lineEdit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setText(const QString& text) { _edit->setText(text); }
    void setLabel(const QString& label);
    QString label() const { return _label; }
    void setDisabledState(bool disabled);
    void setOnSubmit(std::function<void()> onSubmit) { _onSubmit = std::move(onSubmit); }
    bool labelFloats() const;

    QSize sizeHint() const override { return QSize(200, 56); }

signals:
    // Typing, deleting, moving the cursor, or being emptied by the program.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect innerRect() const;
    QString decoratedLabel() const { return QStringLiteral("  ") + _label + QLatin1Char(' '); }

    // Focus given by the program to a pointer user: the label floats only once typing starts,
    // so the screen looks as it did.
    bool _quietFocus = false;
    TWInputType _type;
    QString _label;
    QLineEdit* _edit;
    std::function<void()> _onSubmit;
};
