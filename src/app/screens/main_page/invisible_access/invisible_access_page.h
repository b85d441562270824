#pragma once

#include "app/components/tw_view.h"

#include <QCoro/QCoroTask>

#include <optional>

class InvAccessLeft;
class InvAccessRight;
class Layout2Columns;
class QVBoxLayout;

// The Invisible Access page: the left pane alone, or beside the world map when the window
// is wide enough. It loads the node data 10 ms after it opens and drops the ready state
// 10 ms after it closes, so that every visit starts from fresh lists.
class InvisibleAccessPage : public TWView {
    Q_OBJECT
public:
    explicit InvisibleAccessPage(QWidget* parent = nullptr);
    ~InvisibleAccessPage() override;
    void rebuild() override;

    // Why loading the node data failed; none while it has not failed.
    std::optional<QString> errorMessage;

    InvAccessLeft* left() const { return _left; }
    // The map pane; none while the window is too narrow for it.
    InvAccessRight* right() const { return _right; }
    bool showsMap() const { return _columns != nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> load();
    void applyLayout();

    QVBoxLayout* _layout;
    InvAccessLeft* _left;
    Layout2Columns* _columns = nullptr;
    InvAccessRight* _right = nullptr;
};

// The page for the main page's Invisible Access route.
QWidget* createInvisibleAccessPage();
