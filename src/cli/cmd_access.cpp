/*
 * Carries out the commands that start a route, stop it and list the nodes it can be built from.
 * Starting and stopping go through the InvisibleAccessProvider singleton, while the listing asks
 * IPCClient directly. A provider action that is handed cli.view reports a refusal as an alert
 * there, so each one is followed by a check that turns alerts into a CliExit. Connecting depends
 * on its order: link to the service, load the nodes, apply the choices, create the watch if one is
 * wanted, then press connect and wait.
 */
#include "app/ipc_client/ipc_client.h"
#include "app/providers/global_provider.h"
#include "app/providers/invisible_access_provider.h"
#include "cli/commands.h"
#include "i18n/messages.h"

namespace {
// The setup and run functions share these names, so an option is declared and queried under one
// spelling. kJson is only declared here: runNodes takes the answer from cli.json.
const QString kCountry = QStringLiteral("country");
const QString kNodes = QStringLiteral("nodes");
const QString kAutoReconnect = QStringLiteral("auto-reconnect");
const QString kKillSwitch = QStringLiteral("kill-switch");
const QString kWait = QStringLiteral("wait");
const QString kJson = QStringLiteral("json");

// Position of the first country equal to the name without regard to case, or -1. Blanks around the
// name are dropped, so " italy " finds "Italy"; the list entries are compared as they are.
qsizetype indexOfCountry(const QStringList& countries, const QString& name) {
    for (qsizetype i = 0; i < countries.size(); ++i)
        if (countries[i].compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A role without a node still gets its line, with a dash, so every place of the route shows. The
// negative width pads the caption on the right to at least eight characters, which lines up the
// second column.
void printRoute(Cli& cli, const InvisibleAccessProvider& access) {
    // In the order of --nodes, which is the route's order on the wire.
    for (const RouteRoleOnWire& place : kRouteWireOrder) {
        const TarnwickNode* node = access.selectedNodePtr(place.role);
        cli.term.out(QStringLiteral("%1  %2")
                         .arg(nodeRoleCaption(place.role), -8)
                         .arg(node ? Terminal::plain(convertNodeToString(*node)) : QStringLiteral("-")));
    }
}

// Alerts the state holder raised are the refusal of the command.
void throwAlerts(Cli& cli) {
    // The list is left as it is, so callers empty it before their first action; an alert from an
    // earlier step would otherwise end the command.
    if (!cli.view.alerts.isEmpty())
        throw CliExit{kExitFailed, Terminal::plain(cli.view.alerts.join(QLatin1Char('\n')), true)};
}
} // namespace

void setupConnect(QCommandLineParser& parser) {
    parser.addOption(
        {kCountry, QStringLiteral("A random route ending in this country."), QStringLiteral("NAME")});
    parser.addOption({kNodes,
                      QStringLiteral("The route's five node addresses, comma-separated, in the order "
                                     "PU1,PU2,MASTER,SLAVE,HOLONODE."),
                      QStringLiteral("LIST")});
    parser.addOption(
        {kAutoReconnect, QStringLiteral("Retry when the connection is lost (preserve connectivity).")});
    parser.addOption(
        {kKillSwitch, QStringLiteral("Kill switch mode (preserve anonymity); needs --auto-reconnect. Without "
                                     "either option, the choices stored by the window are used.")});
    parser.addOption({kWait, QStringLiteral("Return once the route is active (0) or has failed (1).")});
}

// Arguments are checked before the link is opened, so a wrong command line ends with 2 without
// reaching the service. Later the options replace parts of what fetchData prepared; with neither
// --country nor --nodes, the random route is used as it stands.
QCoro::Task<int> runConnect(Cli& cli) {
    const QCommandLineParser& args = cli.args;
    if (args.isSet(kCountry) && args.isSet(kNodes))
        throw CliExit{kExitUsage, QStringLiteral("--country and --nodes cannot be used together")};
    QStringList addresses;
    if (args.isSet(kNodes)) {
        // Empty parts are kept by split and count as places: "A,,B,C,D" passes with its second
        // place empty, while "A,B,C,D" has four parts and is refused.
        for (const QString& part : args.value(kNodes).split(QLatin1Char(',')))
            addresses.append(part.trimmed());
        if (addresses.size() != 5)
            throw CliExit{kExitUsage,
                          QStringLiteral("--nodes takes five addresses: PU1,PU2,MASTER,SLAVE,HOLONODE")};
    }
    // One option is enough to override both stored choices, because the pair is passed on whole:
    // --auto-reconnect alone gives {true, false}, which also asks for no kill switch.
    const bool choose = args.isSet(kAutoReconnect) || args.isSet(kKillSwitch);
    const TarnwickSDKConnSettings choices{args.isSet(kAutoReconnect), args.isSet(kKillSwitch)};

    co_await cli.connectService();
    InvisibleAccessProvider& access = InvisibleAccessProvider::instance();
    // From here on an alert means that one of the actions below was refused.
    cli.view.alerts.clear();

    // As the page opens: the stored choices, the node lists and a random route; then the user's
    // choices, each through the page's own action, and its connect button.
    access.clearReadyState();
    cli.term.startSpinner(QStringLiteral("Loading nodes"));
    co_await access.fetchData();
    cli.term.stopSpinner();
    if (choose) {
        access.useConnectionChoices(cli.view, choices);
        throwAlerts(cli);
    }

    if (args.isSet(kCountry)) {
        // This has to follow fetchData, as the name is looked up among the loaded countries. That
        // is also why an unknown country ends with 1 and not with the usage status 2.
        const qsizetype index = indexOfCountry(access.countries(), args.value(kCountry));
        if (index < 0)
            throw CliExit{kExitFailed,
                          QStringLiteral("No Holonode in the country %1 (see 'tarnwick nodes holonode')")
                              .arg(Terminal::plain(args.value(kCountry)))};
        co_await access.chooseCountry(cli.view, int(index));
        throwAlerts(cli);
    }
    // Without --nodes the list is empty and the loop does nothing. Otherwise the count check above
    // guarantees five entries, and entry i belongs to place i of kRouteWireOrder, so the third
    // address is looked up among the nodes of the third role.
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const NodeRole role = kRouteWireOrder[i].role;
        int index = -1; // an empty place: the connect refuses a role without a node
        if (!addresses[i].isEmpty()) {
            const QList<TarnwickNode>& candidates = access.nodesOf(role);
            // Addresses must match exactly, case included, and the search stops at the first hit.
            for (qsizetype n = 0; n < candidates.size() && index < 0; ++n)
                if (candidates[n].address == addresses[i])
                    index = int(n);
            // The values go into a single arg call, so a percent sign typed in an address is not
            // taken for a placeholder of the next value. The hint names the place's kind rather
            // than its role, since 'tarnwick nodes' lists by kind.
            if (index < 0)
                throw CliExit{kExitFailed, QStringLiteral("%1 is not a %2 node (see 'tarnwick nodes %3')")
                                               .arg(Terminal::plain(addresses[i]), nodeRoleCaption(role),
                                                    nodeCompatName(kRouteWireOrder[i].kind))};
        }
        access.chooseNode(cli.view, role, index);
        throwAlerts(cli);
    }

    // Stays empty without --wait, and the code after the press tells the two modes apart by that.
    // It is set up ahead of pressConnect so that it is already there for states reached while that
    // call is still awaited.
    std::optional<RouteWatch> watch;
    if (args.isSet(kWait)) {
        watchStart(watch, QStringLiteral("The route did not start (%1)"));
    }
    co_await access.pressConnect(cli.view, std::nullopt, RouteIntent::connect);
    throwAlerts(cli);
    printRoute(cli, access);
    if (!watch) {
        // Without a watch the command ends with the state of this moment, which need not be an
        // active route yet; exit 0 then says only that the request was not refused.
        cli.term.out(statusLine(access.sdkState()));
        co_return kExitOk;
    }
    co_await watch->wait(cli);
    cli.term.out(cli.term.style(statusLine(SDKState::connected), Terminal::Style::accent));
    // The address shown as the public IP is that of the route's holo node, read from the selection
    // and not measured from outside. Both lines are left out when that role has no node.
    if (const TarnwickNode* holo = access.selectedNodePtr(NodeRole::holo)) {
        cli.term.out(
            msg::invisible_access::your_public_ip_is_publicvisibleip(Terminal::plain(holo->address)));
        cli.term.out(msg::invisible_access::country() + QLatin1Char(' ') + Terminal::plain(holo->country));
    }
    co_return kExitOk;
}

void setupDisconnect(QCommandLineParser& parser) {
    parser.addOption({kWait, QStringLiteral("Return once the route is stopped.")});
}

QCoro::Task<int> runDisconnect(Cli& cli) {
    // An outdated client may start nothing, but stopping a route is always allowed.
    co_await cli.connectService(true);
    InvisibleAccessProvider& access = InvisibleAccessProvider::instance();
    std::optional<RouteWatch> watch;
    // The first function names the only state that completes this wait: disconnected. As in
    // runConnect, the watch exists before the press.
    if (cli.args.isSet(kWait))
        watch.emplace([](SDKState state) { return state == SDKState::disconnected; },
                      [](SDKState) { return QString(); });
    cli.view.alerts.clear();
    const ActionOutcome outcome =
        co_await access.pressConnect(cli.view, std::nullopt, RouteIntent::disconnect);
    throwAlerts(cli);
    // Nothing to stop (disconnected, or already disconnecting): say where the route stands.
    if (!watch || outcome != ActionOutcome::acted) {
        cli.term.out(statusLine(access.sdkState()));
        co_return kExitOk;
    }
    co_await watch->wait(cli);
    cli.term.out(statusLine(SDKState::disconnected));
    co_return kExitOk;
}

void setupNodes(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("kind"),
                                 QStringLiteral("pu, master or holonode; every kind when left out."),
                                 QStringLiteral("[pu|master|holonode]"));
    parser.addOption({kCountry, QStringLiteral("Only the nodes in this country."), QStringLiteral("NAME")});
    parser.addOption({kJson, QStringLiteral("One JSON object per node instead of a table.")});
}

