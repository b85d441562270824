#pragma once

#include "app/ui/lazy_refresh.h"

#include <QEvent>
#include <QWidget>

// A view that draws itself from state: `rebuild()` reads the state holders and the current
// catalogue again. It runs when the view is built, on the loop turn after an observed holder
// notified (once, however often it did), and when the language changes (every view below the
// language dialog's context).
class TWView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void rebuild() = 0;

protected:
    // Observes a state holder: each notification marks this view for rebuilding.
    template <typename Holder> void follow(Holder& holder) { _refresh.follow(holder); }
    // Rebuilds now if a notification is waiting: a press shows its effect at once.
    void refreshNow() { _refresh.flush(); }

    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::LanguageChange)
            rebuild();
        QWidget::changeEvent(e);
    }

private:
    LazyRefresh _refresh{this, [this] { rebuild(); }};
};

// Marks every view below `context` for rebuilding, to the bottom of the tree.
void rebuildAllChildren(QWidget* context);
