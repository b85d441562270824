#pragma once

#include "app/components/tw_view.h"
#include "app/providers/invisible_service_provider.h"
#include "app/providers/sdk_state.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class StateDot;
class TWButton;
class TWInput;
class TWLoadingIcon;

// The services pane: the list of the tenant's services or a custom service, the tunnel's
// status and its connect button. Everything it shows is read from InvisibleServiceProvider;
// it keeps only the two custom fields' texts, for as long as it is on screen.
class InvServLeft : public TWView {
    Q_OBJECT
public:
    explicit InvServLeft(QWidget* parent = nullptr);
    ~InvServLeft() override;
    void rebuild() override;

    // The texts of the custom form's two fields.
    QLineEdit* publicIpController() const;
    QLineEdit* privateUrlController() const;

    // The status row's text, or the connect button's label when `forButton`.
    static QString getCurrentStatusText(SDKState state, bool forButton);

    // What is on screen, for tests and screenshots.
    bool showsLoading() const;
    bool showsError() const;
    QLabel* errorText() const { return _errorText; }
    TWLoadingIcon* loadingIcon() const { return _loadingIcon; }
    QLabel* titleLabel() const { return _title; }
    QLabel* statusLabel() const { return _status; }
    StateDot* statusDot() const { return _dot; }
    QLabel* emptyText() const { return _empty; }
    QLabel* selectCaption() const { return _caption; }
    TWButton* serviceSelector() const { return _selector; }
    TWInput* publicIpField() const { return _publicIp; }
    TWInput* privateUrlField() const { return _privateUrl; }
    // The connect button as it shows now (primary while disconnected, secondary otherwise).
    TWButton* connectButton() const;
    TWButton* modeLink() const { return _modeLink; }
    TWButton* openInBrowserButton() const { return _openInBrowser; }

    // The selector's press: the list of services, with the selected entry marked.
    void openSelectServiceDialog();
    // The connect button's press, naming the state the button showed.
    void onConnectPressed();
    InvisibleServiceProvider::CustomForm form() const;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void renderPredefinedServices(SDKState state);
    void renderCustomService(SDKState state);
    void renderConnectButton(SDKState state, bool shown);
    void placeOpenInBrowser();

    bool _opened = false;
    QStackedLayout* _stack;
    TWLoadingIcon* _loadingIcon;
    QScrollArea* _scroll;
    QLabel* _errorText;
    QLabel* _title;
    StateDot* _dot;
    QLabel* _status;
    QWidget* _predefined;
    QLabel* _empty;
    QLabel* _caption;
    TWButton* _selector;
    QWidget* _custom;
    TWInput* _publicIp;
    TWInput* _privateUrl;
    QWidget* _connectRow;
    TWButton* _connectPrimary;
    TWButton* _connectSecondary;
    TWButton* _modeLink;
    TWButton* _openInBrowser;
    // The state the connect button last showed: a press names it.
    SDKState _shownState = SDKState::disconnected;
};
