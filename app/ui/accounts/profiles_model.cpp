/*
 * Keeps a copy of the saved accounts as list rows and runs the open, edit and remove actions on
 * them. Changes in the app state or the profile store lead to refresh, which takes over the rows
 * and the active id and signals the view. The invokable actions turn a row number into a profile
 * and hand it to a coroutine, which reaches navigation, questions and toasts through the account
 * environment. Those coroutines don't touch the rows: they change the app, and the rows follow
 * through refresh.
 */
#include "ui/accounts/profiles_model.h"

#include "data/stores/profile_store.h"
#include "features/download_service.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"

#include <QCoro/QCoroFuture>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace vexo {

QString avatarLetter(const QString &name) {
    if (name.isEmpty())
        return QStringLiteral("?");
    // A letter with a combining mark, or an emoji made of several code units, is one grapheme, so
    // cutting at the boundary keeps it whole where left(1) could split it. The fallback to 1
    // covers a finder that reports no boundary (-1).
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    const QString first = name.left(end > 0 ? end : 1);
    return UpperL10n::upper(UiLanguage::instance()->l10n(), first);
}

QString accountSubtitle(const Profile &profile) {
    static const QString dot = QString::fromUtf8(" • ");
    if (profile.kind() == ProfileKind::m3u)
        return QStringLiteral("M3U") + dot + QUrl(profile.playlistUrl()).host();
    const QString host = QUrl(profile.base()).host();
    return host.isEmpty() ? profile.username() : profile.username() + dot + host;
}

ProfilesModel::ProfilesModel(QObject *parent) : QAbstractListModel(parent) {}

void ProfilesModel::setEnv(AccountEnvPtr env) {
    m_env = std::move(env);
    connectSources();
    refresh();
}

// Built on first use from the view's window and then kept; only setEnv replaces it. That is why
// setView stores the view before anything here asks for the environment.
AccountEnvPtr ProfilesModel::env() {
    if (!m_env)
        m_env = windowAccountEnv(m_view);
    return m_env;
}

void ProfilesModel::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    connectSources();
    refresh();
}

// Runs from both setEnv and setView, so the flag keeps the signals from being connected twice. It
// is set only once an app state exists; a call that comes too early leaves the next one free to
// try again.
void ProfilesModel::connectSources() {
    if (m_connected)
        return;
    AppState *app = env()->app();
    if (!app)
        return;
    m_connected = true;
    // The list, the active mark and the empty state follow changes made anywhere.
    connect(app, &AppState::stateChanged, this, &ProfilesModel::refresh);
    if (app->hasSettings())
        connect(&app->profiles(), &ProfileStore::changed, this, &ProfilesModel::refresh);
}

void ProfilesModel::refresh() {
    AppState *app = env()->app();
    const QList<Profile> rows = app && app->hasSettings() ? app->profiles().profiles() : QList<Profile>();
    const QString active = app && app->active() ? app->active()->id() : QString();
    // With the same rows and active id there is no model reset, so the view keeps its delegates.
    // listChanged still goes out, because unreadable and retrying are announced through it and can
    // change while the rows stay equal.
    if (rows == m_rows && active == m_activeId) {
        Q_EMIT listChanged();
        return;
    }
    // Both fields change between begin and end, so the view never reads new rows with the old
    // active mark.
    beginResetModel();
    m_rows = rows;
    m_activeId = active;
    endResetModel();
    Q_EMIT listChanged();
}

int ProfilesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ProfilesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Profile &p = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return p.name();
    case AvatarRole:
        return avatarLetter(p.name());
    case SubtitleRole:
        return accountSubtitle(p);
    case ActiveRole:
        return p.id() == m_activeId;
    case IdRole:
        return p.id();
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfilesModel::roleNames() const {
    return {{NameRole, "name"}, {AvatarRole, "avatar"}, {SubtitleRole, "subtitle"}, {ActiveRole, "active"}, {IdRole, "profileId"}};
}

bool ProfilesModel::unreadable() const {
    // A const method can't call env(), which may fill m_env, so without an environment the global
    // app state is asked.
    AppState *app = m_env ? m_env->app() : AppState::instance();
    return app && app->hasSettings() && app->profiles().loadState() == ProfileStore::LoadState::failed;
}

QString ProfilesModel::unreadableText() const {
    if (!unreadable())
        return {};
    return tr2(QStringLiteral("Your saved IPTV accounts can't be read right now: the system's secure storage "
                              "(the keyring) is locked or not available. Nothing has been deleted. Unlock it "
                              "and try again."),
               QString::fromUtf8("Kayıtlı IPTV hesaplarınız şu anda okunamıyor: sistemin güvenli deposu "
                                 "(anahtarlık) kilitli ya da kullanılamıyor. Hiçbir şey silinmedi. Kilidini "
                                 "açıp yeniden deneyin."));
}

void ProfilesModel::retryRead() {
    // A second press while a read is running is ignored.
    if (m_retrying)
        return;
    // The pointer and the environment are parameters rather than captures: a coroutine keeps its
    // parameters in its own frame, while the temporary lambda and its captures are gone once this
    // statement ends.
    [](QPointer<ProfilesModel> self, AccountEnvPtr env) -> QCoro::Task<> {
        AppState *app = env->app();
        if (!app || !app->hasSettings())
            co_return;
        self->m_retrying = true;
        Q_EMIT self->listChanged();
        co_await app->reloadProfiles();
        // The page may have closed during the reload, which clears the QPointer; the model must
        // not be touched then.
        if (!self)
            co_return;
        // Reset before refresh, whose listChanged then reports the finished retry even when the
        // reload brought the same rows.
        self->m_retrying = false;
        self->refresh();
    }(this, env());
}

