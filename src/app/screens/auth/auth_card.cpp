/*
 * Shows the sign-in form and, when the account needs one, the form for the one-time code, as two
 * pages of one stacked layout. The public fields signinResponse, isLoading and errorMessage are
 * the whole state: the handlers change them and call rebuild, which picks the page and redraws
 * both forms from them. A set signinResponse means the code page. Pressing Enter in a field or the
 * button starts the same detached coroutine, which waits for AuthProvider and then redraws.
 */
#include "app/screens/auth/auth_card.h"

#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_input.h"
#include "app/core/detached.h"
#include "app/providers/auth_provider.h"
#include "app/ui/root_view.h"
#include "app/utils/open_url_in_browser.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

AuthCard::AuthCard(QWidget* parent) : TWView(parent) {
    auto* inside = new QWidget;
    _forms = new QStackedLayout(inside);
    // The sign-in form must go in first: rebuild addresses it as page 0 and the code form as page
    // 1. This call also creates the fields connected below, whose pointers have no value before
    // it.
    _forms->addWidget(buildSignin());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TWCard(inside));
    for (TWInput* field : {_email, _password})
        connect(field, &TWInput::contentChanged, this, &AuthCard::clearErrorOnTyping);
    rebuild();
}

// The code form is made when it is first needed: most starts never show it.
void AuthCard::makeCodeForm() {
    // Runs once per card; a second code form would become page 2 and never be shown, while _code
    // would point into it.
    if (_code)
        return;
    _forms->addWidget(buildMFA());
    connect(_code, &TWInput::contentChanged, this, &AuthCard::clearErrorOnTyping);
}

// Makes the code form even when no code has been asked for. The form is built with empty labels,
// so its texts are filled in at once; the page on show does not change.
TWInput* AuthCard::codeField() {
    if (!_code) {
        makeCodeForm();
        rebuildCodeForm();
    }
    return _code;
}

TWButton* AuthCard::okButton() {
    // Called for its effect: _ok is null until the code form has been built.
    codeField();
    return _ok;
}

QWidget* AuthCard::buildSignin() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(45, 0, 45, 0);
    column->setSpacing(0);
    column->addSpacing(24);
    _signinError = new TWErrorText;
    column->addWidget(_signinError);
    column->addSpacing(24);
    // Labels start empty here and are set in rebuild, so a redraw can bring in another language
    // without building the form anew.
    _email = new TWInput(TWInputType::text, QString());
    _email->setOnSubmit([this] { startDetached(_handleLogin(), "login"); });
    column->addWidget(_email);
    column->addSpacing(24);
    _password = new TWInput(TWInputType::password, QString());
    _password->setOnSubmit([this] { startDetached(_handleLogin(), "login"); });
    column->addWidget(_password);
    column->addSpacing(24);
    _login =
        new TWButton(QString(), TWButtonType::primary, [this] { startDetached(_handleLogin(), "login"); });
    column->addWidget(_login);
    column->addSpacing(20);
    auto* links = new QHBoxLayout;
    links->setSpacing(30);
    // Captured by value below, because the link buttons call their lambdas long after this
    // function has returned.
    const QString host = QString::fromUtf8(Config::ACCOUNT_HOST);
    _signUp = new TWButton(QString(), TWButtonType::link,
                           [host] { openUrlInBrowser(host + QStringLiteral("/auth/signup")); });
    _forgot = new TWButton(QString(), TWButtonType::link,
                           [host] { openUrlInBrowser(host + QStringLiteral("/auth/forgot-password")); });
    links->addStretch(1);
    links->addWidget(_signUp);
    links->addWidget(_forgot);
    links->addStretch(1);
    column->addLayout(links);
    column->addStretch(1);
    return form;
}

QWidget* AuthCard::buildMFA() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(45, 0, 45, 0);
    column->setSpacing(0);
    column->addSpacing(24);
    _mfaError = new TWErrorText;
    column->addWidget(_mfaError);
    column->addSpacing(24);
    _mfaText = twText(QString(), 15, QFont::Normal, Qt::AlignLeft);
    column->addWidget(_mfaText);
    column->addSpacing(24);
    _code = new TWInput(TWInputType::text, QString());
    _code->setOnSubmit([this] { startDetached(_handleResponseMFA(), "code"); });
    column->addWidget(_code);
    column->addSpacing(24);
    _ok = new TWButton(QString(), TWButtonType::primary,
                       [this] { startDetached(_handleResponseMFA(), "code"); });
    column->addWidget(_ok);
    column->addStretch(1);
    return form;
}

void AuthCard::showEvent(QShowEvent* e) {
    TWView::showEvent(e);
    focusShownForm();
}

