// The data files of tarnwickd-sim: what the client, the map and the demo rely on.

#include "models/node_model.h"
#include "models/tenant_access_model.h"
#include "models/user_model.h"
#include "shared/totp.h"
#include "sim/sim_test_util.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace simtest;

namespace {
// Ranges that are private, shared, reserved or for documentation: no relay lives there.
bool isPublicIPv4(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol ||
        address.toString() != text)
        return false;
    static const char* const kNotPublic[] = {
        "0.0.0.0/8",       "10.0.0.0/8",     "100.64.0.0/10", "127.0.0.0/8",    "169.254.0.0/16",
        "172.16.0.0/12",   "192.0.0.0/24",   "192.0.2.0/24",  "192.168.0.0/16", "198.18.0.0/15",
        "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/3"};
    for (const char* range : kNotPublic)
        if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(range))))
            return false;
    return true;
}

bool hasKind(const Json& node, const char* kind) {
    for (const Json& k : node.at("kinds"))
        if (k == kind)
            return true;
    return false;
}
} // namespace

// Checks the two JSON files without starting a service. initTestCase loads them once and the later
// slots just read the members, so a file that fails to load stops the run before a test can use
// it.
class TestSimData : public QObject {
    Q_OBJECT

private:
    Json _nodes;
    Json _accounts;

private slots:
    void initTestCase() {
        _nodes = sourceJson(QStringLiteral("src/sim/data/nodes.json"));
        _accounts = sourceJson(QStringLiteral("src/sim/data/accounts.json"));
        QVERIFY(_nodes.is_array());
        QVERIFY(_accounts.is_object());
    }

    void isPublicIPv4RejectsReservedRanges() {
        for (const char* a : {"10.1.2.3", "172.20.0.1", "192.168.1.1", "127.0.0.1", "100.100.0.1",
                              "203.0.113.9", "198.51.100.2", "192.0.2.1", "239.1.1.1", "1.2.3", "01.2.3.4"})
            QVERIFY2(!isPublicIPv4(QLatin1String(a)), a);
        QVERIFY(isPublicIPv4(QStringLiteral("185.12.4.7")));
    }

    void nodes() {
        // The sizes asserted in this test are lower bounds, so nodes may be added freely. Removing
        // some can break a limit here even when the remaining entries are valid.
        QVERIFY(_nodes.size() >= 150);
        QSet<QString> ids, addresses, countries, holoCountries, puCountries;
        int twoKinds = 0;
        QSet<QString> kinds;
        const QRegularExpression objectId(QStringLiteral("^[0-9a-f]{24}$"));
        for (const Json& json : _nodes) {
            TarnwickNode node(json); // the client must be able to read every node
            QVERIFY2(objectId.match(node.id).hasMatch(), qPrintable(node.id));
            // Uniqueness is tested before the inserts below; after them, every node would find
            // itself in the set and fail.
            QVERIFY2(!ids.contains(node.id), qPrintable(node.id));
            QVERIFY2(!addresses.contains(node.address), qPrintable(node.address));
            QVERIFY2(isPublicIPv4(node.address), qPrintable(node.address));
            ids.insert(node.id);
            addresses.insert(node.address);
            QVERIFY(node.coordinatesLat >= -90 && node.coordinatesLat <= 90);
            QVERIFY(node.coordinatesLng >= -180 && node.coordinatesLng <= 180);
            // The point 0/0 lies inside both ranges above, so it needs its own check. A node with
            // just one coordinate at zero still passes.
            QVERIFY(!(node.coordinatesLat == 0 && node.coordinatesLng == 0));
            countries.insert(node.country);
            const Json& k = json.at("kinds");
            QVERIFY(k.is_array() && !k.empty() && k.size() <= 2);
            for (const Json& kind : k)
                kinds.insert(qs(kind.get<std::string>()));
            twoKinds += k.size() == 2 ? 1 : 0;
            QCOMPARE(node.masterCompatible, hasKind(json, "master"));
            if (hasKind(json, "holonode"))
                holoCountries.insert(node.country);
            if (hasKind(json, "pu"))
                puCountries.insert(node.country);
        }
        QVERIFY(countries.size() >= 40);
        QVERIFY(holoCountries.size() >= 25);
        // Comparing whole sets works both ways: a misspelt kind in the data fails as an extra
        // member, and a kind that no node has fails as a missing one.
        QCOMPARE(kinds, QSet<QString>({"pu", "master", "holonode"}));
        QVERIFY(twoKinds >= 3);
        // Some country has relays but no holonode: a route cannot end there.
        QVERIFY(!(puCountries - holoCountries).isEmpty());
    }

    void accounts() {
        const Json& users = _accounts.at("users");
        QSet<QString> tenantsOfUsers;
        bool demo = false, mfa = false, thalrune = false, nonAscii = false;
        for (const Json& entry : users) {
            const TarnwickUser user(entry.at("profile"));
            // The password belongs beside the profile in the entry, not inside the part that is
            // read as a user record.
            QVERIFY(!entry.at("profile").contains("password"));
            QCOMPARE(qs(entry.at("password").get<std::string>()), kPassword);
            const QByteArray secret = QByteArray::fromStdString(entry.value("totpSecret", ""));
            if (user.email == kDemoEmail) {
                demo = secret.isEmpty() && user.getPlanDisplayName() == QLatin1String("Corvane-Family");
            } else if (user.email == kMfaEmail) {
                bool ok = false;
                // The decode runs before ok is read, because && evaluates from left to right.
                // Sixteen bytes are 128 bits, so a secret needs at least 26 base32 characters (26
                // x 5 = 130) to pass.
                mfa = base32Decode(secret, &ok).size() >= 16 && ok;
            }
            thalrune |= user.plan == TarnwickPlanType::Thalrune;
            for (const QChar c : user.name)
                nonAscii |= c.unicode() >= 0x80;
            // A user without a tenant adds an empty string here. It is taken out again before the
            // final comparison, as no service has to match it.
            tenantsOfUsers.insert(qs(entry.value("tenant", "")));
        }
        QVERIFY(demo);
        QVERIFY(mfa);
        QVERIFY(thalrune);
        QVERIFY(nonAscii);

        // These flags record which variants occur in the list: a service sets either active or
        // inactive, and either uris or ip depending on whether it has "localURIs". Together they
        // demand at least one example of both sides.
        bool active = false, inactive = false, uris = false, ip = false;
        QSet<QString> tenantsWithServices;
        for (const Json& json : _accounts.at("services")) {
            const TarnwickTenantAccess access(json); // the client must be able to read every service
            QVERIFY(isPublicIPv4(access.publicIP));
            QVERIFY(access.localURI.uri.isValid());
            (access.active ? active : inactive) = true;
            (json.contains("localURIs") ? uris : ip) = true;
            tenantsWithServices.insert(access.tenantName);
        }
        QVERIFY(active && inactive && uris && ip);
        // Every tenant named by a user has services.
        tenantsOfUsers.remove(QString());
        // contains() with a set tests for a subset, so a tenant that has services but no user is
        // allowed, while a user's tenant without services is not.
        QVERIFY(tenantsWithServices.contains(tenantsOfUsers));
    }
};

QTEST_GUILESS_MAIN(TestSimData)
#include "test_sim_data.moc"
