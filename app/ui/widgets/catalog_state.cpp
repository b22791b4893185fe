/*
 * Turns the app state into what a catalog screen shows in place of, or above, its list. Free
 * functions build a plain content value from a status, and CatalogStateModel stores that value and
 * rebuilds it in update() on app signals, language changes and its own setters.
 * CatalogIssueBannersModel follows the same pattern for the account problem and the stale-list
 * reason. Buttons carry only an action id; a press comes back through act(), editAccount() or
 * retry() and ends in runAction(), which picks the shell function.
 */
#include "ui/widgets/catalog_state.h"

#include "core/log.h"
#include "l10n/ui_language.h"
#include "ui/shell/page_actions.h"
#include "ui/widgets/refresh_actions.h"

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

// A missing action becomes an empty map, so QML finds no id, label or icon in it.
QVariantMap actionMap(const std::optional<StateAction> &a) {
    if (!a)
        return {};
    return {{QStringLiteral("id"), a->id}, {QStringLiteral("label"), a->label}, {QStringLiteral("icon"), a->icon}};
}

// The ids compared here must match those put into StateAction below and those passed by the banner
// model; an unknown id does nothing and is not logged.
void runAction(const ShellCtx &ctx, const QString &id) {
    if (!ctx) {
        logLine(QStringLiteral("nav"), QStringLiteral("no navigator for the action ") + id);
        return;
    }
    if (id == QLatin1String("addAccount"))
        openAddAccount(ctx);
    else if (id == QLatin1String("homeMedia"))
        openHomeMedia(ctx);
    else if (id == QLatin1String("retry"))
        retryRefresh(ctx);
    else if (id == QLatin1String("editAccount"))
        openEditAccount(ctx);
}

}  // namespace

// An override counts as soon as the optional holds a value, even an empty string, so a caller
// without a text of its own has to pass nullopt.
CatalogStateContent noAccountContent(const AppLocalizations &l, const std::optional<QString> &message,
                                     const std::optional<QString> &title) {
    CatalogStateContent c;
    c.view = QStringLiteral("empty");
    c.icon = QStringLiteral("live_tv");
    c.title = title.value_or(tr2(l, u8("No IPTV account yet"), u8("Henüz IPTV hesabı yok")));
    c.message = message.value_or(tr2(l,
                                     u8("Add your IPTV account to watch live TV, movies and series. You can also play "
                                        "videos from your home network."),
                                     u8("Canlı TV, film ve dizi izlemek için IPTV hesabınızı ekleyin. Ev ağınızdaki "
                                        "videoları da oynatabilirsiniz.")));
    c.primary = StateAction{QStringLiteral("addAccount"), tr2(l, u8("Add IPTV account"), u8("IPTV hesabı ekle")),
                            QStringLiteral("add")};
    c.secondary = StateAction{QStringLiteral("homeMedia"), tr2(l, u8("Home Media"), u8("Ev Ağı")), QStringLiteral("lan")};
    return c;
}

// Only `error` and `empty` leave the switch by break and share the buttons at the end. The other
// statuses return early: `noAccount` with its own pair of actions, `loading` and `ready` with
// none.
CatalogStateContent catalogStateContent(CatalogStatus status, const std::optional<QString> &lastError,
                                        const std::optional<QString> &noAccountMessage, const AppLocalizations &l) {
    CatalogStateContent c;
    switch (status) {
    case CatalogStatus::noAccount:
        return noAccountContent(l, noAccountMessage);
    case CatalogStatus::loading:
        c.view = QStringLiteral("loading");
        return c;
    case CatalogStatus::ready:
        // The untouched value has an empty `view`, which means that nothing stands in for the
        // catalog.
        return c;
    case CatalogStatus::error:
        c.icon = QStringLiteral("cloud_off");
        c.title = tr2(l, u8("Couldn't load the list"), u8("Liste yüklenemedi"));
        // The last error replaces only the message; the title stays the general one.
        c.message = lastError.value_or(tr2(l, u8("Couldn't load the list"), u8("Liste alınamadı")));
        break;
    case CatalogStatus::empty:
        c.icon = QStringLiteral("inbox");
        c.title = tr2(l, u8("This list is empty"), u8("Bu liste boş"));
        c.message = tr2(l,
                        u8("Your provider sent no channels, movies or series for this account. Try again later or "
                           "check the account details."),
                        u8("Sağlayıcınız bu hesap için hiç kanal, film ya da dizi göndermedi. Daha sonra yeniden "
                           "deneyin ya da hesap bilgilerini kontrol edin."));
        break;
    }
    c.view = QStringLiteral("empty");
    c.primary = StateAction{QStringLiteral("retry"), tr2(l, u8("Try again"), u8("Tekrar dene")), QStringLiteral("refresh")};
    c.secondary = StateAction{QStringLiteral("editAccount"), tr2(l, u8("Edit account"), u8("Hesabı düzenle")),
                              QStringLiteral("manage_accounts")};
    return c;
}

QString catalogLoadingText(const QString &statusLine, const AppLocalizations &l) {
    return statusLine.isEmpty() ? tr2(l, u8("Loading list"), u8("Liste yükleniyor")) : statusLine;
}

