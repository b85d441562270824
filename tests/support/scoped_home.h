#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and XDG_DATA_HOME at a fresh temporary directory for the life of the object.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QByteArray _oldHome, _oldXdg;
    bool _hadXdg;
};
