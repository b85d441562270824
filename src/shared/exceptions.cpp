/*
 * Turns error data received as JSON into typed exception objects, and turns those objects back
 * into text for the user and for log lines. Two tables translate between enum values and their
 * wire forms: names for the account platform, integer codes for the network layer. The JSON
 * constructors look the code up first, because the fallback message is derived from the error
 * value found. At the other end, errorText and errorMessage accept any std::exception and use the
 * richer text of a TarnwickError when there is one.
 */
#include "shared/exceptions.h"

#include "i18n/messages.h"

namespace {
// Indexed by the numeric value of TarnwickAPIError, without a bounds check, so the entries must
// keep the enum's order and a new enumerator needs its name at the same position.
constexpr const char* kApiNames[] = {
    "ERR_UNKNOWN",
    "ERR_VALIDATION",
    "ERR_EDIT_FORBIDDEN_FIELD",
    "ERR_USER_NOT_PERMITTED",
    "ERR_AUTH_REQUIRED",
    "ERR_MFA_INVALID",
    "ERR_MFA_EXPIRED",
    "ERR_NODE_NOT_FOUND",
    "ERR_USER_NOT_FOUND",
    "ERR_USER_ALREADY_EXIST",
    "ERR_USER_NOT_VERIFIED",
    "ERR_USER_EMAIL_PASSWORD_INCORRECT",
    "ERR_USER_NOT_ACCEPTED_TERMS",
    "ERR_NETWORK",
    "ERR_NOT_ENOUGH_NODES",
};

struct SdkEntry {
    const char* name;
    int code;
};
// Same rule as above, for TarnwickSDKError: the position is the enum value and has nothing to do
// with the code. For example, tcp_error has the enum value 6, and entry 6 holds its wire code
// 1031.
constexpr SdkEntry kSdkErrors[] = {
    {"no_error", 0},
    {"system_error", 1000},
    {"internal_error", 1010},
    {"os_error", 1020},
    {"os_permission_error", 1021},
    {"io_error", 1030},
    {"tcp_error", 1031},
    {"protocol_error", 2000},
    {"bad_response", 2010},
    {"no_response", 2020},
    {"platform_error", 3000},
    {"platform_internal_error", 3010},
    {"permission_error", 3020},
    {"platform_responded_error", 3030},
};

// Present keys must be strings; absent or null ones give none.
std::optional<QString> optionalText(const Json& json, const char* key) {
    return json::optionalString(json, key);
}
} // namespace

QString apiErrorName(TarnwickAPIError error) {
    return QLatin1String(kApiNames[static_cast<int>(error)]);
}

std::optional<TarnwickAPIError> apiErrorFromName(const QString& name) {
    for (int i = 0; i < int(std::size(kApiNames)); ++i)
        if (name == QLatin1String(kApiNames[i]))
            return static_cast<TarnwickAPIError>(i);
    return std::nullopt;
}

int sdkErrorCode(TarnwickSDKError error) {
    return kSdkErrors[static_cast<int>(error)].code;
}
QString sdkErrorName(TarnwickSDKError error) {
    return QLatin1String(kSdkErrors[static_cast<int>(error)].name);
}

QString getHumanReableError(TarnwickAPIError error) {
    switch (error) {
    case TarnwickAPIError::ERR_UNKNOWN:
        return msg::error::unknown_error_please_try_again();
    case TarnwickAPIError::ERR_AUTH_REQUIRED:
        return msg::error::session_expired_please_login_again();
    case TarnwickAPIError::ERR_USER_NOT_VERIFIED:
        return msg::error::account_have_not_yet_verified_please_check_your_inbox();
    case TarnwickAPIError::ERR_USER_EMAIL_PASSWORD_INCORRECT:
        return msg::error::incorrect_email_or_password();
    case TarnwickAPIError::ERR_NETWORK:
        return msg::error::network_error_please_check_your_internet_connection();
    case TarnwickAPIError::ERR_NOT_ENOUGH_NODES:
        return msg::error::there_are_not_enough_nodes_to_make_a_route();
    default:
        // Codes without a text of their own show their wire name, for example "ERR_MFA_EXPIRED".
        return apiErrorName(error);
    }
}

// Building the text allocates and can throw, which must not escape a noexcept function, hence the
// fixed fallback. The returned pointer refers to _what, so it lasts only until the next what()
// call on this object or the object's end.
const char* TarnwickError::what() const noexcept {
    try {
        _what = toString().toUtf8();
    } catch (...) {
        return "error";
    }
    return _what.constData();
}

// "platform_code" takes precedence: "code" is read only when the former is absent or null, not
// when it holds an unlisted name. A member that is present but not a string makes the constructor
// itself throw.
TarnwickAPIException::TarnwickAPIException(const Json& json) {
    json::requireObject(json, "error data");
    std::optional<QString> code = optionalText(json, "platform_code");
    if (!code)
        code = optionalText(json, "code");
    error = apiErrorFromName(code.value_or(QString())).value_or(TarnwickAPIError::ERR_UNKNOWN);
    // The fallback message is built now, in the language of this moment.
    if (const auto m = optionalText(json, "message"))
        msg = *m;
    else
        msg = getHumanReableError(error);
}

QString TarnwickAPIException::toString() const {
    return mapText({{"error", QStringLiteral("TarnwickAPIError.") + apiErrorName(error)}, {"message", msg}});
}

TarnwickSDKException::TarnwickSDKException(const Json& json) {
    json::requireObject(json, "error data");
    // Stays no_error when "code" is absent, not a number, or not in the table.
    error = TarnwickSDKError::no_error;
    auto it = json.find("code");
    if (it != json.end() && it->is_number()) {
        // Compared as a double so that 1031 and 1031.0 both match tcp_error, while 1031.5 matches
        // nothing instead of being cut down to 1031.
        const double code = it->get<double>();
        for (int i = 0; i < int(std::size(kSdkErrors)); ++i) {
            if (code == kSdkErrors[i].code) {
                error = static_cast<TarnwickSDKError>(i);
                break;
            }
        }
    }
    if (const auto m = optionalText(json, "message"))
        msg = *m;
    else
        msg = sdkErrorName(error);
}

QString TarnwickSDKException::toString() const {
    return mapText({{"error", QStringLiteral("TarnwickSDKError.") + sdkErrorName(error)}, {"message", msg}});
}

TarnwickServiceError::TarnwickServiceError(const Json& json) {
    json::requireObject(json, "error data");
    error = optionalText(json, "error").value_or(QStringLiteral("Unknown error"));
    stack = optionalText(json, "stack").value_or(QStringLiteral("Unknown stack trace"));
}

QString TarnwickServiceError::toString() const {
    return mapText({{"error", error}, {"stack", stack}});
}

QString errorText(const std::exception& e) {
    if (const auto* te = dynamic_cast<const TarnwickError*>(&e))
        return te->toString();
    return QString::fromUtf8(e.what());
}

// Differs from errorText only for a TarnwickError: a tcp_error with message "x" gives "x" here,
// but "{error: TarnwickSDKError.tcp_error, message: x}" there.
QString errorMessage(const std::exception& e) {
    if (const auto* te = dynamic_cast<const TarnwickError*>(&e))
        return te->message();
    return QString::fromUtf8(e.what());
}
