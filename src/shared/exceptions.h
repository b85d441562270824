#pragma once

#include "shared/common.h"

#include <QString>

#include <exception>
#include <optional>

// Error codes of the account platform; on the wire each is its name.
enum class TarnwickAPIError {
    ERR_UNKNOWN,
    ERR_VALIDATION,
    ERR_EDIT_FORBIDDEN_FIELD,
    ERR_USER_NOT_PERMITTED,
    ERR_AUTH_REQUIRED,
    ERR_MFA_INVALID,
    ERR_MFA_EXPIRED,
    ERR_NODE_NOT_FOUND,
    ERR_USER_NOT_FOUND,
    ERR_USER_ALREADY_EXIST,
    ERR_USER_NOT_VERIFIED,
    ERR_USER_EMAIL_PASSWORD_INCORRECT,
    ERR_USER_NOT_ACCEPTED_TERMS,
    ERR_NETWORK,
    ERR_NOT_ENOUGH_NODES,
};
QString apiErrorName(TarnwickAPIError error);
std::optional<TarnwickAPIError> apiErrorFromName(const QString& name);

// Error codes of the service's network layer; on the wire each is its integer code.
enum class TarnwickSDKError {
    no_error,
    system_error,
    internal_error,
    os_error,
    os_permission_error,
    io_error,
    tcp_error,
    protocol_error,
    bad_response,
    no_response,
    platform_error,
    platform_internal_error,
    permission_error,
    platform_responded_error,
};
int sdkErrorCode(TarnwickSDKError error);
QString sdkErrorName(TarnwickSDKError error);

// Message of an account-platform error in the current language when the platform sent none.
QString getHumanReableError(TarnwickAPIError error);

// Base of every error object the client throws and catches by type.
class TarnwickError : public std::exception {
public:
    // What the user sees.
    virtual QString message() const = 0;
    // Text for log lines.
    virtual QString toString() const { return message(); }
    const char* what() const noexcept override;

private:
    mutable QByteArray _what;
};

class TarnwickAPIException : public TarnwickError {
public:
    explicit TarnwickAPIException(const Json& json);
    TarnwickAPIError error;
    QString msg;
    QString message() const override { return msg; }
    QString toString() const override;
};

class TarnwickSDKException : public TarnwickError {
public:
    explicit TarnwickSDKException(const Json& json);
    TarnwickSDKError error;
    QString msg;
    QString message() const override { return msg; }
    QString toString() const override;
};

class TarnwickServiceError : public TarnwickError {
public:
    explicit TarnwickServiceError(const Json& json);
    QString error;
    QString stack;
    QString message() const override { return error; }
    QString toString() const override;
};

class GeneralError : public TarnwickError {
public:
    explicit GeneralError(QString message) : msg(std::move(message)) {}
    QString msg;
    QString message() const override { return msg; }
};

// A request the service will never answer: the link to it is gone, or was not up. The crash path
// tells the user what happened; whoever made the request shows nothing more.
class LinkLostError : public GeneralError {
public:
    using GeneralError::GeneralError;
};

// Text of any caught exception for log lines.
QString errorText(const std::exception& e);
// What the user sees of any caught exception: an error object's message, else its text.
QString errorMessage(const std::exception& e);
