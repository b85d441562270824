#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

// The bottom message bar with one action, "OK". A new message replaces the one showing.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    explicit SnackBar(QWidget* window);

    void showMessage(const QString& message);
    QString message() const;
    bool isShowing() const { return isVisible(); }
    static constexpr int kDisplayMs = 4000;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QLabel* _text;
    QPushButton* _ok;
    QTimer _timer;
};