QString ProfilesModel::removeMessage(const Profile &profile) const {
    QString message = tr2(QStringLiteral("The account and its favorites, folders and watch history are removed from "
                                         "this device. Your subscription with the provider isn't affected."),
                          QString::fromUtf8("Hesap ve ona ait favoriler, klasörler ve izleme geçmişi bu cihazdan "
                                            "kaldırılır. Sağlayıcınızdaki aboneliğiniz etkilenmez."));
    DownloadService *downloads = m_downloads ? m_downloads : DownloadService::instance();
    bool unfinished = false;
    // Running, queued and paused items count as unfinished. One of them is enough to add the
    // second paragraph; items in other states leave the message short.
    for (const OfflineItem &item : downloads->itemsFor(profile.id()))
        if (item.status == OfflineStatus::running || item.status == OfflineStatus::queued ||
            item.status == OfflineStatus::paused)
            unfinished = true;
    if (unfinished)
        message += QStringLiteral("\n\n") +
                   tr2(QStringLiteral("Its unfinished downloads stop; finished downloads stay in Downloads."),
                       QString::fromUtf8("Bu hesabın bitmemiş indirmeleri durur; tamamlanan indirmeler "
                                         "İndirilenler'de kalır."));
    return message;
}

void ProfilesModel::select(int row) {
    if (row >= 0 && row < m_rows.size())
        selectNow(m_rows.at(row));
}

// A row outside the list, not just -1, opens the editor without a profile, which means a new
// account.
void ProfilesModel::edit(int row) {
    if (row >= 0 && row < m_rows.size())
        editNow(m_rows.at(row));
    else
        editNow(std::nullopt);
}

void ProfilesModel::remove(int row) {
    if (row >= 0 && row < m_rows.size())
        removeNow(m_rows.at(row));
}

// The profile is taken by value in these coroutines: a refresh during a suspension replaces
// m_rows, and a reference into it would dangle.
QCoro::Task<> ProfilesModel::selectNow(Profile profile) {
    AccountEnvPtr e = env();
    AppState *app = e->app();
    // Choosing the account that is already active just leaves the page, if there is one to go back
    // to, instead of opening the account again.
    if (app && app->active() && app->active()->id() == profile.id() && e->canGoBack()) {
        e->goBack();
        co_return;
    }
    co_await openAndGoHome(e, profile);
}

QCoro::Task<> ProfilesModel::editNow(std::optional<Profile> profile) {
    AccountEnvPtr e = env();
    PageRoute page{QString::fromLatin1(route::profileEdit), {}, {}, profile, false};
    const QVariant result = co_await e->push(std::move(page));
    // A page closed without saving gives a result that holds no Profile, so nothing follows.
    if (!e->mounted() || !result.canConvert<Profile>())
        co_return;
    const Profile saved = result.value<Profile>();
    AppState *app = e->app();
    const bool active = app && app->active() && app->active()->id() == saved.id();
    // Saving an existing account that isn't active ends here and the list stays open. A new
    // account, or the active one with changed data, goes on to be opened.
    if (profile && !active)
        co_return;
    co_await openAndGoHome(e, saved);
}

// The order is confirmation, PIN, deletion, and a refusal at either question ends it with nothing
// changed. After the first suspension only the local environment and the profile copy are used,
// not the model's members.
QCoro::Task<> ProfilesModel::removeNow(Profile profile) {
    AccountEnvPtr e = env();
    const QString title = tr2(QStringLiteral("Remove ") + profile.name() + QLatin1Char('?'),
                              profile.name() + QString::fromUtf8(" kaldırılsın mı?"));
    const bool yes = co_await e->confirm(title, removeMessage(profile), tr2(QStringLiteral("Remove"), QString::fromUtf8("Kaldır")),
                                         tr2(QStringLiteral("Cancel"), QString::fromUtf8("Vazgeç")));
    if (!yes || !e->mounted())
        co_return;
    const bool pin = co_await e->askPin(tr2(QStringLiteral("Enter the adult content PIN to remove the IPTV account."),
                                            QString::fromUtf8("IPTV hesabını silmek için yetişkin içerik PIN'ini girin.")));
    if (!pin)
        co_return;
    AppState *app = e->app();
    if (!app)
        co_return;
    // An engaged optional is the failure; an empty one means the account was deleted.
    const std::optional<SecureStoreError> failed = co_await app->deleteProfile(profile);
    if (!e->mounted())
        co_return;
    if (failed)
        e->toast(tr2(QStringLiteral("Couldn't remove the account: the system's secure storage can't be reached."),
                     QString::fromUtf8("Hesap kaldırılamadı: sistemin güvenli deposuna ulaşılamıyor.")),
                 true);
    else
        e->toast(tr2(QStringLiteral("IPTV account removed"), QString::fromUtf8("IPTV hesabı kaldırıldı")));
}

}  // namespace vexo
