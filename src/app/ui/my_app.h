#pragma once

class QApplication;

// The application frame: preferences, language, autostart, look, state holders and the root
// view, in the start-up order; then the event loop. Returns the process's exit status.
int runMyApp(QApplication& app);
