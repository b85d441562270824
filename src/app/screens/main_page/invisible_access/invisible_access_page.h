#pragma once

#include "app/components/tw_view.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class InvAccessLeft;
class InvAccessRight;
class Layout2Columns;
class QVBoxLayout;

// The Invisible Access page: the left pane alone, or beside the world map when the window
// is wide enough. It loads the node data 10 ms after it opens and drops the ready state
// 10 ms after it closes, so that every visit starts from fresh lists. While the map is not
// shown, the page makes it ahead of time once it is idle, laid out and drawn for the size the
// map button gives it, so that the button shows it without building it first.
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
    // The map pane made ahead of time, hidden; none while the map shows or before the page is idle.
    InvAccessRight* preparedRight() const { return _preparedRight.get(); }
    // The map's size in the window that the map button widens.
    QSize mapSizeWhenShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> load();
    void applyLayout();
    void schedulePrepare();
    void prepareMap();

    QVBoxLayout* _layout;
    InvAccessLeft* _left;
    Layout2Columns* _columns = nullptr;
    InvAccessRight* _right = nullptr;
    // Without a parent: it stays out of the page's widgets (and what a screen reader reads of
    // them) until the map shows.
    std::unique_ptr<InvAccessRight> _preparedRight;
};

// The page for the main page's Invisible Access route.
QWidget* createInvisibleAccessPage();
