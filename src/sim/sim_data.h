#pragma once

#include "models/sdk_model.h"
#include "shared/common.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One account of the simulated account platform. `profile` is the user object exactly as
// get_platform_user_info sends it; the password and the TOTP secret never leave the service.
struct SimAccount {
    Json profile;
    QString id;
    QString email;
    QString password;
    QByteArray totpSecret; // base32; empty: no second step
    QString tenant;        // name of the tenant whose services the user may reach; may be empty
};

// The fixed world of the simulator: relay nodes, accounts and tenant services.
class SimCatalog {
public:
    // Reads and checks the two data files (by default the bundled ":/sim/nodes.json" and
    // ":/sim/accounts.json"). Throws std::runtime_error naming the file and the fault.
    static SimCatalog load(const QString& nodesPath = QStringLiteral(":/sim/nodes.json"),
                           const QString& accountsPath = QStringLiteral(":/sim/accounts.json"));

    // Adds generated nodes until there are `total`: each a copy of a bundled node (same kinds,
    // country and city) moved a little, with its own id and a 10.x.y.z address. The same total
    // always gives the same nodes. Fewer than the bundled count changes nothing.
    void growNodes(int total);

    const Json& nodes() const { return _nodes; }
    const QList<SimAccount>& accounts() const { return _accounts; }

    const Json* nodeByAddress(const QString& address) const;
    static bool nodeHasKind(const Json& node, const QString& kind);
    static bool nodeIsActive(const Json& node);
    static QString nodeCountry(const Json& node);
    // Every node whose kinds contain `kind`, in file order.
    Json nodesOfKind(const QString& kind) const;
    int countryCount() const;

    const SimAccount* accountById(const QString& id) const;
    // E-mail addresses compare without regard to case or surrounding spaces.
    const SimAccount* accountByEmail(const QString& email) const;

    // The services of one tenant, in file order; none for an empty tenant name.
    Json servicesOfTenant(const QString& tenant) const;
    const Json* serviceOfTenant(const QString& tenant, const QString& serviceId) const;

private:
    Json _nodes = Json::array();
    QList<SimAccount> _accounts;
    Json _services = Json::array();
};

// What the service remembers across its restarts.
struct SimState {
    QString userId; // empty: nobody signed in
    SDKConfig sdkConfig{SDKLogLevel::Info};
    TarnwickSDKConnSettings connSettings;

    Json toJson() const;
    // Unknown or mistyped members fall back to their defaults.
    static SimState fromJson(const Json& json);
};

// state.json in the state directory, written atomically.
class SimStateStore {
public:
    explicit SimStateStore(QString directory) : _directory(std::move(directory)) {}
    QString directory() const { return _directory; }
    QString filePath() const;

    // A missing file gives the defaults; an unreadable one gives the defaults and sets *error.
    SimState load(QString* error) const;
    bool save(const SimState& state, QString* error) const;

private:
    QString _directory;
};
