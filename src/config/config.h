#pragma once

#include "config/build_info.h"

// Build-time configuration of the client, and its identity: name, icon, addresses, window size.
namespace Config {

// First six characters of the commit the build comes from.
extern const char CI_COMMIT_SHA[];

inline constexpr const char* APP_NAME = TW_APP_NAME;
inline constexpr const char* APP_DISPLAY_NAME = TW_APP_DISPLAY_NAME;
inline constexpr const char* APP_ID = TW_APP_ID;
// The application icon in the icon theme; the bundled PNG files carry the same name.
inline constexpr const char* ICON_NAME = TW_ICON_NAME;
inline constexpr const char* APP_VERSION = TW_APP_VERSION;
inline constexpr const char* ACCOUNT_HOST = TW_ACCOUNT_HOST;
inline constexpr const char* WEBSITE_HOST = TW_WEBSITE_HOST;
inline constexpr const char* SUPPORT_EMAIL = TW_SUPPORT_EMAIL;
// Where a newer client is downloaded from, when the service asks for one.
inline constexpr const char* DOWNLOAD_URL = TW_WEBSITE_HOST "/download";

// The window's size: the list alone, and with the map beside it (same height).
inline constexpr int WINDOW_WIDTH = 600;
inline constexpr int WINDOW_MAP_WIDTH = 1200;
inline constexpr int WINDOW_HEIGHT = 720;

} // namespace Config
