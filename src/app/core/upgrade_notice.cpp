/*
 * Builds the notice afresh on each call from the versions AuthProvider holds, so a caller must ask
 * again after a language change or a new report.
 */
#include "app/core/upgrade_notice.h"

#include "app/providers/auth_provider.h"
#include "config/config.h"
#include "i18n/messages.h"

UpgradeNotice UpgradeNotice::current() {
    const AuthProvider& auth = AuthProvider::instance();
    // Stands in for either version separately while it is not set.
    const QString unknown = QStringLiteral("unknown");
    return {msg::landing_page::new_version_available(),
            msg::landing_page::you_are_using_tarnwick_orva_version_currentversion_but(
                auth.currentVersion() ? auth.currentVersion()->version : unknown,
                auth.latestVersion() ? auth.latestVersion()->version : unknown),
            QString::fromUtf8(Config::DOWNLOAD_URL)};
}
