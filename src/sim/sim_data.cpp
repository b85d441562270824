/*
 * Holds the simulator's data: a catalog of nodes, accounts and services read from two JSON files,
 * and a small state saved between runs. SimCatalog::load checks the entries before it hands out a
 * catalog, growNodes can then enlarge the node list, and the remaining catalog methods are linear
 * lookups over it. SimStateStore moves a SimState to and from disk through toJson and fromJson.
 * Broken catalog data throws, whereas broken state data falls back to defaults.
 */
#include "sim/sim_data.h"

#include "models/node_model.h"
#include "models/tenant_access_model.h"
#include "models/user_model.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

#include <stdexcept>

namespace {
Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(ss(path) + ": " + ss(file.errorString()));
    const QByteArray bytes = file.readAll();
    // Parsing runs with exceptions off, so bad input comes back as a discarded value and is
    // reported with the file's path instead of a bare parser message.
    Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (j.is_discarded())
        throw std::runtime_error(ss(path) + ": not valid JSON");
    return j;
}

// Rethrows any fault as a runtime_error prefixed with file and place, so a caller of load has one
// exception type to expect. Being noreturn, it ends the catch blocks that call it.
[[noreturn]] void dataFault(const QString& path, const std::string& where, const std::exception& e) {
    throw std::runtime_error(ss(path) + ": " + where + ": " + e.what());
}
} // namespace

SimCatalog SimCatalog::load(const QString& nodesPath, const QString& accountsPath) {
    SimCatalog catalog;

    // The client's own records read every entry, so data the client could not read is caught here.
    Json nodes = readJsonFile(nodesPath);
    if (!nodes.is_array())
        throw std::runtime_error(ss(nodesPath) + ": expected an array of nodes");
    QSet<QString> addresses;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Json& node = nodes[i];
        try {
            // Constructed for its checks; the catalog stores the raw JSON, and only the address is
            // taken from the record.
            const TarnwickNode record(node);
            const Json& kinds = json::requiredList(node, "kinds");
            if (kinds.empty())
                throw TypeError("\"kinds\": empty");
            for (const Json& kind : kinds)
                if (!kind.is_string() || !(kind == "pu" || kind == "master" || kind == "holonode"))
                    throw TypeError("\"kinds\": unknown kind " + kind.dump());
            // nodeByAddress returns the first match, so a second node with the same address could
            // never be found by it.
            if (addresses.contains(record.address))
                throw TypeError("address " + ss(record.address) + " appears twice");
            addresses.insert(record.address);
        } catch (const std::exception& e) {
            // The index counts from 0, so "node 3" is the fourth entry of the array.
            dataFault(nodesPath, "node " + std::to_string(i), e);
        }
    }
    // Moved only after the loop, which still reads nodes by reference.
    catalog._nodes = std::move(nodes);

    const Json accounts = readJsonFile(accountsPath);
    try {
        for (const Json& entry : json::requiredList(accounts, "users")) {
            SimAccount account;
            account.profile = json::requiredObject(entry, "profile");
            // The user record is built from the stored profile, so id and email cannot differ from
            // what the profile says.
            const TarnwickUser user(account.profile);
            account.id = user.id;
            account.email = user.email;
            account.password = json::requiredString(entry, "password");
            // A missing secret becomes an empty array, which stands for an account with no second
            // step.
            account.totpSecret = json::optionalString(entry, "totpSecret").value_or(QString()).toLatin1();
            account.tenant = json::optionalString(entry, "tenant").value_or(QString());
            catalog._accounts.append(std::move(account));
        }
        for (const Json& service : json::requiredList(accounts, "services")) {
            // Built only so that its constructor can reject a malformed service; the raw JSON is
            // what gets kept.
            const TarnwickTenantAccess access(service);
            Q_UNUSED(access);
        }
        catalog._services = json::requiredList(accounts, "services");
    } catch (const std::exception& e) {
        dataFault(accountsPath, "accounts", e);
    }
    return catalog;
}

// Numbering starts from the node count at entry, so this expects a single call on a freshly loaded
// catalog; a second growing call would start again at n = 1 and repeat ids and addresses. A zero
// or negative total adds nothing.
void SimCatalog::growNodes(int total) {
    const size_t bundled = _nodes.size();
    if (bundled == 0)
        return;
    // A fixed seed: a benchmark run and its reference see the same map.
    QRandomGenerator random(0x5eed);
    for (size_t i = bundled; i < size_t(std::max(total, 0)); ++i) {
        // The modulus picks among the original nodes only, so shifts never add up from copy to
        // copy. With 40 bundled nodes, i = 40 copies node 0 with n = 1, and i = 81 copies node 1
        // with n = 42. The copy is by value because push_back may move the array's storage.
        Json node = _nodes[i % bundled];
        const size_t n = i - bundled + 1;
        // "77" and 22 zero-padded hex digits make a 24-character id; n = 42 ends in "2a".
        node["_id"] = QStringLiteral("77%1").arg(qulonglong(n), 22, 16, QLatin1Char('0')).toStdString();
        node["address"] = QStringLiteral("10.%1.%2.%3")
                              .arg((n >> 16) & 0xff)
                              .arg((n >> 8) & 0xff)
                              .arg(n & 0xff)
                              .toStdString();
        Json& location = node["location"];
        // Each draw lies in [0, 4), so the shift is from -2 up to just under 2 degrees. Latitude
        // is drawn before longitude for each node; changing the order or number of draws changes
        // the whole generated map.
        const double lat = location.at("lat").get<double>() + random.bounded(4.0) - 2.0;
        const double lng = location.at("lng").get<double>() + random.bounded(4.0) - 2.0;
        location["lat"] = std::clamp(lat, -85.0, 85.0);
        location["lng"] = std::clamp(lng, -180.0, 180.0);
        _nodes.push_back(std::move(node));
    }
}

