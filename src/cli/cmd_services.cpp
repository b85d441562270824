/*
 * Lists the user's services and opens a tunnel to one of them. The list is read straight from
 * IPCClient, while connecting drives the InvisibleServiceProvider singleton: load the services,
 * pick one by id or switch to the custom form, then press connect. Refusals arrive as alerts in
 * cli.view, which are checked after the choice and again after the press. With --wait or --open a
 * RouteWatch holds the command until the tunnel is up, and only then is the service's URL printed
 * or opened.
 */
#include "app/ipc_client/ipc_client.h"
#include "app/providers/invisible_service_provider.h"
#include "cli/commands.h"
#include "i18n/messages.h"

namespace {
const QString kJson = QStringLiteral("json");
const QString kPublicIp = QStringLiteral("public-ip");
const QString kPrivateUrl = QStringLiteral("private-url");
const QString kOpen = QStringLiteral("open");
const QString kWait = QStringLiteral("wait");
} // namespace

void setupServices(QCommandLineParser& parser) {
    parser.addOption({kJson, QStringLiteral("One JSON object per service instead of a table.")});
}

// The JSON objects carry the public IP and the URL, which the table leaves out. With no services
// the JSON form prints nothing, while the table form prints a message; both end with 0.
QCoro::Task<int> runServices(Cli& cli) {
    co_await cli.connectService();
    const QList<TarnwickTenantAccess> services = co_await IPCClient::instance().getUserInvisibleServices();
    if (cli.json) {
        for (const TarnwickTenantAccess& s : services)
            cli.term.jsonLine(Json{{"id", ss(s.id)},
                                   {"name", ss(s.nickname)},
                                   {"tenant", ss(s.tenantName)},
                                   {"active", s.active},
                                   {"publicIP", ss(s.publicIP)},
                                   {"url", ss(s.localURI.toString())}});
        co_return kExitOk;
    }
    if (services.isEmpty()) {
        cli.term.out(msg::invisible_services::you_dont_yet_have_any_service_if_you_want_to_access_ser());
        co_return kExitOk;
    }
    QList<QStringList> rows;
    for (const TarnwickTenantAccess& s : services)
        rows.append({Terminal::plain(s.id), Terminal::plain(s.nickname), Terminal::plain(s.tenantName),
                     s.active ? QStringLiteral("yes") : QStringLiteral("no")});
    // The indexes name the columns that may be narrowed: service, tenant and id. The yes/no column
    // is not among them.
    cli.term.table(
        {QStringLiteral("ID"), QStringLiteral("SERVICE"), QStringLiteral("TENANT"), QStringLiteral("ACTIVE")},
        rows, {1, 2, 0});
    co_return kExitOk;
}

void setupServiceConnect(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("id"),
                                 QStringLiteral("A service of 'tarnwick services', by its id."),
                                 QStringLiteral("[ID]"));
    parser.addOption({kPublicIp, QStringLiteral("A custom service: the public IPv4 address of its server."),
                      QStringLiteral("A")});
    parser.addOption({kPrivateUrl, QStringLiteral("A custom service: the private URL of the service."),
                      QStringLiteral("U")});
    parser.addOption(
        {kOpen, QStringLiteral("Open the service in the browser once the tunnel is up (implies --wait).")});
    parser.addOption({kWait, QStringLiteral("Return once the tunnel is up (0) or has failed (1).")});
}

QCoro::Task<int> runServiceConnect(Cli& cli) {
    const QCommandLineParser& args = cli.args;
    const QStringList positional = args.positionalArguments();
    // One of the two options is enough to count as custom, so that a lone --public-ip reaches the
    // check below and is refused there.
    const bool custom = args.isSet(kPublicIp) || args.isSet(kPrivateUrl);
    if (positional.size() > 1)
        throw CliExit{kExitUsage, QStringLiteral("Too many arguments")};
    // Exactly one way of naming the service is accepted. An id together with a custom option gives
    // true == true, neither gives false == false, and both are refused. A lone --private-url
    // passes the first test but fails the second, which wants the pair.
    if (custom == !positional.isEmpty() || (custom && !(args.isSet(kPublicIp) && args.isSet(kPrivateUrl))))
        throw CliExit{kExitUsage, QStringLiteral("Give a service id, or --public-ip and --private-url")};

    co_await cli.connectService();
    InvisibleServiceProvider& provider = InvisibleServiceProvider::instance();
    cli.view.alerts.clear();
    // As the page opens: the tenant's services, in the list mode. Then the page's own actions:
    // the service chosen (or the custom form typed) and its connect button.
    co_await provider.fetchData();
    // A failed load is kept in the provider as loadError and not as an alert, so it needs its own
    // check before the service list is used.
    if (provider.loadError())
        throw CliExit{kExitFailed, Terminal::plain(*provider.loadError(), true)};
    InvisibleServiceProvider::CustomForm form;
    if (custom) {
        // This is a toggle, so it must run once, starting from the list mode that the load leaves
        // behind. The form's values are handed over as typed; an objection to them comes back as
        // an alert.
        provider.toggleCustomMode(cli.view);
        form = {args.value(kPublicIp), args.value(kPrivateUrl)};
    } else {
        // The provider chooses by position, so the id is first turned into an index in its own
        // list. The match is exact apart from blanks around the typed id.
        const QString id = positional.first().trimmed();
        const QList<TarnwickTenantAccess>& services = provider.services();
        qsizetype index = -1;
        for (qsizetype i = 0; i < services.size() && index < 0; ++i)
            if (services[i].id == id)
                index = i;
        if (index < 0)
            throw CliExit{kExitFailed, QStringLiteral("No service has the id %1 (see 'tarnwick services')")
                                           .arg(Terminal::plain(id))};
        provider.chooseService(cli.view, int(index));
    }
    // One check for both branches, made before the press so that a refused choice does not go on
    // to a connection attempt.
    if (!cli.view.alerts.isEmpty())
        throw CliExit{kExitFailed, Terminal::plain(cli.view.alerts.join(QLatin1Char('\n')), true)};

    const bool open = args.isSet(kOpen);
    std::optional<RouteWatch> watch;
    // --open needs the wait as well, because the browser can reach the service only once the
    // tunnel is up.
    if (open || args.isSet(kWait)) {
        watchStart(watch, QStringLiteral("The tunnel did not start (%1)"));
    }
    // The form goes along in both modes; when a service was chosen by id it is simply left
    // unfilled.
    co_await provider.pressConnect(cli.view, form, std::nullopt, RouteIntent::connect);
    if (!cli.view.alerts.isEmpty())
        throw CliExit{kExitFailed, Terminal::plain(cli.view.alerts.join(QLatin1Char('\n')), true)};
    if (!watch) {
        cli.term.out(statusLine(provider.sdkState()));
        co_return kExitOk;
    }
    co_await watch->wait(cli);
    cli.term.out(cli.term.style(statusLine(SDKState::connected), Terminal::Style::accent));
    // Printed before the browser is tried, so the user has the URL even if opening it fails.
    cli.term.out(QStringLiteral("Service URL: ") + Terminal::plain(provider.serviceUrl()));
    if (open) {
        cli.view.openUrl(QUrl(provider.serviceUrl()));
        // openUrl returns nothing, so this flag is how its failure gets back here. The command
        // then ends with 1 although the tunnel was reached.
        if (cli.view.openFailed)
            throw CliExit{kExitFailed, QStringLiteral("Cannot open the service in a browser (xdg-open)")};
    }
    co_return kExitOk;
}
