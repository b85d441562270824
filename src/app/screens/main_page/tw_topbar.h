#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class TWElidedLabel;

enum class TWTopbarItem { myAccount, settings, changeLanguage, reportBug, signOut };

// The top bar: the white logo, the plan text and the account button with its menu.
class TWTopbar : public QWidget {
    Q_OBJECT
public:
    explicit TWTopbar(QWidget* parent = nullptr);

    void setAccountText(const QString& text);
    void setPlanText(const QString& text);
    void setOnLogo(std::function<void()> action) { _onLogo = std::move(action); }
    void setOnPlan(std::function<void()> action) { _onPlan = std::move(action); }
    void setOnItem(std::function<void(TWTopbarItem)> action) { _onItem = std::move(action); }

    QWidget* accountButton() const { return _account; }
    TWElidedLabel* planLabel() const { return _plan; }
    TWElidedLabel* accountLabel() const { return _accountText; }
    // Opens the account menu below the account button; its texts are read now.
    QWidget* openMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Null until made: the event filter sees events while the bar is still being built.
    QWidget* _logo = nullptr;
    TWElidedLabel* _plan = nullptr;
    QWidget* _account = nullptr;
    TWElidedLabel* _accountText = nullptr;
    std::function<void()> _onLogo;
    std::function<void()> _onPlan;
    std::function<void(TWTopbarItem)> _onItem;
};
