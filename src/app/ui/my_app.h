#pragma once

class QApplication;
class SingleInstance;

// The application frame: preferences, language, autostart, look, state holders and the root
// view, in the start-up order; then the event loop. Returns the process's exit status.
// With `instance`, a later start of the client brings this window to the front.
int runMyApp(QApplication& app, SingleInstance* instance = nullptr);
