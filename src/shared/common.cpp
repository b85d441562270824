#include "shared/common.h"

#include <cstring>

namespace json {
namespace {
const char* typeName(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null:
        return "Null";
    case Json::value_t::object:
        return "Map";
    case Json::value_t::array:
        return "List";
    case Json::value_t::string:
        return "String";
    case Json::value_t::boolean:
        return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "int";
    case Json::value_t::number_float:
        return "double";
    default:
        return "unknown";
    }
}

[[noreturn]] void fail(std::string_view key, const char* expected, const Json* got) {
    std::string msg = "\"" + std::string(key) + "\": expected " + expected + ", got ";
    msg += got ? typeName(*got) : "nothing";
    throw TypeError(msg);
}

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object())
        fail(key, "an object around it", &object);
    const Json* current = &object;
    size_t start = 0;
    while (true) {
        const size_t dot = key.find('.', start);
        const std::string part(key.substr(start, dot == std::string_view::npos ? key.npos : dot - start));
        auto it = current->find(part);
        if (it == current->end())
            return nullptr;
        if (dot == std::string_view::npos)
            return &*it;
        if (!it->is_object())
            fail(key.substr(0, dot), "Map", &*it);
        current = &*it;
        start = dot + 1;
    }
}
} // namespace

const Json& required(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || v->is_null())
        fail(key, "a value", v);
    return *v;
}

QString requiredString(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_string())
        fail(key, "String", v);
    return qs(v->get_ref<const std::string&>());
}

bool requiredBool(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_boolean())
        fail(key, "bool", v);
    return v->get<bool>();
}

double requiredNumber(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_number())
        fail(key, "num", v);
    return v->get<double>();
}

qint64 requiredInt(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_number_integer())
        fail(key, "int", v);
    return v->get<qint64>();
}

const Json& requiredObject(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_object())
        fail(key, "Map", v);
    return *v;
}

const Json& requiredList(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_array())
        fail(key, "List", v);
    return *v;
}

std::optional<QString> optionalString(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        fail(key, "String?", v);
    return qs(v->get_ref<const std::string&>());
}

std::optional<qint64> optionalInt(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_number_integer())
        fail(key, "int?", v);
    return v->get<qint64>();
}

void requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        fail(what, "Map", &value);
}
} // namespace json

QString jsonValueText(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return qs(value.get_ref<const std::string&>());
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return qs(value.dump());
    }
}

QList<std::pair<QString, QString>> mapDynamicToMapString(const Json& map) {
    json::requireObject(map, "map");
    QList<std::pair<QString, QString>> out;
    out.reserve(static_cast<qsizetype>(map.size()));
    for (auto it = map.begin(); it != map.end(); ++it)
        out.append({qs(it.key()), jsonValueText(it.value())});
    return out;
}

QStringList listDynamicToListString(const Json& list) {
    if (!list.is_array())
        throw TypeError("expected List");
    QStringList out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& v : list)
        out.append(jsonValueText(v));
    return out;
}

QString mapText(std::initializer_list<std::pair<const char*, QString>> fields) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first)
            out += QLatin1String(", ");
        first = false;
        out += QLatin1String(key) + QLatin1String(": ") + value;
    }
    return out + QLatin1Char('}');
}

bool jsonDepthWithin(std::string_view text, int maxDepth) {
    const char* p = text.data();
    const char* const end = p + text.size();
    int depth = 0;
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            // Skip the string; brackets inside it do not nest. A quote ends it unless an odd
            // run of backslashes stands before it (each backslash escapes the next character).
            // Found with memchr: a long string (a service log) costs a fast scan, not a step
            // per byte.
            while (p < end) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
                if (!quote) {
                    p = end;
                    break;
                }
                const char* run = quote;
                while (run > p && run[-1] == '\\')
                    --run;
                p = quote + 1;
                if ((quote - run) % 2 == 0)
                    break;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Json parseJson(std::string_view text, int maxDepth) {
    if (!jsonDepthWithin(text, maxDepth))
        throw JsonTooDeepError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    return Json::parse(text.begin(), text.end());
}

Json parseJsonOrDiscarded(std::string_view text, int maxDepth) {
    if (!jsonDepthWithin(text, maxDepth))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}
