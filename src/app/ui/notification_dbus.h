#pragma once

class QString;

// Hands a notification to the desktop's notification service on the session bus
// (org.freedesktop.Notifications), named and hinted as notify-send would: the window's way
// when notify-send is missing.
void sendNotificationOverDBus(const QString& message);
