#pragma once

#include "models/base_model.h"
#include "shared/common.h"

#include <QUrl>

// A service entry whose parts form no valid address (a port over 65535, a relative path
// beside a host): only that entry is unusable.
class InvalidServiceAddress : public TypeError {
public:
    using TypeError::TypeError;
};

// The local address of a tenant's service.
class TarnwickURI {
public:
    QUrl uri;
    static TarnwickURI fromJSON(const Json& json);
    QString toString() const { return uri.toString(QUrl::FullyEncoded); }
};

// One service that the user's tenant grants.
class TarnwickTenantAccess : public TarnwickBaseModel {
public:
    explicit TarnwickTenantAccess(const Json& json);

    QString id;
    QString publicIP;
    TarnwickURI localURI;
    QString nickname;
    QString tenantName;
    bool active = false;
    Json rawData;

    const Json& toJson() const { return rawData; }
    QString toString() const;
};
