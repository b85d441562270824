#pragma once

#include "app/components/tw_view.h"
#include "app/providers/sdk_state.h"

#include <QCoro/QCoroTask>

#include <optional>

class AppView;
class InvAccessAdvancedCustomization;
class QCheckBox;
class QLabel;
class QScrollArea;
class QStackedLayout;
class TWButton;
class TWLoadingIcon;

// The left pane of Invisible Access: status, target country, connect button, options and
// node customisation; or the spinner while loading, or why loading failed.
class InvAccessLeft : public TWView {
    Q_OBJECT
public:
    explicit InvAccessLeft(std::optional<QString> errorMessage = std::nullopt, QWidget* parent = nullptr);
    void setErrorMessage(std::optional<QString> errorMessage);
    void rebuild() override;

    static QString getCurrentStatusText(SDKState state);
    static QString getButtonLabel(SDKState state);

    enum class Body { error, loading, content };
    Body body() const { return _body; }

    QLabel* errorLabel() const { return _errorText; }
    TWLoadingIcon* spinner() const { return _spinner; }
    QLabel* statusLabel() const { return _status; }
    QWidget* statusDot() const { return _dot; }
    QLabel* holonodeTitle() const { return _holoTitle; }
    // Rich text: the country is bold.
    QLabel* holonodeDetails() const { return _holoDetails; }
    TWButton* countryButton() const { return _country; }
    // The connect button of the current state (primary while disconnected, else secondary).
    TWButton* connectButton() const;
    QCheckBox* autoRetryBox() const { return _autoRetry; }
    QCheckBox* killSwitchBox() const { return _killSwitch; }
    QLabel* autoRetryText() const { return _autoRetryText; }
    QLabel* killSwitchText() const { return _killSwitchText; }
    TWButton* customizeButton() const { return _customize; }
    InvAccessAdvancedCustomization* customization() const { return _custom; }
    // None while the window cannot be resized for the map.
    TWButton* mapButton() const;
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* renderCheckbox(QCheckBox** box, QLabel** text, void (InvAccessLeft::*onClick)(bool));
    QWidget* renderLoading();
    QWidget* renderErrorMessage();
    QWidget* renderContent();
    void renderOpenMapButton();
    void placeMapButton();
    void onAutoRetryClicked(bool value);
    void onKillSwitchClicked(bool value);
    void onCountryPressed();
    // The connect button's press, naming the state the button showed.
    void onConnectPressed();
    AppView* context() const;

    std::optional<QString> _errorMessage;
    Body _body = Body::loading;
    // The state the connect button last showed: a press names it.
    SDKState _shownState = SDKState::disconnected;
    QStackedLayout* _stack;
    QWidget* _errorView;
    QLabel* _errorText;
    QWidget* _loadingView;
    TWLoadingIcon* _spinner;
    QScrollArea* _scroll;
    QWidget* _content; // the scroll area's content, held hidden under the pane until it first shows
    QWidget* _dot;
    QLabel* _title;
    QLabel* _status;
    QLabel* _holoTitle;
    QLabel* _holoDetails;
    TWButton* _country;
    TWButton* _connectPrimary;
    TWButton* _connectSecondary;
    QCheckBox* _autoRetry;
    QLabel* _autoRetryText;
    QCheckBox* _killSwitch;
    QLabel* _killSwitchText;
    TWButton* _customize;
    InvAccessAdvancedCustomization* _custom;
    TWButton* _mapButton;
};
