/*
 * Reads fields out of JSON values with type checks, turns values into text, and parses JSON text
 * with a limit on nesting. The field readers look a dotted key up with find() and report a
 * mismatch through fail(), which throws TypeError. Parsing starts with scanJson(), which checks
 * the depth and notes long string values; these are decoded apart by decodeString() while the JSON
 * library reads a skeleton with placeholders, which fillPlaceholders() then replaces. Whatever the
 * short cut cannot take goes to the library as the whole text, so its verdict stands.
 */
#include "shared/common.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace json {
namespace {
// Type names for error messages. Signed and unsigned integers share one name, as the callers do
// not tell them apart.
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

// A null `got` means the field is absent and reads "nothing", while a JSON null reads "Null".
// Never returns, so callers may use their pointer after the check.
[[noreturn]] void fail(std::string_view key, const char* expected, const Json* got) {
    std::string msg = "\"" + std::string(key) + "\": expected " + expected + ", got ";
    msg += got ? typeName(*got) : "nothing";
    throw TypeError(msg);
}

// Walks a dotted key one object at a time. For "a.b" in {"a":{"b":1}}, the first round takes "a"
// and sets start to 2, the second finds no dot and returns the 1. An absent part gives null, but a
// part on the way that is no object throws: {"a":5} fails with key "a", expected Map, got int. The
// pointer leads into `object`, so it lasts no longer than that value.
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

// A JSON null counts as missing here. The reference leads into `object`, which has to outlive it.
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

QByteArray requiredUtf8(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_string())
        fail(key, "String", v);
    return QByteArray::fromStdString(v->get_ref<const std::string&>());
}

bool requiredBool(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_boolean())
        fail(key, "bool", v);
    return v->get<bool>();
}

// Integers are accepted too: 5 comes back as 5.0.
double requiredNumber(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (!v || !v->is_number())
        fail(key, "num", v);
    return v->get<double>();
}

// A number written as 5.0 is a float to the library and is refused.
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

// Absent and null both give nullopt, but a value of another type throws, so a malformed field does
// not pass for a missing one.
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

// A string comes out bare, so "5" and 5 give the same text. Lists and maps come out as compact
// JSON, in which strings keep their quotes.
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

// For reading, not for parsing: values are neither quoted nor escaped, as in {a: 1, b: x y}.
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

