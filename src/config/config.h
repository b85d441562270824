#pragma once

#include "config/build_info.h"

// Build-time configuration of the client.
namespace Config {

// First six characters of the commit the build comes from.
extern const char CI_COMMIT_SHA[];

inline constexpr const char* APP_NAME = TW_APP_NAME;
inline constexpr const char* APP_DISPLAY_NAME = TW_APP_DISPLAY_NAME;
inline constexpr const char* APP_ID = TW_APP_ID;
inline constexpr const char* APP_VERSION = TW_APP_VERSION;
inline constexpr const char* ACCOUNT_HOST = TW_ACCOUNT_HOST;
inline constexpr const char* WEBSITE_HOST = TW_WEBSITE_HOST;
inline constexpr const char* SUPPORT_EMAIL = TW_SUPPORT_EMAIL;

} // namespace Config
