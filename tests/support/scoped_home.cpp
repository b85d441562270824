/*
 * Swaps the two variables on construction and puts them back on destruction.
 */
#include "support/scoped_home.h"

ScopedHome::ScopedHome() {
    _oldHome = qgetenv("HOME");
    // qgetenv returns an empty array for an unset variable too, so this flag tells unset from
    // empty.
    _hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    _oldXdg = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", _dir.path().toUtf8());
    qunsetenv("XDG_DATA_HOME");
}

ScopedHome::~ScopedHome() {
    qputenv("HOME", _oldHome);
    if (_hadXdg)
        qputenv("XDG_DATA_HOME", _oldXdg);
    else
        qunsetenv("XDG_DATA_HOME");
}
