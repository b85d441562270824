#pragma once

#include <QString>

// What the client says when the service asks for a newer client, in the current language. The
// window shows it on its card with the address behind a button; the command line prints it.
struct UpgradeNotice {
    QString title;
    QString text; // the version in use and the latest one
    QString downloadUrl;

    // From the versions the service last reported.
    static UpgradeNotice current();
};
