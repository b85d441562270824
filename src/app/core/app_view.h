#pragma once

#include <QString>
#include <QUrl>

// What the application's logic needs from its views. The window installs the real one at
// start-up; tests install a recording fake. The "context" of a screen is this interface.
class AppView {
public:
    virtual ~AppView() = default;

    virtual void showAlert(const QString& text) = 0;
    virtual void openUrl(const QUrl& url) = 0;
    virtual int windowWidth() const = 0;
    virtual void resizeWindow(int width, int height) = 0;
    // Closes every dialog and page above the root view, topmost first.
    virtual void closeAllDialogs() = 0;
    virtual void hideWindow() = 0;
    virtual void destroyWindow() = 0;

    // The installed view, or none before the window exists.
    static AppView* current() { return _current; }
    // Whatever view is installed at the moment of each call (nothing when none is): for a flow
    // that may outlive the window it was started from, such as a connect whose refusal comes late.
    static AppView& live();
    static void install(AppView* view) { _current = view; }

private:
    static inline AppView* _current = nullptr;
};

// Passes everything on to another view and counts the alerts: a flow that tells its refusals
// in a context learns from it whether it told one.
class CountingView : public AppView {
public:
    explicit CountingView(AppView& inner) : _inner(inner) {}
    int alerts = 0;

    void showAlert(const QString& text) override {
        ++alerts;
        _inner.showAlert(text);
    }
    void openUrl(const QUrl& url) override { _inner.openUrl(url); }
    int windowWidth() const override { return _inner.windowWidth(); }
    void resizeWindow(int width, int height) override { _inner.resizeWindow(width, height); }
    void closeAllDialogs() override { _inner.closeAllDialogs(); }
    void hideWindow() override { _inner.hideWindow(); }
    void destroyWindow() override { _inner.destroyWindow(); }

private:
    AppView& _inner;
};

inline AppView& AppView::live() {
    class Live : public AppView {
    public:
        void showAlert(const QString& text) override {
            if (AppView* view = current())
                view->showAlert(text);
        }
        void openUrl(const QUrl& url) override {
            if (AppView* view = current())
                view->openUrl(url);
        }
        int windowWidth() const override { return current() ? current()->windowWidth() : 0; }
        void resizeWindow(int width, int height) override {
            if (AppView* view = current())
                view->resizeWindow(width, height);
        }
        void closeAllDialogs() override {
            if (AppView* view = current())
                view->closeAllDialogs();
        }
        void hideWindow() override {
            if (AppView* view = current())
                view->hideWindow();
        }
        void destroyWindow() override {
            if (AppView* view = current())
                view->destroyWindow();
        }
    };
    static Live live;
    return live;
}
