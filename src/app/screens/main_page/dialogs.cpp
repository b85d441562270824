/*
 * Builds the modal dialogs for settings, language, logs and the service restart. The openers find
 * the RootView of their context widget and open a TWModal there, while the language list goes
 * through showSelectDialog(). The settings and logs contents start with empty widgets that
 * rebuild() fills; their data comes later from detached coroutines, which watch themselves through
 * a QPointer because the dialog may close during a wait. A new debug level or port is put into a
 * changed copy of the configuration and handed to askRebootThenSaveConfig(), which applies it only
 * on confirmation.
 */
#include "app/screens/main_page/dialogs.h"

#include "app/application.h"
#include "app/components/theme.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_focus.h"
#include "app/components/tw_view.h"
#include "app/core/app_timings.h"
#include "app/core/detached.h"
#include "app/ipc_client/ipc_client.h"
#include "app/providers/auth_provider.h"
#include "app/ui/modal_host.h"
#include "app/ui/root_view.h"
#include "app/utils/open_url_in_browser.h"
#include "app/utils/show_alert.h"
#include "config/config.h"
#include "i18n/messages.h"
#include "i18n/translations.h"
#include "runtime/log_desktop.h"
#include "runtime/preferences.h"
#include "runtime/run_on_boot_desktop.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>

QString languageName(const QString& code) {
    static const std::pair<const char*, const char*> names[] = {
        {"en", "English"}, {"de", "Deutsch"}, {"es", "Español"}, {"fr", "Français"}, {"it", "Italiano"}};
    for (const auto& [c, name] : names)
        if (code == QLatin1String(c))
            return QString::fromUtf8(name);
    return code;
}

QString encodeUriComponent(const QString& text) {
    // The second argument lists characters to leave alone besides the letters, digits and - . _ ~
    // that QUrl already keeps. For example, "a b&c" becomes "a%20b%26c". The result is pure ASCII,
    // so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString reportMailto(const QString& environment, const QString& version) {
    // The three values go into one arg() call, which fills both places of %1 and does not look for
    // placeholders inside the inserted values. Chained calls would expand a "%2" that came with a
    // value. trimmed() drops the final line break.
    const QString body = QStringLiteral("List all steps to reproduce the bugs:\n"
                                        "1. Open %1 and login\n"
                                        "2. ...\n"
                                        "3. ...\n"
                                        "\n"
                                        "Environment: %2\n"
                                        "%1 version: %3\n"
                                        "\n"
                                        "Please also paste the log below this line. Thank you.\n"
                                        "\n"
                                        "(Paste the log here)\n")
                             .arg(QString::fromUtf8(Config::APP_DISPLAY_NAME), environment, version)
                             .trimmed();
    // Subject and body are encoded one by one, while the ? and & between them stay bare: they
    // separate the fields, and an & inside the body must not end it.
    return QStringLiteral("mailto:") + QString::fromUtf8(Config::SUPPORT_EMAIL) +
           QStringLiteral("?subject=") + encodeUriComponent(QStringLiteral("Report bug from ORVA")) +
           QStringLiteral("&body=") + encodeUriComponent(body);
}