namespace {
// A string value in the text: its opening quote and one past its closing quote.
struct StringSpan {
    // In {"a":"xyz"} the value has begin 5 and end 10; its content is the end - begin - 2 = 3
    // characters between the quotes.
    std::size_t begin;
    std::size_t end;
};

// The one pass over text from outside: nesting depth, and where the long string values are
// (strings that are keys stay in the text). False past `maxDepth`.
bool scanJson(std::string_view text, int maxDepth, std::size_t longString, std::vector<StringSpan>* longStrings) {
    // Checks no syntax: mismatched brackets and unclosed strings are left to the parser. The
    // outermost bracket counts as level 1, so [[1]] passes with a `maxDepth` of 2 and fails with
    // 1.
    const char* const begin = text.data();
    const char* p = begin;
    const char* const end = p + text.size();
    int depth = 0;
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            const char* const open = p - 1;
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
                // One backslash before the quote (odd) escapes it and the search goes on; two
                // (even) are an escaped backslash, and the quote ends the string. The count stops
                // at p, just past the opening quote or the last escaped one.
                const char* run = quote;
                while (run > p && run[-1] == '\\')
                    --run;
                p = quote + 1;
                if ((quote - run) % 2 == 0)
                    break;
            }
            // The length is that of the raw text, escapes included, and p - open counts both
            // quotes: with a `longString` of 10, the span must be 12 or more. The last two tests
            // leave out strings cut off by the end of the text, among them a lone opening quote.
            if (longStrings && std::size_t(p - open) >= longString + 2 && p[-1] == '"' && p - open >= 2) {
                const char* next = p;
                while (next < end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r'))
                    ++next;
                // A colon next makes it a key. fillPlaceholders() visits only values, so a key
                // noted here would keep its placeholder.
                if (next == end || *next != ':')
                    longStrings->push_back({std::size_t(open - begin), std::size_t(p - begin)});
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

// The placeholder of long string number `index`: a string no text without the escape \u0000
// can hold.
std::string placeholder(std::size_t index) {
    std::string text(1, '\0');
    text += std::to_string(index);
    return text;
}

// Puts the decoded long strings in place of their placeholders.
void fillPlaceholders(Json& value, std::vector<std::string>& strings) {
    // Recurses once per nesting level, which scanJson() has bounded. A leading zero byte marks a
    // placeholder for certain, as parse() lets no other into the skeleton; each index occurs once,
    // so its string can be moved out.
    if (value.is_string()) {
        std::string& s = value.get_ref<std::string&>();
        if (s.size() > 1 && s[0] == '\0') {
            const std::size_t index = std::stoul(s.substr(1));
            s = std::move(strings.at(index));
        }
    } else if (value.is_structured()) {
        for (Json& member : value)
            fillPlaceholders(member, strings);
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits after "\u" at `p`, or -1.
long readHex4(const char* p, const char* end) {
    if (end - p < 4)
        return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Expects a code point up to 0x10FFFF that is no surrogate, as decodeString() ensures. U+00E9
// takes the second branch and gives the bytes 0xC3 0xA9.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The bound is tested before the byte is read, so a sequence cut off by the end of the text fails
// like a wrong byte.
bool inRange(const unsigned char* p, const unsigned char* end, unsigned char low, unsigned char high) {
    return p < end && *p >= low && *p <= high;
}
} // namespace

namespace json_detail {

// `literal` is the text between the quotes. False means that the string is malformed and `out`
// holds only a part. A bare quote is copied like any character, since scanJson() ends a string
// there.
bool decodeString(std::string_view literal, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(literal.data());
    const auto* const end = p + literal.size();
    out.clear();
    out.reserve(literal.size());
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (p < end) {
        // Eight plain ASCII characters at a time: no byte from 0x80 up, none below 0x20, no backslash.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // Subtracting 0x20 from each byte sets the high bit of those below it: 0x0A becomes
            // 0xEA, while 'A' (0x41) becomes 0x21. A borrow into the next byte starts only at a
            // byte that is itself a hit, so the test for any hit stays right.
            const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
            // The XOR turns a backslash into a zero byte, and taking 1 from zero sets its high
            // bit.
            const std::uint64_t x = w ^ (ones * '\\');
            const std::uint64_t backslash = (x - ones) & ~x & highs;
            if ((w & highs) | control | backslash)
                break;
            out.append(reinterpret_cast<const char*>(p), 8);
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x20)
            return false;
        if (c < 0x80 && c != '\\') {
            out += char(c);
            ++p;
            continue;
        }
        if (c == '\\') {
            if (end - p < 2)
                return false;
            const char e = char(p[1]);
            p += 2;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                long cp = readHex4(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
                if (cp < 0)
                    return false;
                p += 4;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return false; // a low surrogate alone
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    const long low =
                        readHex4(reinterpret_cast<const char*>(p + 2), reinterpret_cast<const char*>(end));
                    // Also catches the -1 that readHex4() returns for bad digits.
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    p += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, static_cast<unsigned long>(cp));
                break;
            }
            default:
                return false;
            }
            continue;
        }
        // A multi-byte UTF-8 sequence, well-formed as RFC 3629 has it.
        const unsigned char* q = p + 1;
        // The second byte has a narrower range after some lead bytes: after 0xE0 and 0xF0 it rules
        // out forms longer than needed, after 0xED the surrogates, after 0xF4 anything above
        // U+10FFFF. Stray continuation bytes and the leads 0xC0, 0xC1 and 0xF5 up fall to the last
        // branch.
        bool ok;
        if (c >= 0xC2 && c <= 0xDF) {
            ok = inRange(q, end, 0x80, 0xBF);
        } else if (c == 0xE0) {
            ok = inRange(q, end, 0xA0, 0xBF) && inRange(q + 1, end, 0x80, 0xBF);
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            ok = inRange(q, end, 0x80, 0xBF) && inRange(q + 1, end, 0x80, 0xBF);
        } else if (c == 0xED) {
            ok = inRange(q, end, 0x80, 0x9F) && inRange(q + 1, end, 0x80, 0xBF);
        } else if (c == 0xF0) {
            ok = inRange(q, end, 0x90, 0xBF) && inRange(q + 1, end, 0x80, 0xBF) && inRange(q + 2, end, 0x80, 0xBF);
        } else if (c >= 0xF1 && c <= 0xF3) {
            ok = inRange(q, end, 0x80, 0xBF) && inRange(q + 1, end, 0x80, 0xBF) && inRange(q + 2, end, 0x80, 0xBF);
        } else if (c == 0xF4) {
            ok = inRange(q, end, 0x80, 0x8F) && inRange(q + 1, end, 0x80, 0xBF) && inRange(q + 2, end, 0x80, 0xBF);
        } else {
            ok = false;
        }
        if (!ok)
            return false;
        const std::size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
    return true;
}

Json parse(std::string_view text, int maxDepth, std::size_t longString, bool allowExceptions) {
    std::vector<StringSpan> spans;
    if (!scanJson(text, maxDepth, longString, &spans)) {
        if (!allowExceptions)
            return Json(Json::value_t::discarded);
        throw JsonTooDeepError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    }
    const auto whole = [&] { return Json::parse(text.begin(), text.end(), nullptr, allowExceptions); };
    if (spans.empty())
        return whole();
    // Placeholders start with U+0000, which the rest of the text can only hold as the escape
    // \u0000: where it does, the reader takes the whole text.
    const auto keep = [](std::string& skeleton, std::string_view part) {
        // This may also match an escaped backslash followed by "u0000"; that costs only the slower
        // reading of the whole text. Long strings may hold the escape, as they never enter the
        // skeleton.
        if (part.find("\\u0000") != std::string_view::npos)
            return false;
        skeleton.append(part);
        return true;
    };
    std::vector<std::string> strings(spans.size());
    std::string skeleton;
    std::size_t at = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const StringSpan& span = spans[i];
        // Where a long string is not what the reader takes, the reader says so on the whole text.
        if (!keep(skeleton, text.substr(at, span.begin - at)) ||
            !decodeString(text.substr(span.begin + 1, span.end - span.begin - 2), strings[i]))
            return whole();
        skeleton += Json(placeholder(i)).dump();
        at = span.end;
    }
    if (!keep(skeleton, text.substr(at)))
        return whole();
    // No exceptions here: an error would give a position in the skeleton. Reading the whole text
    // again reports it against the caller's text.
    Json value = Json::parse(skeleton, nullptr, false);
    if (value.is_discarded())
        return whole();
    fillPlaceholders(value, strings);
    return value;
}

} // namespace json_detail

// True speaks only of the depth; the text may still be malformed.
bool jsonDepthWithin(std::string_view text, int maxDepth) {
    return scanJson(text, maxDepth, 0, nullptr);
}

Json parseJson(std::string_view text, int maxDepth) {
    return json_detail::parse(text, maxDepth, kLongJsonString, true);
}

// Text nested too deep and malformed text both come back as a discarded value, so the caller has
// to test is_discarded() before using it.
Json parseJsonOrDiscarded(std::string_view text, int maxDepth) {
    return json_detail::parse(text, maxDepth, kLongJsonString, false);
}
