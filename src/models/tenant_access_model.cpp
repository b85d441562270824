/*
 * Builds a tenant's service entry from JSON and works out its local address from one of two forms,
 * a "localURIs" list or a plain "localIP" text. The TarnwickTenantAccess constructor hands its
 * whole JSON to TarnwickURI::fromJSON, so an address that cannot be used means no entry is
 * constructed. InvalidServiceAddress derives from TypeError, so a caller that treats it separately
 * must catch it first.
 */
#include "models/tenant_access_model.h"

TarnwickURI TarnwickURI::fromJSON(const Json& json) {
    json::requireObject(json, "tenant access");
    TarnwickURI out;
    auto list = json.find("localURIs");
    // Only a missing or null list falls back to "localIP"; an empty one is refused below.
    if (list == json.end() || list->is_null()) {
        const QString text = json::requiredString(json, "localIP");
        // StrictMode rejects malformed text, where QUrl's default mode would try to correct it.
        QUrl uri(text, QUrl::StrictMode);
        if (!uri.isValid())
            throw InvalidServiceAddress("\"localIP\": not a valid URI reference: " + ss(text));
        out.uri = uri;
        return out;
    }
    const Json& uris = json::requiredList(json, "localURIs");
    if (uris.empty() || !uris.front().is_object())
        throw TypeError("\"localURIs\": expected a list whose first element is a Map");
    // Further elements are ignored.
    const Json& e = uris.front();
    QUrl uri;
    if (auto scheme = json::optionalString(e, "scheme"))
        uri.setScheme(*scheme);
    if (auto host = json::optionalString(e, "host"))
        uri.setHost(*host);
    if (auto port = json::optionalInt(e, "port"))
        uri.setPort(static_cast<int>(*port));
    if (auto path = json::optionalString(e, "path"))
        uri.setPath(*path);
    if (auto query = json::optionalString(e, "query"))
        uri.setQuery(*query);
    if (auto fragment = json::optionalString(e, "fragment"))
        uri.setFragment(*fragment);
    json::requiredString(e, "ip"); // required, not kept
    // Checked after the parts are set, because validity depends on their combination: a path
    // without a leading slash is valid alone but not beside a host.
    if (!uri.isValid())
        throw InvalidServiceAddress("\"localURIs\": the first element is not a valid URI: " +
                                    ss(uri.errorString()));
    out.uri = uri;
    return out;
}

TarnwickTenantAccess::TarnwickTenantAccess(const Json& json) : rawData(json) {
    id = json::requiredString(json, "_id");
    nickname = json::requiredString(json, "nickname");
    publicIP = json::requiredString(json, "publicIP");
    localURI = TarnwickURI::fromJSON(json);
    active = json::requiredBool(json, "status.active");
    tenantName = json::requiredString(json, "tenant.name");
}

QString TarnwickTenantAccess::toString() const {
    return mapText({{"id", id},
                    {"nickname", nickname},
                    {"publicIP", publicIP},
                    {"localURI", localURI.toString()},
                    {"tenantName", tenantName},
                    {"active", active ? QStringLiteral("true") : QStringLiteral("false")}});
}
