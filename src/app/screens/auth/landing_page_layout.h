#pragma once

#include "app/components/tw_view.h"

class LayoutCentered;

// The frame of every screen before sign-in: background, logo, "Become Invisible", the
// body, and the footer with the version and "Change language".
class LandingPageLayout : public TWView {
    Q_OBJECT
public:
    explicit LandingPageLayout(QWidget* body, QWidget* parent = nullptr);
    void setBody(QWidget* body);
    QWidget* body() const { return _body; }
    LayoutCentered* layoutCentered() const { return _layout; }
    void rebuild() override;

private:
    LayoutCentered* _layout;
    class QVBoxLayout* _column;
    QWidget* _body = nullptr;
};
