#pragma once

#include "app/components/tw_view.h"

class QLabel;
class TWButton;

// Asks the user to install a newer client; the only way forward is the download page.
class NeedToUpgradeCard : public TWView {
    Q_OBJECT
public:
    explicit NeedToUpgradeCard(QWidget* parent = nullptr);
    void rebuild() override;

private:
    QLabel* _title;
    QLabel* _text;
    TWButton* _download;
};