namespace {

QCheckBox* twCheckBox() {
    auto* box = new TWCheckBox(10);
    box->setFont(tw::font(15, QFont::DemiBold));
    return box;
}

QWidget* dialogBody(int width, int height) {
    auto* body = new QWidget;
    body->setFixedSize(width, height);
    return body;
}

// The settings dialog's content: it reads its values 10 ms after opening.
class SettingsContent : public TWView {
public:
    explicit SettingsContent(QWidget* parent = nullptr) : TWView(parent), _config(SDKLogLevel::None) {
        setFixedSize(316, 381);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 0, 20, 20);
        column->setSpacing(20);
        _launch = twCheckBox();
        _debug = twCheckBox();
        _port = twText(QString(), 15, QFont::Normal, Qt::AlignLeft);
        _changePort = new TWButton(QString(), TWButtonType::secondary, [this] { onClickChangePort(); });
        _changePort->setButtonHeight(25);
        _changePort->setTextStyle(TWTextStyle{12, {}, {}});
        _version = twText(QString(), 14, QFont::Normal, Qt::AlignLeft);
        column->addWidget(_launch);
        column->addWidget(_debug);
        column->addWidget(_port);
        column->addWidget(_changePort, 0, Qt::AlignHCenter);
        column->addWidget(_version);
        column->addStretch(1);
        // clicked is emitted for the user's action but not for setChecked(), so rebuild() can set
        // the box without starting another write.
        connect(_launch, &QCheckBox::clicked, this, [this](bool checked) {
            _launchEnabled = checked;
            // The write runs in the background, and the box shows the chosen value without waiting
            // for its result.
            startDetached(RunOnBoot::setEnabled(checked), "autostart");
            rebuild();
        });
        connect(_debug, &QCheckBox::clicked, this, [this] {
            // The box keeps its state until the service has restarted with the new level.
            const SDKConfig next =
                TarnwickApplication::changedServiceConfig(_config, _config.logLevel != SDKLogLevel::Debug);
            // The click has already flipped the box. _config is still the old one, so this puts
            // the old state back before the prompt opens.
            rebuild();
            askRebootThenSaveConfig(this, next);
        });
        rebuild();
        QPointer<SettingsContent> self(this);
        // With this as the context object, Qt drops the shot if the dialog is destroyed before the
        // delay ends.
        QTimer::singleShot(AppTimings::pageDelay, this, [self] {
            if (self)
                startDetached(self->load(), "settings");
        });
    }

    // Reads the startup setting first and the service's configuration second, and shows each as it
    // arrives. If either read throws, the error is logged and _configRead stays false, so the
    // debug box and the port button remain disabled. After each wait self is tested before a
    // member is touched.
    QCoro::Task<void> load() {
        QPointer<SettingsContent> self(this);
        try {
            const bool enabled = co_await RunOnBoot::isEnabled();
            if (!self)
                co_return;
            _launchEnabled = enabled;
            rebuild();
            const SDKConfig config = co_await IPCClient::instance().getSDKConfig();
            if (!self)
                co_return;
            _config = config.clone();
            // Set only once _config holds the service's values, because the next rebuild() unlocks
            // the controls that derive changes from it.
            _configRead = true;
            rebuild();
        } catch (const std::exception& e) {
            logger().error(QStringLiteral("Cannot read the settings"), errorText(e));
        }
    }

    void rebuild() override {
        _launch->setText(msg::settings::launch_at_startup());
        _launch->setChecked(_launchEnabled);
        // Fixed English texts, the same in every locale.
        _debug->setText(sdk_config_text::enableDebugLog());
        _debug->setChecked(_config.logLevel == SDKLogLevel::Debug);
        // Until the service's configuration has been read, the copy holds placeholders: a change
        // made from them would overwrite what the service has with defaults.
        _debug->setEnabled(_configRead);
        _changePort->setDisabledState(!_configRead);
        _port->setText(_configRead ? sdk_config_text::connectionPort(_config.sdkNodePort)
                                   : sdk_config_text::connectionPortUnknown());
        _changePort->setLabel(QStringLiteral("Change port"));
        // Must follow setLabel(), since it measures the button's current text. The width is the
        // text rounded up plus 49: a label measuring 70.2 gives 71 + 25 + 24 = 120.
        _changePort->setButtonWidth(
            qCeil(QFontMetricsF(_changePort->textFont()).horizontalAdvance(_changePort->text())) + 25 + 24);
        const auto& version = AuthProvider::instance().currentVersion();
        _version->setText(msg::common::version_version(version ? version->version : QStringLiteral("...")));
    }

    void onClickChangePort() {
        // Row 0 means no fixed port. The other rows are turned back into numbers when chosen, so
        // they must stay plain digits.
        const QStringList rows{sdk_config_text::portChoice(std::nullopt), QStringLiteral("3001"),
                               QStringLiteral("443")};
        int preselected = 0;
        if (_config.sdkNodePort) {
            // Port 443 is found at row 2. A configured port outside the list, such as 8080, gives
            // -1 and preselects row 0.
            const int row = int(rows.indexOf(QString::number(*_config.sdkNodePort)));
            preselected = row >= 0 ? row : 0;
        }
        QPointer<SettingsContent> self(this);
        showSelectDialog(
            this,
            [self, rows](int index) {
                if (!self)
                    return;
                const std::optional<qint64> port =
                    index == 0 ? std::nullopt : std::optional<qint64>(rows[index].toLongLong());
                // Two empty optionals compare equal, as do two equal ports, so choosing what is
                // already set asks for no restart.
                if (port == self->_config.sdkNodePort)
                    return;
                const SDKConfig next =
                    TarnwickApplication::changedServiceConfig(self->_config, std::nullopt, port);
                // next is computed before the delay and captured by value. The settings content is
                // both the context of the timer and the parent view for the prompt, so nothing
                // opens if it has gone by then.
                QTimer::singleShot(AppTimings::dialogDelay, self, [self, next] {
                    if (self)
                        askRebootThenSaveConfig(self, next);
                });
            },
            rows, preselected, QStringLiteral("Select connection port"));
    }