CatalogStateModel::CatalogStateModel(AppState *app, QObject *parent)
    : QObject(parent), m_app(app ? app : AppState::instance()) {
    // The status line and the phase matter here although the content does not hold them:
    // loadingText() and refreshing() read them live, and update() is what tells QML to read again.
    for (auto signal : {&AppState::catalogStatusChanged, &AppState::statusLineChanged, &AppState::phaseChanged,
                        &AppState::stateChanged})
        connect(m_app.data(), signal, this, &CatalogStateModel::update);
    // The stored content holds texts already translated, so a language switch has to build it
    // anew.
    connect(UiLanguage::instance(), &UiLanguage::changed, this, &CatalogStateModel::update);
    update();
}

// Takes any number as it is; update() decides whether it names a status or means following the app
// state.
void CatalogStateModel::setStatus(int status) {
    if (status == m_status)
        return;
    m_status = status;
    update();
}

void CatalogStateModel::setNoAccountMessage(const QString &text) {
    if (text == m_noAccountMessage)
        return;
    m_noAccountMessage = text;
    update();
}

QVariantMap CatalogStateModel::primary() const { return actionMap(m_content.primary); }
QVariantMap CatalogStateModel::secondary() const { return actionMap(m_content.secondary); }

// Built on each read from the current status line and language, not kept in the content.
QString CatalogStateModel::loadingText() const {
    return catalogLoadingText(m_app ? m_app->statusLine() : QString(), UiLanguage::instance()->l10n());
}

bool CatalogStateModel::refreshing() const {
    return m_app && (m_app->phase() == LoadPhase::refreshing || m_app->phase() == LoadPhase::loadingCache);
}

// Picks the status, rebuilds the content and announces it. A number from 0 to `ready` is used as
// given; with the default -1 the range test fails and the app state decides, or `noAccount` if
// there is no app state. A status numbered above `ready` would also fall through to the app state,
// so this bound matters when the enum grows.
void CatalogStateModel::update() {
    const CatalogStatus status = m_status >= 0 && m_status <= int(CatalogStatus::ready) ? CatalogStatus(m_status)
                                 : m_app ? m_app->catalogStatusValue()
                                         : CatalogStatus::noAccount;
    // An empty message property means no override, hence the nullopt; passed on as a value it
    // would blank the default text.
    m_content = catalogStateContent(status, m_app ? m_app->lastError() : std::nullopt,
                                    m_noAccountMessage.isEmpty() ? std::nullopt : std::optional(m_noAccountMessage),
                                    UiLanguage::instance()->l10n());
    // Sent even when the content came out equal, because the properties read live from the app
    // state share this signal.
    Q_EMIT changed();
}

// A context given by setContext() wins; only without one is it looked up from the view item.
void CatalogStateModel::act(const QString &actionId, QObject *view) {
    runAction(m_ctx ? m_ctx : shellContextFor(view), actionId);
}

CatalogIssueBannersModel::CatalogIssueBannersModel(AppState *app, QObject *parent)
    : QObject(parent), m_app(app ? app : AppState::instance()) {
    for (auto signal : {&AppState::accountChanged, &AppState::phaseChanged, &AppState::catalogStatusChanged,
                        &AppState::stateChanged})
        connect(m_app.data(), signal, this, &CatalogIssueBannersModel::update);
    connect(UiLanguage::instance(), &UiLanguage::changed, this, &CatalogIssueBannersModel::update);
    update();
}

void CatalogIssueBannersModel::setShowAccountIssue(bool on) {
    if (on == m_showAccountIssue)
        return;
    m_showAccountIssue = on;
    update();
}

// Both values are dropped first, so no banner of the previous account survives when no account is
// active. The stale reason is taken whatever `showAccountIssue` says; the account issue only when
// it is on.
void CatalogIssueBannersModel::update() {
    m_issue.reset();
    m_stale.reset();
    if (m_app && m_app->active()) {
        if (m_showAccountIssue)
            m_issue = m_app->accountIssue();
        m_stale = m_app->staleListReason();
    }
    Q_EMIT changed();
}

// Only an expired account has its own icon; the other kinds share one.
QString CatalogIssueBannersModel::issueIcon() const {
    if (!m_issue)
        return {};
    return m_issue->kind == AccountIssueKind::expired ? QStringLiteral("event_busy") : QStringLiteral("person_off");
}

// Translated on reading from the stored issue, so a language change needs no new issue, only the
// changed() signal.
QString CatalogIssueBannersModel::issueTitle() const {
    return m_issue ? AccountIssueL10n::title(*m_issue, UiLanguage::instance()->l10n()) : QString();
}

QString CatalogIssueBannersModel::issueBody() const {
    return m_issue ? AccountIssueL10n::body(*m_issue, UiLanguage::instance()->l10n()) : QString();
}

// Only the lead-in is translated here; the reason is appended as the app state gave it.
QString CatalogIssueBannersModel::staleText() const {
    if (!m_stale)
        return {};
    return tr2(u8("Showing the saved list. Couldn't update: "), u8("Kayıtlı liste gösteriliyor. Güncellenemedi: ")) +
           *m_stale;
}

QString CatalogIssueBannersModel::editText() const { return tr2(u8("Edit account"), u8("Hesabı düzenle")); }
QString CatalogIssueBannersModel::retryText() const { return tr2(u8("Try again"), u8("Tekrar dene")); }

// Same order as in CatalogStateModel::act(): the set context first, then the view's.
ShellCtx CatalogIssueBannersModel::contextFor(QObject *view) const { return m_ctx ? m_ctx : shellContextFor(view); }

void CatalogIssueBannersModel::editAccount(QObject *view) { runAction(contextFor(view), QStringLiteral("editAccount")); }
void CatalogIssueBannersModel::retry(QObject *view) { runAction(contextFor(view), QStringLiteral("retry")); }

}  // namespace vexo
