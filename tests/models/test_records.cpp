/*
 * Builds the client's records from hand-written JSON and checks the values they read, the faults
 * they refuse and the JSON they give back. Most tests start from a valid object and spoil one
 * member at a time, so a TypeError can be traced to that member. Round trips compare dump() texts,
 * which makes the order of members part of the check as well as their values. The tests are
 * independent of each other; the one piece of shared state is the log sink, which versions()
 * replaces and clears again.
 */
#include "config/config.h"
#include "models/node_model.h"
#include "models/route_model.h"
#include "models/sdk_model.h"
#include "models/tenant_access_model.h"
#include "models/user_model.h"
#include "models/version_model.h"
#include "runtime/log_desktop.h"
#include "shared/exceptions.h"
#include "shared/ipc_procedures.h"
#include "support/coro_test.h"

#include <QSet>
#include <QTest>

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}

// Gives a user with the five members the record requires, plus "extra", which is there to show
// that unread members are kept. The plan is added last and so stands at the end of the object.
Json userJson(const char* plan) {
    Json j = parse(
        R"({"_id": "u1", "name": "Zoë", "email": "z@x.example", "cancels": "2027-01-01", "extra": [1, 2]})");
    j["plan"] = plan;
    return j;
}

Json nodeJson(const char* id, const char* address) {
    // The empty _id and address hold their places at the front; assigning to them later changes
    // the value but not the position. The longitude is deliberately an integer and the latitude a
    // fraction, since both must read as numbers.
    Json j = parse(R"({"_id": "", "address": "", "masterCompatible": true, "status": {"active": false},
                      "location": {"country": "France", "lat": 48.85, "lng": 2}, "unread": {"k": "v"}})");
    j["_id"] = id;
    j["address"] = address;
    return j;
}
} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    // The plan is recognised by how the text begins, with case mattering, and anything unknown
    // becomes Lumenite. The display name is the recognised plan followed by everything from the
    // first dash: "Enterprise-Gold" gives Lumenite and "Lumenite-Gold", while the "Plus" of
    // "CorvanePlus" has no dash before it and is dropped.
    void plans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("display");
        QTest::newRow("plain") << "Corvane"
                               << "Corvane"
                               << "Corvane";
        QTest::newRow("prefix only") << "CorvanePlus"
                                     << "Corvane"
                                     << "Corvane";
        QTest::newRow("suffix") << "Corvane-Family"
                                << "Corvane"
                                << "Corvane-Family";
        QTest::newRow("two dashes") << "Pelarix-Team-EU"
                                    << "Pelarix"
                                    << "Pelarix-Team-EU";
        QTest::newRow("empty suffix") << "Corvane-"
                                      << "Corvane"
                                      << "Corvane-";
        QTest::newRow("unknown") << "Free"
                                 << "Lumenite"
                                 << "Lumenite";
        QTest::newRow("lower case") << "corvane"
                                    << "Lumenite"
                                    << "Lumenite";
        QTest::newRow("unknown with suffix") << "Enterprise-Gold"
                                             << "Lumenite"
                                             << "Lumenite-Gold";
        QTest::newRow("highest") << "Thalrune"
                                 << "Thalrune"
                                 << "Thalrune";
        QTest::newRow("empty") << ""
                               << "Lumenite"
                               << "Lumenite";
    }

    void plans() {
        QFETCH(QString, text);
        const std::string s = text.toStdString();
        TarnwickUser user(userJson(s.c_str()));
        QTEST(planName(user.plan), "plan");
        QTEST(user.getPlanDisplayName(), "display");
    }

    void userKeepsItsRawDataAndNeedsEveryKey() {
        const Json j = userJson("Corvane");
        TarnwickUser user(j);
        QCOMPARE(user.toJson().dump(), j.dump()); // same members, same order
        // Each required member is tried missing, null and as a number, on a fresh copy each time
        // so that only one fault is present.
        for (const char* key : {"_id", "name", "email", "plan", "cancels"}) {
            Json missing = j;
            missing.erase(key);
            // The braces matter: as a statement, TarnwickUser(missing) would declare a variable
            // named missing instead of building a record from it.
            QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickUser{missing});
            Json nulled = j;
            nulled[key] = nullptr;
            QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickUser{nulled});
            Json wrong = j;
            wrong[key] = 5;
            QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickUser{wrong});
        }
    }

    // The number is major * 1000000 + minor * 1000 + patch, so "2.1.7" gives 2000000 + 1000 + 7 =
    // 2001007. A fourth part is ignored, and a minor of 1000 is not capped: 1000000 + 1000000 =
    // 2000000. Text that cannot be read gives 0 and one log line instead of an exception.
    void versions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<bool>("logged");
        QTest::newRow("2.1.7") << "2.1.7" << qint64(2001007) << false;
        QTest::newRow("four parts") << "2.1.7.9" << qint64(2001007) << false;
        QTest::newRow("large minor") << "1.1000.0" << qint64(2000000) << false;
        QTest::newRow("two parts") << "2.1" << qint64(0) << true;
        QTest::newRow("beta") << "2.1.7-beta" << qint64(0) << true;
        QTest::newRow("empty part") << "2..7" << qint64(0) << true;
        QTest::newRow("letters") << "x.1.2" << qint64(0) << true;
        QTest::newRow("empty") << "" << qint64(0) << true;
    }

    void versions() {
        QFETCH(QString, text);
        QFETCH(bool, logged);
        QStringList lines;
        // The sink holds a reference to the local list, so it must not stay installed after this
        // function ends.
        logger().setSink([&](const QByteArray& line) { lines << QString::fromUtf8(line); });
        TarnwickVersion v(Json{{"version", text.toStdString()}});
        // Cleared before the checks, because a failing check returns from the function at once and
        // would leave the sink pointing at a dead list.
        logger().setSink({});
        QTEST(v.versionNumber, "number");
        QCOMPARE(v.version, text);
        QCOMPARE(lines.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY(lines[0].contains(QStringLiteral("Unknown version number from platform API: ") + text));
        // The version text is given back as received, even when no number could be read from it.
        QCOMPARE(qs(v.toJson().dump()), QStringLiteral("{\"version\":\"%1\"}").arg(text));
    }

    // A missing or non-string version is a fault of the reply and throws, unlike a string that
    // merely cannot be read as a number.
    void versionNeedsAString() {
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickVersion(parse("{}")));
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickVersion(parse(R"({"version": 2})")));
    }

    void currentAppVersionIsTheBuildVersion() {
        auto v = runTask(TarnwickVersion::currentAppVersion());
        // The value is tested first because the next lines dereference it.
        QVERIFY(v.value);
        QCOMPARE(v.value->version, QString::fromLatin1(Config::APP_VERSION));
        // Unreadable text would give 0, so this also shows that the build version parses, with a
        // major part of at least 1.
        QVERIFY(v.value->versionNumber >= 1000000);
    }

    void tenantLocalUris_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("uri"); // empty: does not build
        // Everything a record needs except its address, so each row differs only in the address
        // members it adds.
        const char* base = "\"_id\": \"s1\", \"nickname\": \"Wiki\", \"publicIP\": \"203.0.113.5\", "
                           "\"status\": {\"active\": true}, \"tenant\": {\"name\": \"Acme\"}";
        auto row = [&](const char* name, const char* extra, const char* uri) {
            QTest::newRow(name) << QStringLiteral("{%1, %2}").arg(QLatin1String(base), QLatin1String(extra))
                                << QString::fromLatin1(uri);
        };
        row("localIP", "\"localIP\": \"10.0.0.5\"", "10.0.0.5");
        row("localIP url", "\"localIP\": \"http://10.0.0.5:8080/x\"", "http://10.0.0.5:8080/x");
        // The address is put together from the parts: scheme, host, port 8443, path, query after
        // '?' and fragment after '#'. Only the first entry is used, so the meaningless second one
        // does no harm.
        row("localURIs",
            "\"localURIs\": [{\"scheme\": \"https\", \"host\": \"10.1.2.3\", \"port\": 8443, \"path\": "
            "\"/app\", \"query\": \"a=1\", \"fragment\": \"top\", \"ip\": \"10.1.2.3\"}, {\"bogus\": 1}]",
            "https://10.1.2.3:8443/app?a=1#top");
        // With both forms present, localURIs decides and localIP is ignored.
        row("localURIs wins",
            "\"localIP\": \"10.9.9.9\", \"localURIs\": [{\"scheme\": \"http\", \"host\": \"10.1.2.3\", "
            "\"ip\": \"10.1.2.3\"}]",
            "http://10.1.2.3");
        // A null list counts as absent, so localIP is used.
        row("null localURIs", "\"localURIs\": null, \"localIP\": \"10.0.0.7\"", "10.0.0.7");
        // Null parts are left out of the address. It is formed from host, not from ip, whose value
        // here is "x".
        row("null components",
            "\"localURIs\": [{\"scheme\": \"http\", \"host\": \"10.1.2.3\", \"port\": null, \"path\": null, "
            "\"ip\": \"x\"}]",
            "http://10.1.2.3");
        row("empty list", "\"localURIs\": []", "");
        row("first not object", "\"localURIs\": [\"http://10.0.0.1\"]", "");
        // The ip member is required although it does not appear in the address.
        row("no ip", "\"localURIs\": [{\"scheme\": \"http\", \"host\": \"10.1.2.3\"}]", "");
        // A port written as text is refused, not converted.
        row("port not int",
            "\"localURIs\": [{\"scheme\": \"http\", \"host\": \"10.1.2.3\", \"port\": \"80\", \"ip\": "
            "\"x\"}]",
            "");
        row("neither", "\"other\": 1", "");
        row("invalid localIP", "\"localIP\": \"http://[bad\"", "");
    }

    void tenantLocalUris() {
        QFETCH(QString, json);
        QFETCH(QString, uri);
        const Json j = Json::parse(json.toStdString());
        // An empty expected address marks a row whose record must throw, so nothing is left to
        // compare afterwards.
        if (uri.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickTenantAccess{j});
            return;
        }
        TarnwickTenantAccess access(j);
        QCOMPARE(access.localURI.toString(), uri);
        QCOMPARE(access.tenantName, QStringLiteral("Acme"));
        QCOMPARE(access.active, true);
        QCOMPARE(access.toJson().dump(), j.dump());
    }

    // An entry whose address cannot be formed is left out (and said why); the others stay.
    // Any other fault of an entry still makes the whole reply unreadable.
    void serviceListSkipsUnformableAddresses_data() {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<bool>("readable");
        // The first three rows are well-formed entries whose address is impossible: a port beyond
        // 16 bits, a path that does not start with '/' after a host, and an unclosed bracket. The
        // last lacks a required member, which is a fault of the entry itself.
        QTest::newRow("port over 65535")
            << R"("localURIs": [{"scheme": "http", "host": "10.1.2.3", "port": 70000, "ip": "10.1.2.3"}])"
            << true;
        QTest::newRow("relative path with a host")
            << R"("localURIs": [{"scheme": "http", "host": "10.1.2.3", "path": "wiki", "ip": "10.1.2.3"}])"
            << true;
        QTest::newRow("invalid localIP") << R"("localIP": "http://[bad")" << true;
        QTest::newRow("no ip") << R"("localURIs": [{"scheme": "http", "host": "10.1.2.3"}])" << false;
    }

    // A single record throws TypeError both for an invalid localIP and for a missing ip, as
    // tenantLocalUris() shows. The list has to tell the two apart, skipping the first and refusing
    // the whole reply for the second.
    void serviceListSkipsUnformableAddresses() {
        QFETCH(QString, bad);
        QFETCH(bool, readable);
        auto entry = [](const char* id, const QString& address) {
            return Json::parse(QStringLiteral(R"({"_id": "%1", "nickname": "n", "publicIP": "203.0.113.5", %2,
                                                  "status": {"active": true}, "tenant": {"name": "Acme"}})")
                                   .arg(QLatin1String(id), address)
                                   .toStdString());
        };
        const QString good = QStringLiteral(R"("localIP": "10.0.0.5")");
        // The bad entry stands between two good ones, so the test shows that reading goes on after
        // it and that the order is kept.
        const Json data{{"list", Json::array({entry("a", good), entry("bad", bad), entry("c", good)})}};
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(TypeError, PUserAccessesResponse{data});
            return;
        }
        const PUserAccessesResponse response(data);
        QCOMPARE(response.list.size(), 2);
        QCOMPARE(response.list[0].id, QStringLiteral("a"));
        QCOMPARE(response.list[1].id, QStringLiteral("c"));
        QCOMPARE(response.skipped.size(), 1);
        // The note on a skipped entry begins with its _id, here "bad", so that the entry can be
        // found.
        QVERIFY(response.skipped[0].startsWith(QStringLiteral("bad: ")));
    }

    void tenantNeedsNestedObjects() {
        const Json j = parse(R"({"_id": "s", "nickname": "n", "publicIP": "1.2.3.4", "localIP": "10.0.0.1",
                                "status": {"active": true}})");
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickTenantAccess{j}); // no tenant
        Json k = j;
        // The tenant is supplied now, which leaves the text "yes" in place of a boolean as the
        // only fault.
        k["tenant"] = {{"name", "A"}};
        k["status"] = {{"active", "yes"}};
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickTenantAccess{k});
    }

    void signinResponses() {
        // When a token is present it decides the result, and the mfa members sent along with it
        // are dropped.
        PlatformSigninResponse token(parse(R"({"value": "secret", "mfaId": "m1", "mfaTypes": ["totp"]})"));
        QCOMPARE(token.value, std::optional<QString>(QStringLiteral("secret")));
        QVERIFY(!token.mfaId);
        // The token never leaves the record in its JSON form.
        QCOMPARE(
            qs(token.toJson().dump()),
            QStringLiteral(R"({"value":"token_is_redacted_when_sent_to_app","mfaId":null,"mfaTypes":[]})"));

        // Without a token the mfa members are read, and list elements that are not strings are
        // turned into text: 2 becomes "2" and true becomes "true".
        PlatformSigninResponse mfa(parse(R"({"value": null, "mfaId": "m1", "mfaTypes": ["totp", 2, true]})"));
        QVERIFY(!mfa.value);
        QCOMPARE(mfa.mfaTypes, (QStringList{"totp", "2", "true"}));
        QCOMPARE(qs(mfa.toJson().dump()),
                 QStringLiteral(R"({"value":null,"mfaId":"m1","mfaTypes":["totp","2","true"]})"));

        // An mfaId alone is incomplete and gives a TypeError, while a reply with neither a token
        // nor an mfaId gives a GeneralError that quotes the JSON.
        QVERIFY_THROWS_EXCEPTION(TypeError, PlatformSigninResponse(parse(R"({"mfaId": "m1"})")));
        try {
            PlatformSigninResponse empty(parse("{}"));
            QFAIL("an empty reply must not build");
        } catch (const GeneralError& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid signin response JSON: {}"));
        }
    }

    void nodesAreIdentifiedByAddress() {
        TarnwickNode a(nodeJson("1", "198.51.100.1"));
        TarnwickNode sameAddress(nodeJson("2", "198.51.100.1"));
        TarnwickNode sameId(nodeJson("1", "198.51.100.2"));
        QVERIFY(a == sameAddress);
        // Equal nodes must have equal hashes, or the set below could keep both.
        QCOMPARE(qHash(a), qHash(sameAddress));
        QVERIFY(!(a == sameId));
        // The first two share an address and collapse into one; the third shares only the _id and
        // stays separate, which makes two.
        QSet<TarnwickNode> set{a, sameAddress, sameId};
        QCOMPARE(set.size(), 2);
        QCOMPARE(a.coordinatesLng, 2.0); // an integer coordinate reads as a number
        QCOMPARE(a.toJson().dump(), nodeJson("1", "198.51.100.1").dump());
        Json bad = nodeJson("1", "x");
        bad["location"].erase("lat");
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickNode{bad});
    }

    // A node gives back the very object it came from, whatever it holds: members the client
    // does not read, their order, every kind of number, text beyond ASCII and escapes.
    void nodesGiveBackTheirObject_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("nothing more") << QByteArray("{}");
        QTest::newRow("members in their order")
            << QByteArray("{\"z\": 1, \"a\": 2, \"m\": {\"y\": [3, 2, 1], \"b\": null}}");
        // The limits of what JSON numbers can hold here: the smallest and largest doubles, the
        // lowest signed and highest unsigned 64-bit integers, and a negative zero whose sign must
        // survive.
        QTest::newRow("numbers") << QByteArray(
            "{\"pi\": 3.141592653589793, \"tiny\": 5e-324, "
            "\"big\": 1.7976931348623157e308, \"int\": -9223372036854775808, "
            "\"uint\": 18446744073709551615, \"zero\": -0.0}");
        QTest::newRow("text") << QByteArray(
            "{\"name\": \"Zürich \\u00e9 \\ud83d\\ude00 \\\"quoted\\\" \\n tab\\t\", \"empty\": \"\"}");
        QTest::newRow("booleans") << QByteArray("{\"t\": true, \"f\": false}");
    }
    void nodesGiveBackTheirObject() {
        QFETCH(QByteArray, extra);
        Json object = nodeJson("1", "198.51.100.1");
        const Json more = parse(extra.constData());
        // The extra members are appended after the node's own. The parsed object needs a name
        // because items() only refers to it.
        for (const auto& [key, value] : more.items())
            object[key] = value;
        const TarnwickNode node(object);
        // A copy must carry the whole object too, and so must a node placed inside a route.
        const TarnwickNode copy = node;
        QCOMPARE(node.toJson().dump(), object.dump());
        QCOMPARE(copy.toJson().dump(), object.dump());
        QCOMPARE(TarnwickRoute(node, copy, node, copy, node).toJson().at("pr").dump(), object.dump());
    }

    void routesNeedAllFiveNodes() {
        Json route = Json::object();
        // The members are added in this order, and the dump comparison below requires the route to
        // write them in the same order.
        const char* keys[] = {"pu1", "pu2", "ps1", "ps2", "pr"};
        for (int i = 0; i < 5; ++i)
            route[keys[i]] = nodeJson(keys[i], QStringLiteral("198.51.100.%1").arg(i).toLatin1().constData());
        TarnwickRoute r = TarnwickRoute::fromJson(route);
        // ps1 is the third key, index 2, so its address ends in 2; a mix-up between the nodes
        // would show here.
        QCOMPARE(r.ps1.address, QStringLiteral("198.51.100.2"));
        QCOMPARE(r.toJson().dump(), route.dump());
        route.erase("ps1");
        QVERIFY_THROWS_EXCEPTION(TypeError, TarnwickRoute::fromJson(route));
    }

    void userRoutesAndStatusNames() {
        UserRoute r = UserRoute::fromJSON(parse(R"({"status": "RECONNECTING_WITH_KILLSW", "id": 3})"));
        QCOMPARE(r.status, UserRouteStatus::RECONNECTING_WITH_KILLSW);
        QCOMPARE(qs(r.toJson().dump()), QStringLiteral(R"({"status":"RECONNECTING_WITH_KILLSW","id":3})"));
        // Status names must match exactly, including case, and the id must be a whole number.
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 UserRoute::fromJSON(parse(R"({"status": "route_active", "id": 3})")));
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 UserRoute::fromJSON(parse(R"({"status": "ROUTE_ACTIVE", "id": 1.5})")));
    }

    void sdkConfig() {
        SDKConfig c = SDKConfig::fromJson(parse(R"({"logLevel": "Debug"})"));
        QCOMPARE(c.logLevel, SDKLogLevel::Debug);
        QVERIFY(!c.sdkNodePort);
        // A port that was never given is written as an explicit null, not left out.
        QCOMPARE(qs(c.toJson().dump()), QStringLiteral(R"({"logLevel":"Debug","sdkNodePort":null})"));
        SDKConfig p = SDKConfig::fromJson(parse(R"({"logLevel": "None", "sdkNodePort": 4433})"));
        SDKConfig copy = p.clone();
        // Changing the clone must leave the original's port at 4433.
        copy.sdkNodePort = 1;
        QCOMPARE(p.sdkNodePort, std::optional<qint64>(4433));
        QVERIFY_THROWS_EXCEPTION(TypeError, SDKConfig::fromJson(parse(R"({"logLevel": "debug"})")));
        QCOMPARE(qs(TarnwickSDKConnSettings{true, false}.toJson().dump()),
                 QStringLiteral(R"({"autoReconnect":true,"killSwitch":false})"));
    }

    void textForms() {
        // Strings are taken without quotes, nested lists and objects become compact JSON, and 1.0
        // keeps its fraction and so stays distinct from 1. The result is a list of pairs, which
        // keeps the order of the members.
        const auto map = mapDynamicToMapString(parse(R"({"a": 1, "b": true, "c": null, "d": 1.0, "e": 0.25,
                                                       "f": "x", "g": [1, "y"], "h": {"k": 2}})"));
        const QList<std::pair<QString, QString>> expected{
            {"a", "1"},    {"b", "true"}, {"c", "null"},       {"d", "1.0"},
            {"e", "0.25"}, {"f", "x"},    {"g", R"([1,"y"])"}, {"h", R"({"k":2})"}};
        QCOMPARE(map, expected);
        QCOMPARE(listDynamicToListString(parse(R"([2, "s", -3.5])")), (QStringList{"2", "s", "-3.5"}));
    }

    void startRouteForms() {
        // Each factory function sets its own mode and writes only the members of its form; a
        // tunnel given by addresses also writes an empty hiddenServiceResolvName when none is
        // passed.
        QCOMPARE(qs(PStartRouteRequest::privacy({"a", "b", "c", "d", "e"}).toJson().dump()),
                 QStringLiteral(R"({"mode":"privacy","route":["a","b","c","d","e"]})"));
        QCOMPARE(qs(PStartRouteRequest::tunnelWithServiceId("s1").toJson().dump()),
                 QStringLiteral(R"({"mode":"tunnel","serviceId":"s1"})"));
        QCOMPARE(
            qs(PStartRouteRequest::tunnel("203.0.113.5", "10.0.0.5").toJson().dump()),
            QStringLiteral(
                R"({"mode":"tunnel","ipTunnelServer":"203.0.113.5","hiddenServiceIP":"10.0.0.5","hiddenServiceResolvName":""})"));
        // A request can be created with nothing set; the missing target is noticed only when
        // toJson() is called.
        PStartRouteRequest empty;
        empty.mode = TarnwickMode::tunnel;
        try {
            empty.toJson();
            QFAIL("a tunnel with nothing to start must not build");
        } catch (const GeneralError& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid state"));
        }
    }

    void replyRecords() {
        // Both members are optional: absent they give an empty string and no error, and a null
        // ciCommitSHA is accepted as well.
        PServiceInfoResponse info(parse("{}"));
        QCOMPARE(info.info.ciCommitSHA, QString());
        QVERIFY(!info.info.preBootError);
        PServiceInfoResponse withError(parse(R"({"preBootError": "no tun", "ciCommitSHA": null})"));
        QCOMPARE(withError.info.preBootError, std::optional<QString>(QStringLiteral("no tun")));
        // With no routes the status is ROUTE_INACTIVE. With two, the result here is the first
        // entry's PENDING_STOP, although the second route is active.
        QCOMPARE(PGetAllRoutesResponse(parse(R"({"list": []})")).status(), UserRouteStatus::ROUTE_INACTIVE);
        QCOMPARE(PGetAllRoutesResponse(parse(R"({"list": [{"status": "PENDING_STOP", "id": 1},
                                                 {"status": "ROUTE_ACTIVE", "id": 2}]})"))
                     .status(),
                 UserRouteStatus::PENDING_STOP);
        QVERIFY_THROWS_EXCEPTION(TypeError, PGetLogResponse(parse(R"({"content": "x"})")));
        // List elements must be objects, so the number 1 makes the whole reply unreadable.
        QVERIFY_THROWS_EXCEPTION(TypeError, PGetNodeListResponse(parse(R"({"list": [1]})")));
    }
};

// The class is defined in a source file, so its generated meta-object code has to be included
// after it, as the next line does.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
