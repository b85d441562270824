#pragma once

#include "models/sdk_model.h"

#include <QString>
#include <QWidget>

class ModalLayer;

// The settings dialog: launch at startup, debug log, connection port, version.
ModalLayer* showSettingsDialog(QWidget* context);
// The language dialog; after a choice every view below `context` reads its texts again.
ModalLayer* showChangeLanguageDialog(QWidget* context);
// The logs dialog with the steps to report a problem by e-mail.
ModalLayer* showLogsDialog(QWidget* context);
// Asks before a configuration change that restarts the service, then applies it.
ModalLayer* askRebootThenSaveConfig(QWidget* context, SDKConfig config);

// The language's own name ("Deutsch"), or the code itself when it has none.
QString languageName(const QString& code);
// "mailto:" + the support address + the percent-encoded subject and body.
QString reportMailto(const QString& environment, const QString& version);
// Percent-encoding of a URI component: all but letters, digits and - _ . ! ~ * ' ( ).
QString encodeUriComponent(const QString& text);