// The result points into the node array and is null when nothing matches. growNodes may reallocate
// that array, so do not hold the pointer across a call to it.
const Json* SimCatalog::nodeByAddress(const QString& address) const {
    const std::string a = ss(address);
    for (const Json& node : _nodes)
        if (node.at("address") == a)
            return &node;
    return nullptr;
}

bool SimCatalog::nodeHasKind(const Json& node, const QString& kind) {
    const std::string k = ss(kind);
    for (const Json& v : node.at("kinds"))
        if (v == k)
            return true;
    return false;
}

bool SimCatalog::nodeIsActive(const Json& node) {
    return node.at("status").at("active").get<bool>();
}

QString SimCatalog::nodeCountry(const Json& node) {
    return qs(node.at("location").at("country").get<std::string>());
}

Json SimCatalog::nodesOfKind(const QString& kind) const {
    Json out = Json::array();
    for (const Json& node : _nodes)
        if (nodeHasKind(node, kind))
            out.push_back(node);
    return out;
}

int SimCatalog::countryCount() const {
    QSet<QString> countries;
    for (const Json& node : _nodes)
        countries.insert(nodeCountry(node));
    return int(countries.size());
}

const SimAccount* SimCatalog::accountById(const QString& id) const {
    for (const SimAccount& account : _accounts)
        if (account.id == id)
            return &account;
    return nullptr;
}

const SimAccount* SimCatalog::accountByEmail(const QString& email) const {
    // Only the wanted address is trimmed; the stored ones are compared as they were read.
    const QString wanted = email.trimmed();
    for (const SimAccount& account : _accounts)
        if (account.email.compare(wanted, Qt::CaseInsensitive) == 0)
            return &account;
    return nullptr;
}

Json SimCatalog::servicesOfTenant(const QString& tenant) const {
    Json out = Json::array();
    if (tenant.isEmpty())
        return out;
    const std::string t = ss(tenant);
    for (const Json& service : _services)
        if (service.at("tenant").at("name") == t)
            out.push_back(service);
    return out;
}

// Both tenant and id must match, so the id of another tenant's service gives null just like an
// unknown id.
const Json* SimCatalog::serviceOfTenant(const QString& tenant, const QString& serviceId) const {
    if (tenant.isEmpty())
        return nullptr;
    const std::string t = ss(tenant), id = ss(serviceId);
    for (const Json& service : _services)
        if (service.at("tenant").at("name") == t && service.at("_id") == id)
            return &service;
    return nullptr;
}

// ---- state ---------------------------------------------------------------------

Json SimState::toJson() const {
    Json out = Json::object();
    // Signed out is written as null rather than an empty string; fromJson ends up with an empty
    // userId for it.
    out["userId"] = userId.isEmpty() ? Json(nullptr) : Json(ss(userId));
    out["sdkConfig"] = sdkConfig.toJson();
    out["connectionSettings"] = connSettings.toJson();
    return out;
}

SimState SimState::fromJson(const Json& json) {
    SimState state;
    if (!json.is_object())
        return state;
    // Each part is read on its own so that one damaged member does not lose the others.
    try {
        state.userId = json::optionalString(json, "userId").value_or(QString());
    } catch (const std::exception&) {
    }
    try {
        const SDKConfig config = SDKConfig::fromJson(json::requiredObject(json, "sdkConfig"));
        // An absent port is accepted, but a present one must be a valid port number. A port of 0
        // or 65536 discards the whole configuration, including its other members, and leaves the
        // default.
        if (!config.sdkNodePort || (*config.sdkNodePort >= 1 && *config.sdkNodePort <= 65535))
            state.sdkConfig = config;
    } catch (const std::exception&) {
    }
    try {
        const Json& conn = json::requiredObject(json, "connectionSettings");
        // Assigned one at a time: if killSwitch is missing or mistyped, the autoReconnect value
        // already read stays in force.
        state.connSettings.autoReconnect = json::requiredBool(conn, "autoReconnect");
        state.connSettings.killSwitch = json::requiredBool(conn, "killSwitch");
    } catch (const std::exception&) {
    }
    return state;
}

QString SimStateStore::filePath() const {
    return QDir(_directory).filePath(QStringLiteral("state.json"));
}

// *error is written only on failure and never cleared, so the caller should pass an empty string
// to tell the cases apart. A null pointer is accepted.
SimState SimStateStore::load(QString* error) const {
    QFile file(filePath());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = filePath() + QStringLiteral(": ") + file.errorString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error)
            *error = filePath() + QStringLiteral(": not a JSON object; starting from defaults");
        return {};
    }
    return SimState::fromJson(j);
}

bool SimStateStore::save(const SimState& state, QString* error) const {
    if (!QDir().mkpath(_directory)) {
        if (error)
            *error = QStringLiteral("cannot create ") + _directory;
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so an interrupted save
    // leaves the previous state.json intact.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = filePath() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const std::string text = state.toJson().dump(2) + "\n";
    file.write(text.data(), qint64(text.size()));
    // The result of write needs no check of its own: after a failed write, commit returns false
    // and the old file stays.
    if (!file.commit()) {
        if (error)
            *error = filePath() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
