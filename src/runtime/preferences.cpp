/*
 * Serves preferences from a map in memory and writes changes through to a JSON file. initSync()
 * fills the map with the file's prefixed keys, the getters read it through stored() and check the
 * type, and the setters go through set(), which changes both the map and the file's object before
 * saving. Entries without the prefix are not loaded into the map but stay in the file's object, so
 * saving keeps them. All state is static and shared by the callers.
 */
#include "runtime/preferences.h"

#include "config/config.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

std::map<std::string, Json> TarnwickPreferences::prefs;
std::optional<Json> TarnwickPreferences::_fileObject;
QString TarnwickPreferences::_path;

namespace {
QString runningExecutableName() {
    // The application object may not exist yet; the link in /proc then names the running
    // executable.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).fileName();
}

Json readFileObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = file.readAll();
    Json parsed = parseJsonOrDiscarded(std::string_view(bytes.constData(), size_t(bytes.size())));
    // Valid JSON that is no object, such as an array, also counts as empty, because the callers
    // work with keys.
    if (parsed.is_discarded() || !parsed.is_object())
        return Json::object();
    return parsed;
}
} // namespace

QString TarnwickPreferences::dataDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString id = QString::fromUtf8(Config::APP_ID);
    const QString byId = base + QLatin1Char('/') + id;
    const QString exe = _executableName.isEmpty() ? runningExecutableName() : _executableName;
    const QString byExe = base + QLatin1Char('/') + exe;
    QString dir = byId;
    // The directory named by the id wins when it exists, and also when neither exists. The one
    // named after the executable is used when it alone exists, or when there is no id.
    if (id.isEmpty() || (!QFileInfo(byId).isDir() && QFileInfo(byExe).isDir()))
        dir = byExe;
    // Asking for the path also creates the directory, so a later save finds it in place.
    QDir().mkpath(dir);
    return dir;
}

QString TarnwickPreferences::filePath() {
    return dataDirectory() + QStringLiteral("/shared_preferences.json");
}

void TarnwickPreferences::initSync() {
    _path = filePath();
    prefs.clear();
    // Dropped so that the next set() reads the file again instead of writing back an object from
    // before this load.
    _fileObject.reset();
    const Json object = readFileObject(_path);
    const std::string prefix = kPrefix;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().starts_with(prefix))
            prefs[it.key().substr(prefix.size())] = it.value();
}

QCoro::Task<void> TarnwickPreferences::init() {
    initSync();
    co_return;
}

void TarnwickPreferences::unload() {
    prefs.clear();
    _fileObject.reset();
    _path.clear();
}

std::optional<Json> TarnwickPreferences::stored(const char* key) {
    auto it = prefs.find(key);
    // A JSON null counts as not saved, so the getters fall back to their defaults instead of
    // throwing.
    if (it == prefs.end() || it->second.is_null())
        return std::nullopt;
    return it->second;
}

std::optional<QString> TarnwickPreferences::savedLanguage() {
    auto v = stored("language");
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw TypeError("preference \"language\" is not a String");
    return qs(v->get<std::string>());
}

QString TarnwickPreferences::getLanguage() {
    return AppLocaleUtils::languageOrDevice(savedLanguage());
}

QString TarnwickPreferences::startLanguage() {
    std::optional<QString> saved;
    try {
        // A TypeError leaves saved empty, which selects the same path as a preference that was
        // never set.
        saved = savedLanguage();
    } catch (const TypeError& e) {
        logger().error(QStringLiteral("Cannot read the language preference"), e.message());
    }
    return AppLocaleUtils::languageOrDevice(saved);
}

bool TarnwickPreferences::getKillSwitch() {
    auto v = stored("kill_switch");
    if (!v)
        return false;
    // No conversion is attempted: a stored 1 or "true" throws just as other text does, while a
    // missing value is false.
    if (!v->is_boolean())
        throw TypeError("preference \"kill_switch\" is not a bool");
    return v->get<bool>();
}

bool TarnwickPreferences::getAutoReconnect() {
    auto v = stored("auto_reconnect");
    if (!v)
        return false;
    if (!v->is_boolean())
        throw TypeError("preference \"auto_reconnect\" is not a bool");
    return v->get<bool>();
}

void TarnwickPreferences::setLanguage(const QString& code) {
    set("language", ss(code));
}
void TarnwickPreferences::setKillSwitch(bool value) {
    set("kill_switch", value);
}
void TarnwickPreferences::setAutoReconnect(bool value) {
    set("auto_reconnect", value);
}

void TarnwickPreferences::set(const char* key, Json value) {
    // The map is updated first, so the new value holds for this run even when saving fails.
    prefs[key] = value;
    // The path is worked out on demand, for a set() that comes without a load or after unload().
    if (_path.isEmpty())
        _path = filePath();
    // Read at the first change and then kept; later changes edit this object without reading the
    // file again.
    if (!_fileObject)
        _fileObject = readFileObject(_path);
    (*_fileObject)[std::string(kPrefix) + key] = std::move(value);
    writeFile();
}

void TarnwickPreferences::writeFile() {
    // Written through a temporary file and a rename, so a crash or a full disk never
    // leaves a truncated file behind.
    QSaveFile file(_path);
    const std::string text = _fileObject->dump();
    QString error;
    // The steps run in order and the first failure ends the chain. Without a commit the previous
    // file stays as it was.
    if (!file.open(QIODevice::WriteOnly))
        error = file.errorString();
    else if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        error = file.errorString();
    else if (!file.commit())
        error = file.errorString();
    // A failed save is printed and not thrown, so the setters return normally and their callers
    // are not told.
    if (!error.isEmpty()) {
        const QByteArray line = "Error saving preferences to disk: " + error.toUtf8() + "\n";
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
}