// _focusedForm starts at -1, so the first showing counts as a change of form. While the card is
// hidden nothing is recorded, which leaves the focus to showEvent.
void AuthCard::focusShownForm() {
    if (!isVisible() || _forms->currentIndex() == _focusedForm)
        return;
    _focusedForm = _forms->currentIndex();
    // Once the form's widgets have shown themselves; never from under an open dialog.
    QTimer::singleShot(0, this, [this] {
        const RootView* root = RootView::of(this);
        if (root && root->topModal())
            return;
        // The current form is looked up when the timer fires, so a form switched in the meantime
        // gets the focus instead of the hidden one.
        tw::focusFirstEmptyField(_forms->currentWidget());
    });
}

QString AuthCard::shownError() const {
    return errorMessage.value_or(QString());
}

void AuthCard::rebuild() {
    // Has to come before setCurrentIndex below, as page 1 does not exist until the code form is
    // made.
    if (signinResponse)
        makeCodeForm();
    rebuildCodeForm();
    _forms->setCurrentIndex(signinResponse ? 1 : 0);
    focusShownForm();
    // Both forms share one errorMessage; the form on show gets it and the other is emptied, here
    // and in rebuildCodeForm.
    _signinError->setMessage(signinResponse ? QString() : errorMessage.value_or(QString()));
    _email->setLabel(msg::landing_page::your_email());
    _password->setLabel(msg::landing_page::password());
    _login->setLabel(msg::landing_page::login());
    _login->setLoading(isLoading);
    for (TWButton* link : {_signUp, _forgot}) {
        link->setLabel(link == _signUp ? msg::landing_page::sign_up()
                                       : msg::landing_page::forgot_your_password());
        // Measured after the label is set, since the width follows the language. The width is
        // rounded up with 2 pixels to spare: a text 71.3 wide gives 72 + 2 = 74.
        link->setButtonWidth(qCeil(QFontMetricsF(link->textFont()).horizontalAdvance(link->text())) + 2);
        link->setButtonHeight(44);
    }
}

void AuthCard::rebuildCodeForm() {
    if (!_code)
        return;
    _mfaError->setMessage(signinResponse ? errorMessage.value_or(QString()) : QString());
    _code->setLabel(msg::landing_page::mfa::enter_6digit_code());
    _mfaText->setText(msg::landing_page::mfa::please_enter_the_code_generated_by_your_authenticator_a());
    // Focus goes straight to the field: the request above it is the field's description, which
    // a screen reader speaks with the field.
    if (_code->lineEdit()->accessibleDescription() != _mfaText->text())
        _code->lineEdit()->setAccessibleDescription(_mfaText->text());
    _ok->setLabel(msg::common::ok());
    _ok->setLoading(isLoading);
}

void AuthCard::clearErrorOnTyping() {
    // Without an error there is nothing to redraw, so ordinary typing does not rebuild the card on
    // each key.
    if (!errorMessage)
        return;
    errorMessage.reset();
    rebuild();
}

QCoro::Task<void> AuthCard::_handleLogin() {
    // The card may be destroyed while the request runs. The pointer then turns null, and the
    // coroutine must end before it touches a member again.
    QPointer<AuthCard> self(this);
    isLoading = true;
    rebuild();
    SignInStep step;
    try {
        step = co_await AuthProvider::instance().signIn(_email->text(), _password->text());
    } catch (const std::exception& e) {
        // A lost link: the form stops waiting and says so; the loading screen follows.
        step.error = msg::error::error_message(::errorMessage(e));
    }
    if (!self)
        co_return;
    isLoading = false;
    switch (step.result) {
    case SignInStep::Result::signedIn:
        errorMessage.reset();
        break;
    case SignInStep::Result::codeNeeded:
        // Setting the response is what moves the card on: rebuild below then makes the code form,
        // shows it and gives it the focus.
        signinResponse = std::move(step.response);
        break;
    case SignInStep::Result::failed:
        errorMessage = step.error;
        break;
    }
    rebuild();
}

QCoro::Task<void> AuthCard::_handleResponseMFA() {
    QPointer<AuthCard> self(this);
    isLoading = true;
    rebuild();
    // Copied out before the wait, so the request does not depend on signinResponse staying as it
    // is.
    const QString mfaId = signinResponse && signinResponse->mfaId ? *signinResponse->mfaId : QString();
    SignInStep step;
    try {
        step = co_await AuthProvider::instance().submitCode(mfaId, _code->text());
    } catch (const std::exception& e) {
        step.error = msg::error::error_message(::errorMessage(e));
    }
    if (!self)
        co_return;
    // A failure without backToSignIn keeps the code form and the typed code for another try. With
    // it the card returns to sign-in; the email stays, so the focus normally lands in the emptied
    // password field.
    if (step.result == SignInStep::Result::failed && step.backToSignIn) {
        // Emptied first: emptying counts as typing and clears the error, set just after.
        _password->setText(QString());
        _code->setText(QString());
        signinResponse.reset();
    }
    isLoading = false;
    // Set after signinResponse is reset, so after a return to sign-in the error appears on that
    // form. Success leaves signinResponse set, and the card goes on showing the code form.
    if (step.result == SignInStep::Result::failed)
        errorMessage = step.error;
    else
        errorMessage.reset();
    rebuild();
}
