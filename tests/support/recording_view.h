/*
 * Carries out none of the requests: each override notes its call in a public field that the test
 * reads afterwards.
 */
#pragma once

#include "app/core/app_view.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Records what the application's logic asked of its views.
class RecordingView : public AppView {
public:
    QStringList alerts;
    QList<QUrl> openedUrls;
    QList<std::pair<int, int>> resizes;
    int width = 600;
    int dialogsClosed = 0;
    int hidden = 0;
    int destroyed = 0;

    void showAlert(const QString& text) override { alerts << text; }
    void openUrl(const QUrl& url) override { openedUrls << url; }
    int windowWidth() const override { return width; }
    // Keeps the width so that windowWidth() agrees with the last resize: after resizeWindow(900,
    // 700) it returns 900. The height is kept only in resizes.
    void resizeWindow(int w, int h) override {
        resizes.append({w, h});
        width = w;
    }
    void closeAllDialogs() override { ++dialogsClosed; }
    void hideWindow() override { ++hidden; }
    void destroyWindow() override { ++destroyed; }
};
