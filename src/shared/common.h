#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

// JSON with member order kept; integers are told from doubles.
using Json = nlohmann::ordered_json;

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string ss(const QString& s) {
    return s.toStdString();
}

// A required key that is missing, null or of the wrong type.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// JSON nested deeper than the reader accepts.
class JsonTooDeepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arrays and objects may nest this deep in JSON from outside. The JSON writer (and a copy of
// a value) recurse once per level, so a deeper document could overflow the stack; no
// procedure comes near this.
inline constexpr int kMaxJsonDepth = 256;
// Whether no array or object in the JSON text nests deeper than `maxDepth`.
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);
// Json::parse for text from outside: fails with JsonTooDeepError past `maxDepth` levels, and
// like Json::parse on text that is not JSON.
Json parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);
// As above, but gives a discarded value instead of failing.
Json parseJsonOrDiscarded(std::string_view text, int maxDepth = kMaxJsonDepth);

// String values at least this long (a service log) are decoded by a fast pass of their own
// and only a placeholder goes through the JSON reader, which takes a step per byte. The
// result, and whether and how the text fails, are those of the reader alone.
inline constexpr std::size_t kLongJsonString = 64 * 1024;
namespace json_detail {
// parseJson / parseJsonOrDiscarded with another threshold for long strings.
Json parse(std::string_view text, int maxDepth, std::size_t longString, bool allowExceptions);
// Decodes the inside of a JSON string literal (between its quotes) into UTF-8, exactly as
// the reader accepts it: escapes, surrogate pairs, well-formed UTF-8, no raw control
// characters. False where the reader would fail.
bool decodeString(std::string_view literal, std::string& out);
} // namespace json_detail

namespace json {
// Required members. `key` may be dotted ("status.active"): the outer objects must be present too.
const Json& required(const Json& object, std::string_view key);
QString requiredString(const Json& object, std::string_view key);
// A required string kept as UTF-8 bytes.
QByteArray requiredUtf8(const Json& object, std::string_view key);
bool requiredBool(const Json& object, std::string_view key);
double requiredNumber(const Json& object, std::string_view key);
qint64 requiredInt(const Json& object, std::string_view key);
const Json& requiredObject(const Json& object, std::string_view key);
const Json& requiredList(const Json& object, std::string_view key);
// Optional members: absent or null give none; a present value of another type fails.
std::optional<QString> optionalString(const Json& object, std::string_view key);
std::optional<qint64> optionalInt(const Json& object, std::string_view key);
void requireObject(const Json& value, std::string_view what);
} // namespace json

// Text form of a JSON value: a string unchanged, a number in its shortest form (a double keeps
// at least one digit after the point), true/false/null as words, lists and objects as JSON.
QString jsonValueText(const Json& value);
// Map and list of any JSON values to the same keys/order with the values' text forms.
QList<std::pair<QString, QString>> mapDynamicToMapString(const Json& map);
QStringList listDynamicToListString(const Json& list);
// "{a: 1, b: x}", the standard text of a map of fields for log lines.
QString mapText(std::initializer_list<std::pair<const char*, QString>> fields);
