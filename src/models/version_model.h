#pragma once

#include "models/base_model.h"
#include "shared/common.h"

#include <QCoro/QCoroTask>

// A version of the client; compared by versionNumber alone.
class TarnwickVersion : public TarnwickBaseModel {
public:
    explicit TarnwickVersion(const Json& json);

    qint64 versionNumber = 0;
    QString version;

    Json toJson() const { return Json{{"version", ss(version)}}; }

    // major * 1,000,000 + minor * 1,000 + patch; none when the text cannot be read.
    static std::optional<qint64> parseVersionNumber(const QString& text);
    static QCoro::Task<TarnwickVersion> currentAppVersion();
};
