#pragma once

#include <QString>

// Hands the URL to the desktop's default handler (browser, mail program); the result is
// not inspected.
void openUrlInBrowser(const QString& url);
