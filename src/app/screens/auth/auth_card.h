#pragma once

#include "app/components/tw_view.h"
#include "models/user_model.h"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QStackedLayout;
class TWButton;
class TWErrorText;
class TWInput;

// The sign-in form and its second step, the one-time code.
class AuthCard : public TWView {
    Q_OBJECT
public:
    explicit AuthCard(QWidget* parent = nullptr);
    void rebuild() override;

    // The card's state, for as long as it is on screen.
    std::optional<PlatformSigninResponse> signinResponse;
    bool isLoading = false;
    std::optional<QString> errorMessage;

    TWInput* emailField() const { return _email; }
    TWInput* passwordField() const { return _password; }
    TWInput* codeField();
    TWButton* loginButton() const { return _login; }
    TWButton* okButton();
    bool showsCodeForm() const { return signinResponse.has_value(); }
    QString shownError() const;

    QCoro::Task<void> _handleLogin();
    QCoro::Task<void> _handleResponseMFA();

protected:
    void showEvent(QShowEvent* e) override;

private:
    // On a change of form (not on a redraw), the user starts in its first empty field.
    void focusShownForm();
    int _focusedForm = -1;
    QWidget* buildSignin();
    QWidget* buildMFA();
    void makeCodeForm();
    void rebuildCodeForm();
    void clearErrorOnTyping();

    QStackedLayout* _forms;
    TWErrorText* _signinError;
    TWErrorText* _mfaError = nullptr;
    TWInput* _email;
    TWInput* _password;
    TWInput* _code = nullptr;
    TWButton* _login;
    TWButton* _ok = nullptr;
    TWButton* _signUp;
    TWButton* _forgot;
    QLabel* _mfaText = nullptr;
};
