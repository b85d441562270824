#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class TWElidedLabel;
class TWLabelButton;
class TWPressable;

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

    TWPressable* accountButton() const { return _account; }
    TWElidedLabel* planLabel() const;
    TWElidedLabel* accountLabel() const { return _accountText; }
    TWLabelButton* planButton() const { return _plan; }
    // Opens the account menu below the account button; its texts are read now.
    QWidget* openMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    // Null until made: the event filter sees events while the bar is still being built.
    QWidget* _logo = nullptr;
    TWLabelButton* _plan = nullptr;
    TWPressable* _account = nullptr;
    TWElidedLabel* _accountText = nullptr;
    std::function<void()> _onLogo;
    std::function<void()> _onPlan;
    std::function<void(TWTopbarItem)> _onItem;
};