    QCheckBox* _launch;
    QCheckBox* _debug;
    QLabel* _port;
    TWButton* _changePort;
    QLabel* _version;
    // What the startup box shows: the value read by load() or the user's click, whichever came
    // last.
    bool _launchEnabled = false;
    SDKConfig _config;
    // False while _config is only the placeholder from the constructor; the port text, the port
    // button and the debug box depend on it.
    bool _configRead = false;
};

// The logs dialog's content: one log request per opening.
class LogsDialogContent : public TWView {
public:
    explicit LogsDialogContent(QWidget* parent = nullptr) : TWView(parent) {
        setFixedSize(316, 381);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(10, 0, 10, 0);
        _scroll = new QScrollArea;
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        outer->addWidget(_scroll);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 16);
        layout->setSpacing(6);
        _intro = twText(QString(), 14, QFont::Normal);
        _step1 = twText(QString(), 14, QFont::Bold);
        _copy = new TWButton(QString(), TWButtonType::link, [this] {
            QGuiApplication::clipboard()->setText(logText(), QClipboard::Clipboard);
        });
        _copy->setTextAlignment(Qt::AlignLeft);
        _step2 = twText(QString(), 14, QFont::Bold);
        // _environment is read at the press, not when the button is made, because load() fills it
        // in later.
        _mail = new TWButton(QString(), TWButtonType::link, [this] {
            openUrlInBrowser(reportMailto(_environment, QString::fromLatin1(Config::APP_VERSION)));
        });
        _mail->setTextAlignment(Qt::AlignLeft);
        _thanks = twText(QString(), 14, QFont::Normal);
        for (QWidget* w : std::initializer_list<QWidget*>{_intro, _step1, _copy, _step2, _mail, _thanks})
            layout->addWidget(w);
        layout->addStretch(1);
        _scroll->setWidget(column);
        rebuild();
    }

    // Kept out of the constructor so that showLogsDialog() can open the modal first and request
    // the log afterwards.
    void start() { startDetached(load(), "logs"); }

    QCoro::Task<void> load() {
        QPointer<LogsDialogContent> self(this);
        try {
            const ServiceLog log = co_await IPCClient::instance().getServiceLog();
            if (!self)
                co_return; // closed before the answer came
            _loaded = true;
            _log = log.content;
            _environment = log.platform;
            rebuild();
            // The scroll bar's maximum is only meaningful once the content has been laid out, so
            // the range is read after this pause. The dialog can close meanwhile, hence the second
            // test of self.
            co_await sleepPrecisely(AppTimings::dialogDelay);
            if (!self)
                co_return;
            auto* bar = _scroll->verticalScrollBar();
            // No start value is set, so the animation runs from wherever the bar stands. It
            // deletes itself when it ends, and as a child of this it goes with the dialog if that
            // closes first.
            auto* scroll = new QPropertyAnimation(bar, "value", this);
            scroll->setDuration(200);
            scroll->setEasingCurve(QEasingCurve::InQuad);
            scroll->setEndValue(bar->maximum());
            scroll->start(QAbstractAnimation::DeleteWhenStopped);
        } catch (const std::exception& e) {
            logger().error(QStringLiteral("Cannot read the service log"), errorText(e));
        }
    }

    void rebuild() override {
        // Until the log arrives _log holds the loading text, taken anew at each rebuild so that it
        // follows the language. Once _loaded is set, the log itself is left untouched.
        if (!_loaded) {
            _log = msg::common::loading().toUtf8();
        }
        _intro->setText(QStringLiteral("To report a bug, please follow these steps:\n"));
        _step1->setText(msg::report_a_bug::step_1_copy_the_log());
        _copy->setLabel(msg::common::copy_to_clipboard());
        _step2->setText(QStringLiteral("\n") +
                        msg::report_a_bug::step_2_send_email_and_paste_the_log_content_to_email());
        _mail->setLabel(QString::fromUtf8(Config::SUPPORT_EMAIL));
        _thanks->setText(QStringLiteral("\n") +
                         msg::report_a_bug::tarnwick_team_will_reponse_to_your_email_as_soon_as_pos());
    }

    QString logText() const { return QString::fromUtf8(_log); }

    QScrollArea* _scroll;
    QLabel* _intro;
    QLabel* _step1;
    TWButton* _copy;
    QLabel* _step2;
    TWButton* _mail;
    QLabel* _thanks;
    QByteArray _log; // UTF-8: made text when copied
    QString _environment;
    bool _loaded = false;
};