// Lists one kind of node or all three. JSON lines go out as each list arrives, so a failure in a
// later list comes after output already printed; the table is held back until every row is known.
// A country without nodes is no error here, unlike in runConnect.
QCoro::Task<int> runNodes(Cli& cli) {
    const QStringList positional = cli.args.positionalArguments();
    static const QStringList allKinds{QStringLiteral("pu"), QStringLiteral("master"),
                                      QStringLiteral("holonode")};
    if (positional.size() > 1)
        throw CliExit{kExitUsage, QStringLiteral("Too many arguments")};
    QStringList kinds = allKinds;
    if (positional.size() == 1) {
        // The comparison respects case, so "PU" is refused.
        if (!allKinds.contains(positional.first()))
            throw CliExit{kExitUsage, QStringLiteral("Unknown node kind '%1': pu, master or holonode")
                                          .arg(Terminal::plain(positional.first()))};
        kinds = {positional.first()};
    }
    // Empty when the option is missing or blank, and then no node is filtered out.
    const QString country = cli.args.value(kCountry).trimmed();

    co_await cli.connectService();
    IPCClient& ipc = IPCClient::instance();
    QList<QStringList> rows;
    for (const QString& kind : kinds) {
        // One co_await per statement: GCC 12 miscompiles co_await inside a conditional expression.
        QList<TarnwickNode> nodes;
        // The list to ask for depends on the position in allKinds: 0, 1, or anything else for
        // holonode. Reordering or extending that list means changing this chain too.
        if (kind == allKinds[0])
            nodes = co_await ipc.getListSnodes();
        else if (kind == allKinds[1])
            nodes = co_await ipc.getListMaster();
        else
            nodes = co_await ipc.getListHolo();
        for (const TarnwickNode& node : nodes) {
            if (!country.isEmpty() && node.country.compare(country, Qt::CaseInsensitive) != 0)
                continue;
            if (cli.json) {
                cli.term.jsonLine(Json{{"kind", ss(kind)},
                                       {"id", ss(node.id)},
                                       {"address", ss(node.address)},
                                       {"country", ss(node.country)},
                                       {"active", node.active},
                                       {"masterCompatible", node.masterCompatible},
                                       {"lat", node.coordinatesLat},
                                       {"lng", node.coordinatesLng}});
                continue;
            }
            QStringList row{Terminal::plain(node.address), Terminal::plain(node.country),
                            node.active ? QStringLiteral("yes") : QStringLiteral("no")};
            if (kinds.size() > 1)
                row.prepend(kind);
            rows.append(row);
        }
    }
    if (cli.json)
        co_return kExitOk;
    // Only the table says that nothing was found; in JSON mode an empty result prints no line at
    // all, so a reader of the output meets nothing but objects.
    if (rows.isEmpty()) {
        cli.term.out(QStringLiteral("No nodes"));
        co_return kExitOk;
    }
    QStringList heading{QStringLiteral("ADDRESS"), QStringLiteral("COUNTRY"), QStringLiteral("ACTIVE")};
    QList<int> shrinkable{0, 1};
    // The kind column appears only when several kinds are mixed, under the same condition as the
    // prepend above, so headings and cells stay in step. It moves address and country from columns
    // 0 and 1 to 1 and 2, and the shrinkable indexes move with them.
    if (kinds.size() > 1) {
        heading.prepend(QStringLiteral("KIND"));
        shrinkable = {1, 2};
    }
    cli.term.table(heading, rows, shrinkable);
    co_return kExitOk;
}
