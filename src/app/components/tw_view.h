#pragma once

#include <QEvent>
#include <QWidget>

// A view that draws itself from state: `rebuild()` reads the state holders and the current
// catalogue again. It runs when the view is built, when an observed holder notifies, and
// when the language changes (every view below the language dialog's context).
class TWView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void rebuild() = 0;

protected:
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::LanguageChange)
            rebuild();
        QWidget::changeEvent(e);
    }
};

// Marks every view below `context` for rebuilding, to the bottom of the tree.
void rebuildAllChildren(QWidget* context);