// The language dialog's rows: the language's own name.
ModalLayer* openLanguageDialog(QWidget* context) {
    // names is filled in the order of locales, so a row index chosen in the list is also an index
    // into locales. The first row is preselected if the current locale is not among them.
    QStringList names;
    int current = 0;
    const auto locales = AppLocaleUtils::supportedLocales();
    for (int i = 0; i < locales.size(); ++i) {
        names << languageName(languageCode(locales[i]));
        if (locales[i] == LocaleSettings::currentLocale())
            current = i;
    }
    QPointer<QWidget> target(context);
    return showSelectDialog(
        context,
        [locales, target](int index) {
            const QString code = languageCode(locales[index]);
            // The locale must be switched before the delayed rebuild below, since the views fetch
            // their texts from the locale in force when they rebuild.
            LocaleSettings::setLocaleRaw(code);
            TarnwickPreferences::setLanguage(code);
            // The application is the context here, so the shot does not depend on the dialog
            // staying alive. target covers the other case, where the view to rebuild has been
            // destroyed.
            QTimer::singleShot(AppTimings::dialogDelay, qApp, [target] {
                if (target)
                    rebuildAllChildren(target);
            });
        },
        names, current, msg::common::change_language());
}

} // namespace

// Returns null and opens nothing when no RootView is found for context; showLogsDialog() and
// askRebootThenSaveConfig() do the same, so callers must allow for null.
ModalLayer* showSettingsDialog(QWidget* context) {
    RootView* root = RootView::of(context);
    if (!root)
        return nullptr;
    return root->openModal(new TWModal(msg::settings::application_settings(), new SettingsContent));
}

ModalLayer* showChangeLanguageDialog(QWidget* context) {
    return openLanguageDialog(context);
}

ModalLayer* showLogsDialog(QWidget* context) {
    RootView* root = RootView::of(context);
    if (!root)
        return nullptr;
    auto* content = new LogsDialogContent;
    ModalLayer* layer = root->openModal(new TWModal(msg::app::application_logs(), content));
    content->start();
    return layer;
}

// Returns as soon as the prompt is open, without waiting for an answer. The caller learns nothing
// of the choice through the result, which is the layer itself.
ModalLayer* askRebootThenSaveConfig(QWidget* context, SDKConfig config) {
    RootView* root = RootView::of(context);
    if (!root)
        return nullptr;
    auto* body = dialogBody(316, 210);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(0);
    column->addWidget(twText(sdk_config_text::restartQuestion(), 15, QFont::Normal));
    column->addSpacing(20);
    auto* confirm = new TWButton(msg::common::confirm(), TWButtonType::primary);
    column->addWidget(confirm);
    column->addSpacing(10);
    auto* cancel = new TWButton(msg::common::cancel(), TWButtonType::secondary);
    column->addWidget(cancel);
    column->addStretch(1);
    ModalLayer* layer = root->openModal(new TWModal(msg::settings::application_settings(), body));
    // The cancel handler runs long after this function has returned, so it holds a guarded pointer
    // that turns null if the layer is destroyed by other means.
    QPointer<ModalLayer> guard(layer);
    cancel->setOnPressed([guard] {
        if (guard)
            guard->close();
    });
    // config is captured by value because the parameter is gone by the time the button is pressed.
    confirm->setOnPressed([config] {
        // The prompt stays open: the restart ends the link, and the lost-service handling
        // closes every dialog and connects again.
        startDetached(TarnwickApplication::restartServiceWith(config), "restart");
    });
    return layer;
}
