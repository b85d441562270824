#pragma once

#include <QWidget>

class InvServLeft;

// The main page's content for Invisible Services: the services pane over the whole area.
class InvisibleServicePage : public QWidget {
    Q_OBJECT
public:
    explicit InvisibleServicePage(QWidget* parent = nullptr);
    InvServLeft* left() const { return _left; }

private:
    InvServLeft* _left;
};

// The page for the main page's page factory.
QWidget* createInvisibleServicePage();
