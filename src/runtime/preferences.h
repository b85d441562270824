#pragma once

#include "shared/common.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>

// The user's preferences, kept in one JSON file in the application's data directory.
// Keys are stored behind the prefix "tarnwick_"; code uses them without it.
class TarnwickPreferences {
public:
    // Loads the store; must run before any other operation. Never fails: a missing,
    // unreadable or malformed file starts as empty.
    static QCoro::Task<void> init();
    static void initSync();

    // The saved language, else the desktop's. Throws TypeError when the saved value is no text.
    static QString getLanguage();
    // The language the client starts in: as getLanguage, but a saved value that is no text is
    // logged and the desktop's language used.
    static QString startLanguage();
    static void setLanguage(const QString& code);
    static bool getKillSwitch();
    static void setKillSwitch(bool value);
    static bool getAutoReconnect();
    static void setAutoReconnect(bool value);

    static QString filePath();
    static QString dataDirectory();

    // The executable whose name the data directory falls back to; by default the running
    // one. The command-line companion names the desktop client so that both share one file.
    static void setExecutableName(const QString& name) { _executableName = name; }

    // Forgets what was loaded (tests).
    static void unload();

    static constexpr const char* kPrefix = "tarnwick_";

private:
    static std::optional<Json> stored(const char* key);
    static std::optional<QString> savedLanguage();
    static void set(const char* key, Json value);
    static void writeFile();

    static std::map<std::string, Json> prefs;
    static std::optional<Json> _fileObject;
    static QString _path;
    static inline QString _executableName;
};
