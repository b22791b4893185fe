/*
 * Builds the settings page as a flat list of row maps and carries out what the user does with
 * them. rowsNow() computes the rows from the stores and services, and redraw() compares them with
 * m_rows and emits only on a difference. Notices from the services reach onNotice(), which puts
 * the work off while the page is inactive. Input comes back by row id through activate(),
 * toggle(), choose() and toggleLang(), so an id given to a row has to match the one handled there.
 * Flows that wait for a dialog are coroutines and check the page again before they store anything.
 */
#include "ui/settings/settings_screen.h"

#include "analytics/crash_reporting.h"
#include "core/app_version.h"
#include "core/clock.h"
#include "core/log.h"
#include "data/catalog/catalog.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/device_watch_service.h"
#include "features/download_service.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/upload.h"
#include "features/rating_service.h"
#include "features/media/tv_media_resume.h"
#include "features/sync_service.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "player/multiview_layouts.h"
#include "player/subtitle_decoding.h"
#include "state/app_state.h"
#include "ui/multiview/multiview_setup_model.h"
#include "ui/pin/adult_pin.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/sheets/destination_sheet.h"
#include "ui/sheets/player_sheets.h"
#include "ui/shell/page_actions.h"
#include "ui/shell/shell_nav.h"
#include "ui/widgets/refresh_actions.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace vexo {

namespace {

// Needed for signs such as "•", which takes three bytes in UTF-8 and would turn into three
// characters if read as Latin-1.
QString u8(const char *text) { return QString::fromUtf8(text); }
// Looked up on each call, so rows built after a change of language come out in the new one.
const AppLocalizations &texts() { return UiLanguage::instance()->l10n(); }

// The routes of pages that other parts of the app serve; the shell shows its placeholder page
// until they do.
const char *const kSendToTvRoute = "sendToTv";
const char *const kReceiveRoute = "receiveFromPhone";
const char *const kDevicesRoute = "devices";
const char *const kSubtitleServicesRoute = "subtitleServices";
const char *const kShortcutsRoute = "shortcuts";

// A route with just its name filled in, for pages that need no payload from here.
PageRoute named(const char *name) { return PageRoute{QString::fromLatin1(name), {}, {}, std::nullopt, false}; }

// Builder for one row map. The setters return the row itself, so a temporary can be chained and
// handed to add(), which copies the map out before the temporary dies. Setting a field twice keeps
// the last value: `enabled` starts as true and enabled(false) replaces it. Field names are read as
// Latin-1, so keep them ASCII.
struct Row {
    QVariantMap m;
    Row(const char *kind, const QString &id) {
        m.insert(QStringLiteral("kind"), QString::fromLatin1(kind));
        m.insert(QStringLiteral("id"), id);
        m.insert(QStringLiteral("enabled"), true);
    }
    Row &set(const char *field, const QVariant &v) {
        m.insert(QString::fromLatin1(field), v);
        return *this;
    }
    Row &title(const QString &t) { return set("title", t); }
    Row &hint(const QString &t) { return set("hint", t); }
    // Writes `tone` as well, empty by default, so a row with an icon has that field even when it
    // asks for no special color.
    Row &icon(const QString &name, const QString &tone = {}) { return set("icon", name).set("tone", tone); }
    Row &key(const QString &k) { return set("key", k); }
    Row &checked(bool on) { return set("checked", on); }
    Row &enabled(bool on) { return set("enabled", on); }
    Row &chevron() { return set("chevron", true); }
};

// Keeps the title twice: upper-cased for `title` and untouched in `plain`. The upper-casing gets
// the language texts because the rule depends on the language: the Turkish capital of "i" is "İ",
// not "I".
void header(QVariantList &rows, const QString &id, const QString &title) {
    Row r("header", id);
    r.title(UpperL10n::upper(texts(), title)).set("plain", title);
    rows.append(r.m);
}

void add(QVariantList &rows, const Row &r) { rows.append(r.m); }

QVariantMap option(const QString &label, const QVariant &value) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// English plural of a count: "1 channel", "2 channels" ("series" has one form).
QString counted(qint64 n, const char *one, const char *many, const char *turkish) {
    const QString number = QString::number(n);
    // Turkish keeps the noun in the singular after a number, so one form is enough: 1 and 2 give
    // "1 kanal" and "2 kanal". In English, 0 takes the plural: "0 channels".
    if (UiLanguage::instance()->l10n().localeName() == QLatin1String("tr"))
        return number + QLatin1Char(' ') + u8(turkish);
    return number + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

}  // namespace

// The order here is the order in which the language pickers list their chips. A stored code that
// is missing from this list gets no chip, but toggling another code leaves it in the stored set.
const QStringList &SettingsScreen::langCodes() {
    static const QStringList codes = {"tr", "en", "de", "fr", "es", "it", "pt", "ru", "ar", "nl",
                                      "pl", "ja", "ko", "zh", "hi", "fa", "ku", "az", "el", "sv"};
    return codes;
}

// The seconds offered by the controlsHide row. choose() stores the picked number as it is, without
// checking it against this list.
const QList<int> &SettingsScreen::controlsHideChoices() {
    static const QList<int> choices = {3, 4, 5, 8, 15};
    return choices;
}

// The function members are hooks with the real services as defaults, and a caller can replace them
// afterwards. The first rows are stored without a signal, since nothing can be connected to the
// object while it is still being constructed.
SettingsScreen::SettingsScreen(QObject *parent) : QObject(parent) {
    crashReporterRunning = [] { return CrashReporting::instance()->running(); };
    // Asks whether the crash report DSN reads as a usable target. This is separate from whether
    // the reporter is running at the moment, and addPrivacy() shows a different line for the two
    // cases.
    crashReportsPossible = [] { return CrashTarget::fromDsn(crashReportDsn()).has_value(); };
    deviceIdLabel = [] { return DeviceIdentity::instance()->deviceIdLabel(); };
    newDeviceCount = [] { return DeviceIdentity::instance()->newDeviceCount(); };
    versionLabel = [] { return appVersionLabel(); };
    copyText = [](QString text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    follow();
    m_rows = rowsNow();
}

SettingsScreen::~SettingsScreen() { unfollow(); }

// The context decides which AppState and AdultLock the page uses, so the connections are dropped
// and made again. The new context has to be in place before follow(), which reads it to find the
// objects to connect to.
void SettingsScreen::setContext(ShellCtx ctx) {
    m_ctx = std::move(ctx);
    unfollow();
    follow();
    redraw();
}

// A null service is allowed: downloads() then falls back to the shared instance, and follow()
// connects to that one.
void SettingsScreen::setDownloadService(DownloadService *service) {
    m_downloads = service;
    unfollow();
    follow();
    redraw();
}

void SettingsScreen::setSyncService(SyncService *service) {
    m_sync = service;
    unfollow();
    follow();
    redraw();
}

// When no context was set, ctx() finds one through the view. That context decides about the home
// and back buttons, so frameChanged goes out along with viewChanged.
void SettingsScreen::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    Q_EMIT frameChanged();
    redraw();
}

// The width is one of the inputs of homeButton(), which is why the frame has to be evaluated
// again.
void SettingsScreen::setWindowWidth(double w) {
    if (w == m_width)
        return;
    m_width = w;
    Q_EMIT frameChanged();
}

void SettingsScreen::setWindowHeight(double h) {
    if (h == m_height)
        return;
    // The hint of the multiview row depends on portrait or landscape. Rows are looked at again
    // only when the new height crosses that border: at a width of 800, going from 700 to 900 does,
    // going from 900 to 1000 does not.
    const bool portraitBefore = m_height > m_width;
    m_height = h;
    Q_EMIT frameChanged();
    if (portraitBefore != (m_height > m_width))
        onNotice();
}

// Becoming active makes up for the notices missed in between with a single redraw, however many
// there were. Without a missed notice the rows are left as they are.
void SettingsScreen::setActive(bool on) {
    if (on == m_active)
        return;
    m_active = on;
    Q_EMIT frameChanged();
    if (m_active && m_dirty)
        redraw();
}

// A context set from outside wins. Otherwise it is looked up from the view on each call, so the
// result is not kept and callers have to handle null.
ShellCtx SettingsScreen::ctx() {
    if (m_ctx)
        return m_ctx;
    return shellContextFor(m_view);
}

// Unlike ctx(), this does not search through the view: without a set context it goes straight to
// the shared AppState. Rows can therefore be built before the page has a view.
AppState *SettingsScreen::app() {
    if (m_ctx)
        return m_ctx->app();
    return AppState::instance();
}

const AppState *SettingsScreen::app() const { return const_cast<SettingsScreen *>(this)->app(); }

// The flows call this after waiting for a dialog, because the page may have left the window in the
// meantime.
bool SettingsScreen::shown() {
    const ShellCtx c = ctx();
    return c && c->mounted();
}

// m_downloads clears itself when the service is destroyed, and the shared instance then takes
// over. That instance may be null too, as the checks in the callers show.
DownloadService *SettingsScreen::downloads() const {
    return m_downloads ? m_downloads.data() : DownloadService::instance();
}

SyncService *SettingsScreen::sync() const { return m_sync ? m_sync.data() : SyncService::instance(); }

// The home button is for the narrow layout on the first page. At exactly kWideShellWidth it is
// already gone, because the comparison is strict.
bool SettingsScreen::showsHomeButton(bool root, double width) { return root && width < kWideShellWidth; }

bool SettingsScreen::homeButton() const {
    // A page without a context counts as the first page here, so it can show the home button.
    // backButton() takes the opposite view and shows nothing without a context, as there would be
    // no route to leave.
    const ShellCtx c = const_cast<SettingsScreen *>(this)->ctx();
    return showsHomeButton(!c || c->onFirstPage(), m_width);
}

bool SettingsScreen::backButton() const {
    const ShellCtx c = const_cast<SettingsScreen *>(this)->ctx();
    return c && !c->onFirstPage();
}

QString SettingsScreen::title() const { return texts().tabSettings(); }

// A missing hook and a negative count both read as 0, so the badge never gets a number below zero.
int SettingsScreen::newDevices() const { return newDeviceCount ? std::max(0, newDeviceCount()) : 0; }

// One callback on the services of the page: a notice redraws only while the page is shown.
void SettingsScreen::follow() {
    // Each connection is kept in m_follows so that unfollow() can drop exactly these. Call
    // unfollow() before calling this again, or one change would reach onNotice() twice.
    AppState *state = app();
    if (state) {
        m_follows.append(connect(state, &AppState::stateChanged, this, &SettingsScreen::onNotice));
        m_follows.append(connect(state, &AppSession::catalogChanged, this, &SettingsScreen::onNotice));
        m_follows.append(connect(state, &AppState::phaseChanged, this, &SettingsScreen::onNotice));
        // The stores are handed out as references, so there is no null to test for: hasSettings()
        // has to be asked before either is touched.
        if (state->hasSettings()) {
            m_follows.append(connect(&state->settings(), &SettingsStore::changed, this, &SettingsScreen::onNotice));
            m_follows.append(connect(&state->profiles(), &ProfileStore::changed, this, &SettingsScreen::onNotice));
        }
    }
    // With a context set, its lock is taken even when it is null. The shared lock stands in only
    // when there is no context at all. addAdult() chooses the same way, so the rows show the lock
    // whose changes are followed here.
    AdultLock *lock = m_ctx ? m_ctx->adultLock() : AdultLock::instance();
    if (lock)
        m_follows.append(connect(lock, &AdultLock::changed, this, &SettingsScreen::onNotice));
    if (DownloadService *d = downloads())
        m_follows.append(connect(d, &DownloadService::changed, this, &SettingsScreen::onNotice));
    // The download location names a saved server: its removal shows "This device".
    m_follows.append(connect(MediaSourceService::instance()->store(), &MediaSourceStore::changed, this,
                             &SettingsScreen::onNotice));
    if (SyncService *s = sync())
        m_follows.append(connect(s, &SyncService::lastSyncedChanged, this, &SettingsScreen::onNotice));
    // Texts follow the language of the screens.
    m_follows.append(connect(UiLanguage::instance(), &UiLanguage::changed, this, &SettingsScreen::onNotice));
    if (DeviceIdentity *identity = DeviceIdentity::instance()) {
        m_follows.append(connect(identity, &DeviceIdentity::changed, this, &SettingsScreen::onNotice));
        m_follows.append(connect(identity, &DeviceIdentity::newDeviceCountChanged, this, &SettingsScreen::onNotice));
    }
    if (DeviceWatchService *watch = DeviceWatchService::instance())
        m_follows.append(connect(watch, &DeviceWatchService::changed, this, &SettingsScreen::onNotice));
}

// Disconnects by handle, which leaves other connections between this page and the same services
// alone.
void SettingsScreen::unfollow() {
    for (const QMetaObject::Connection &c : std::as_const(m_follows))
        disconnect(c);
    m_follows.clear();
}

// Notices that arrive while the page is inactive only leave a mark. setActive() redraws later if
// the mark is set, so a hidden page does not rebuild its rows for each change in a store.
void SettingsScreen::onNotice() {
    if (!m_active) {
        m_dirty = true;
        return;
    }
    redraw();
}

// Compares the rows by content, so a notice that changes nothing visible causes no signal and the
// view keeps its state. The mark is cleared first because the rows computed next already include
// whatever was missed.
void SettingsScreen::redraw() {
    m_dirty = false;
    QVariantList next = rowsNow();
    if (next == m_rows)
        return;
    // Sent while m_rows still holds the old rows, so a listener can note the present state of the
    // view before the number of rows changes. Moving it below the assignment would take that
    // chance away.
    if (next.size() != m_rows.size())
        Q_EMIT rowCountChanging();
    m_rows = std::move(next);
    Q_EMIT rowsChanged();
}

// Searches the rows as last drawn, not the stores, so the answer can lag behind while the page is
// inactive. An unknown id gives an empty map.
QVariantMap SettingsScreen::row(const QString &id) const {
    for (const QVariant &v : m_rows) {
        const QVariantMap m = v.toMap();
        if (m.value(QStringLiteral("id")).toString() == id)
            return m;
    }
    return {};
}

// The calls below set the order of the sections on the page. Until AppState has its settings the
// page has no rows at all, and the section methods rely on this check: they use settings() without
// asking again.
QVariantList SettingsScreen::rowsNow() const {
    QVariantList rows;
    const AppState *state = app();
    if (!state || !state->hasSettings())
        return rows;
    addAccounts(rows);
    addHomeMedia(rows);
    addAppearance(rows);
    addPlayback(rows);
    addDownloads(rows);
    addPrivacy(rows);
    addAbout(rows);
    addAdult(rows);
    return rows;
}

// ---- IPTV accounts

QString SettingsScreen::listStatus(const Catalog *catalog) {
    // A catalog that is missing and one that is loaded but empty read the same. Otherwise the line
    // joins the load time and three counts, for example "1 channel, 2 movies, 0 series" after the
    // "•".
    if (!catalog || catalog->isEmpty())
        return tr2(u8("No list"), u8("Liste yok"));
    const QString counts = counted(qint64(catalog->channels().size()), "channel", "channels", "kanal") + u8(", ") +
                           counted(qint64(catalog->movies().size()), "movie", "movies", "film") + u8(", ") +
                           counted(qint64(catalog->series().size()), "series", "series", "dizi");
    return tr2(u8("Last updated: "), u8("Son güncelleme: ")) + formatShortDateTime(texts(), catalog->loadedAt()) +
           u8(" • ") + counts;
}

void SettingsScreen::addAccounts(QVariantList &rows) const {
    const AppState *state = app();
    const SettingsStore &s = state->settings();
    header(rows, QStringLiteral("accountsHeader"), tr2(u8("IPTV Accounts"), u8("IPTV Hesapları")));
    const QString accountsHint = tr2(u8("Switch, add, edit or remove IPTV accounts"),
                                     u8("IPTV hesaplarını değiştirin, ekleyin, düzenleyin ya da kaldırın"));
    // Three cases share the top place. An active account shows its own name, saved accounts with
    // none active show the general title, and no accounts at all shows an add row. The first two
    // use the id `account` and the last uses `addAccount`, which tap() sends to a different flow.
    if (state->active()) {
        add(rows, Row("link", QStringLiteral("account"))
                      .icon(QStringLiteral("manage_accounts"))
                      .title(state->active()->name())
                      .hint(accountsHint)
                      .chevron());
    } else if (!state->profiles().profiles().isEmpty()) {
        add(rows, Row("link", QStringLiteral("account"))
                      .icon(QStringLiteral("manage_accounts"))
                      .title(tr2(u8("IPTV Accounts"), u8("IPTV Hesapları")))
                      .hint(accountsHint)
                      .chevron());
    } else {
        add(rows, Row("link", QStringLiteral("addAccount"))
                      .icon(QStringLiteral("add"), QStringLiteral("accent"))
                      .title(tr2(u8("Add IPTV Account"), u8("IPTV Hesabı Ekle")))
                      .hint(tr2(u8("Add the account your IPTV provider gave you"),
                                u8("IPTV sağlayıcınızın verdiği hesabı ekleyin")))
                      .key(QStringLiteral("settingsAddAccount"))
                      .chevron());
    }
    add(rows, Row("link", QStringLiteral("sendToTv"))
                  .icon(QStringLiteral("cast"))
                  .title(tr2(u8("Send to a TV or another device"), u8("TV'ye / başka cihaza aktar")))
                  .hint(tr2(u8("Scan the QR code on the TV: your accounts and settings go there"),
                            u8("TV'deki QR kodu okutun; hesaplarınız ve ayarlarınız oraya gelir")))
                  .key(QStringLiteral("settingsSendToTv"))
                  .chevron());
    add(rows, Row("link", QStringLiteral("receive"))
                  .icon(QStringLiteral("phone"))
                  .title(tr2(u8("Get from another device"), u8("Başka bir cihazdan al")))
                  .hint(tr2(u8("Shows a QR code for the phone that has your accounts"),
                            u8("Hesaplarınızın olduğu telefonla okutmak için bir QR kod gösterir")))
                  .key(QStringLiteral("settingsReceive"))
                  .chevron());
    // Refreshing needs an active account, so the row is left out without one rather than disabled.
    // This is one of the places where the number of rows changes and redraw() sends
    // rowCountChanging.
    if (state->active())
        add(rows, Row("link", QStringLiteral("refresh"))
                      .icon(QStringLiteral("refresh"))
                      .title(texts().refreshNow())
                      .hint(listStatus(state->catalog().get()))
                      .key(QStringLiteral("settingsRefresh")));
    add(rows, Row("switch", QStringLiteral("mergeChannels"))
                  .icon(QStringLiteral("live_tv"))
                  .title(texts().mergeChannels())
                  .hint(texts().mergeChannelsSubtitle())
                  .checked(s.mergeChannels())
                  .key(QStringLiteral("settingsMergeChannels")));
    add(rows, Row("switch", QStringLiteral("autoRefresh"))
                  .icon(QStringLiteral("refresh"))
                  .title(texts().autoRefreshOnOpen())
                  .hint(texts().autoRefreshOnOpenSubtitle())
                  .checked(s.autoRefreshOnOpen())
                  .key(QStringLiteral("settingsAutoRefresh")));
    // The badge field is present even when there are no new devices; it then holds 0.
    add(rows, Row("link", QStringLiteral("devices"))
                  .icon(QStringLiteral("dns"))
                  .title(texts().devicesTitle())
                  .hint(texts().devicesSubtitle())
                  .key(QStringLiteral("settingsDevices"))
                  .set("badge", newDevices())
                  .chevron());
    // The new-device notification switch draws nothing on the desktop: the system gives no
    // notification permission to ask for here.
}

// ---- Home Media, Appearance, Downloads

void SettingsScreen::addHomeMedia(QVariantList &rows) const {
    // The homeMedia row opens a page, while the two switches below change stored settings through
    // change() under the same ids.
    const SettingsStore &s = app()->settings();
    header(rows, QStringLiteral("homeMediaHeader"), tr2(u8("Home Media"), u8("Ev Ağı")));
    add(rows, Row("link", QStringLiteral("homeMedia"))
                  .icon(QStringLiteral("lan"))
                  .title(tr2(u8("Home Media"), u8("Ev Ağı")))
                  .hint(tr2(u8("Play videos from your NAS, computer or media server (DLNA, WebDAV, FTP, SMB)"),
                            u8("NAS, bilgisayar ya da medya sunucunuzdaki videoları oynatın (DLNA, WebDAV, FTP, SMB)")))
                  .key(QStringLiteral("settingsHomeMedia"))
                  .chevron());
    add(rows, Row("switch", QStringLiteral("showHidden"))
                  .icon(QStringLiteral("visibility"))
                  .title(texts().settingsShowHidden())
                  .hint(texts().settingsShowHiddenSub())
                  .checked(s.showHiddenFiles())
                  .key(QStringLiteral("settingsShowHidden")));
    add(rows, Row("switch", QStringLiteral("postersAuto"))
                  .icon(QStringLiteral("image"))
                  .title(texts().postersAutoTitle())
                  .hint(texts().postersAutoSub())
                  .checked(s.homeMediaPostersAuto())
                  .key(QStringLiteral("settingsPostersAuto")));
}

void SettingsScreen::addAppearance(QVariantList &rows) const {
    SettingsStore &s = const_cast<AppState *>(app())->settings();
    header(rows, QStringLiteral("appearanceHeader"), texts().appearance());
    const AppThemeVariant variant = s.themeVariant();
    QVariantList themes;
    // Options and selection use the enum value as a plain int, because QML sends that int back and
    // choose() casts it to the enum again.
    for (AppThemeVariant v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light})
        themes.append(option(AppThemeVariantL10n::label(v, texts()), int(v)));
    add(rows, Row("choice", QStringLiteral("theme"))
                  .icon(QStringLiteral("brightness"))
                  .title(texts().themeTitle())
                  .set("below", AppThemeVariantL10n::subtitle(variant, texts()))
                  .set("options", themes)
                  .set("selected", int(variant))
                  .set("accessibleName", tr2(u8("App theme"), u8("Uygulama teması")))
                  .key(QStringLiteral("themePicker")));
    // Has just a kind and an id besides the default `enabled`, so everything drawn for it has to
    // come from the view.
    add(rows, Row("backdrop", QStringLiteral("backdrop")));
    add(rows, Row("switch", QStringLiteral("showTitles"))
                  .icon(QStringLiteral("movie"))
                  .title(texts().posterTitles())
                  .checked(s.showPosterTitles())
                  .key(QStringLiteral("settingsShowTitles")));
    // The value 0 stands for Auto, and choose() stores it like the real counts of 4 to 7.
    QVariantList columns{option(tr2(u8("Auto"), u8("Oto")), 0)};
    for (int n : {4, 5, 6, 7})
        columns.append(option(QString::number(n), n));
    add(rows, Row("choice", QStringLiteral("gridCols"))
                  .icon(QStringLiteral("grid_view"))
                  .title(tr2(u8("Posters in a Row"), u8("Sıradaki Poster Sayısı")))
                  .hint(tr2(u8("How many posters side by side; Auto fits the window's width"),
                            u8("Yan yana kaç poster görüneceği; Oto pencere genişliğine göre")))
                  .set("options", columns)
                  .set("selected", s.gridColumns())
                  .key(QStringLiteral("gridColumns")));
    add(rows, Row("switch", QStringLiteral("focusSearch"))
                  .icon(QStringLiteral("search"))
                  .title(texts().focusSearchOnOpen())
                  .checked(s.focusSearchOnOpen())
                  .key(QStringLiteral("settingsFocusSearch")));
    // The hint tells whether a key is saved and does not show the key itself.
    add(rows, Row("link", QStringLiteral("omdb"))
                  .icon(QStringLiteral("key"))
                  .title(texts().omdbTitle())
                  .hint(s.omdbKey().isEmpty() ? texts().omdbOptional() : texts().omdbSaved())
                  .key(QStringLiteral("settingsOmdb")));
}

QString SettingsScreen::defaultDestLabel(const DownloadService &service) {
    // Describes the place new downloads go to. A server "NAS" with the folder "Films" gives "NAS ·
    // Films", and without a folder just "NAS". When the stored id matches none of the
    // destinations, as after a server was removed, the loop ends and the text falls back to "This
    // device". The stored id stays as it is.
    const QString dest = service.defaultDest();
    if (!dest.isEmpty()) {
        for (const std::shared_ptr<UploadDestination> &d : service.destinations()) {
            if (!d || d->server().id() != dest)
                continue;
            const QString folder = service.defaultDestFolder();
            return folder.isEmpty() ? d->server().name() : d->server().name() + u8(" · ") + folder;
        }
    }
    return tr2(u8("This device"), u8("Bu cihaz"));
}

void SettingsScreen::addDownloads(QVariantList &rows) const {
    header(rows, QStringLiteral("downloadsHeader"), tr2(u8("Downloads"), u8("İndirmeler")));
    // Without a download service the row still appears and names this device. Tapping it then does
    // nothing, since pickDownloadLocation() returns early.
    const DownloadService *d = downloads();
    add(rows, Row("link", QStringLiteral("downloadLocation"))
                  .icon(QStringLiteral("download"))
                  .title(tr2(u8("Download Location"), u8("İndirme Konumu")))
                  .hint(tr2(u8("Choose where new downloads are saved."), u8("Yeni indirmelerin nereye kaydedileceğini seçin.")) +
                        QLatin1Char('\n') + (d ? defaultDestLabel(*d) : tr2(u8("This device"), u8("Bu cihaz"))))
                  .key(QStringLiteral("settingsDownloadLocation"))
                  .chevron());
}

// ---- Playback

QString SettingsScreen::multiviewHint(const SettingsStore &settings, bool portrait) {
    // Count and orientation together pick the layout, so the same count can show another label
    // after the window is turned. The text reads like "4 screens · " followed by the label of the
    // layout.
    const int count = settings.multiviewCount();
    const MvLayout &layout = multiviewLayoutFor(&settings, count, portrait);
    const bool turkish = texts().localeName() == QLatin1String("tr");
    return QString::number(count) + tr2(u8(" screens"), u8(" ekran")) + u8(" · ") + layout.label(turkish);
}

// Rounds before converting because fractions are not exact in binary: 0.57 × 100 comes out
// slightly below 57, and cutting it off would print 56%.
QString SettingsScreen::scalePercent(double scale) {
    return QString::number(qint64(std::round(scale * 100))) + QLatin1Char('%');
}

// Returns a new list and leaves the given one alone. New codes go to the end: "tr", "en" with "de"
// chosen gives "tr", "en", "de". Choosing a code twice adds nothing, and taking one away removes
// repeated entries too.
QStringList SettingsScreen::toggledCode(const QStringList &set, const QString &code, bool chosen) {
    QStringList next = set;
    if (chosen) {
        if (!next.contains(code))
            next.append(code);
    } else {
        next.removeAll(code);
    }
    return next;
}

// Stored text that does not parse as preferences gives the defaults instead of an error, so the
// pickers can be drawn in any case.
LangPrefs SettingsScreen::langPrefs() const {
    return LangPrefs::fromJson(app()->settings().langPrefsJson()).value_or(LangPrefs{});
}

void SettingsScreen::storeLangPrefs(const LangPrefs &prefs) { app()->settings().setLangPrefsJson(prefs.toJson()); }

void SettingsScreen::addPlayback(QVariantList &rows) const {
    const SettingsStore &s = app()->settings();
    header(rows, QStringLiteral("playbackHeader"), tr2(u8("Playback"), u8("Oynatma")));
    // The orientation comes from the window size the view reported, the same two numbers
    // setWindowHeight() compares.
    const bool portrait = multiviewPortrait(QSizeF(m_width, m_height));
    add(rows, Row("link", QStringLiteral("multiview"))
                  .icon(QStringLiteral("grid_view"))
                  .title(tr2(u8("Multiview Layout"), u8("Çoklu Ekran Düzeni")))
                  .hint(multiviewHint(s, portrait))
                  .key(QStringLiteral("settingsMultiview"))
                  .chevron());
    const PlayerShortcuts shortcuts = s.playerShortcuts();
    QVariantList hides;
    for (int n : controlsHideChoices())
        hides.append(option(texts().secondsValue(QString::number(n)), n));
    add(rows, Row("choice", QStringLiteral("controlsHide"))
                  .icon(QStringLiteral("time_lapse"))
                  .title(texts().controlsHideTitle())
                  .hint(tr2(u8("How long the controls stay up after a tap, click or key. They stay while paused or a menu is open."),
                            u8("Dokunma, tıklama ya da tuştan sonra kontroller bu kadar ekranda kalır. Duraklatınca ve bir menü açıkken kapanmaz.")))
                  .set("options", hides)
                  .set("selected", shortcuts.controlsHideSeconds())
                  .key(QStringLiteral("controlsHide")));
    add(rows, Row("link", QStringLiteral("shortcuts"))
                  .icon(QStringLiteral("swap_horiz"))
                  .title(texts().shortcutsTitle())
                  .hint(tr2(u8("Skip amounts, arrow keys and seek preview"),
                            u8("Atlama süreleri, ok tuşları ve atlama önizlemesi")))
                  .key(QStringLiteral("settingsShortcuts"))
                  .chevron());
    add(rows, Row("switch", QStringLiteral("autoPlayNext"))
                  .icon(QStringLiteral("play"))
                  .title(texts().settingsAutoPlayNext())
                  .hint(texts().settingsAutoPlayNextSub())
                  .checked(s.autoPlayNext())
                  .key(QStringLiteral("settingsAutoPlayNext")));
    add(rows, Row("link", QStringLiteral("subtitleStyle"))
                  .icon(QStringLiteral("subtitles"))
                  .title(texts().subtitleStyleTitle())
                  .hint(tr2(u8("Color, background, size, outline"), u8("Renk, arka plan, boyut, kenarlık")))
                  .key(QStringLiteral("settingsSubtitleStyle"))
                  .chevron());
    add(rows, Row("link", QStringLiteral("encoding"))
                  .icon(QStringLiteral("file"))
                  .title(texts().subtitleEncoding())
                  .hint(subtitleEncodingLabel(texts(), s.subtitleEncoding()))
                  .key(QStringLiteral("settingsSubtitleEncoding"))
                  .chevron());
    // The limits 0.6 and 2.0 are used again in tap(), which ignores a step beyond them. Change
    // both places together, or a button would look usable and do nothing. The two buttons send the
    // ids `subSmaller` and `subLarger`, not the id of this row.
    const double scale = s.subtitleScale();
    add(rows, Row("sizeButtons", QStringLiteral("subtitleSize"))
                  .icon(QStringLiteral("subtitles"))
                  .title(tr2(u8("Subtitle Size"), u8("Altyazı Boyutu")))
                  .hint(scalePercent(scale))
                  .set("canSmaller", scale > 0.6)
                  .set("canLarger", scale < 2.0)
                  .set("smallerTip", tr2(u8("Smaller subtitles"), u8("Altyazıyı küçült")))
                  .set("largerTip", tr2(u8("Larger subtitles"), u8("Altyazıyı büyüt")))
                  .key(QStringLiteral("settingsSubtitleSize")));
    add(rows, Row("link", QStringLiteral("subServices"))
                  .icon(QStringLiteral("cloud"))
                  .title(texts().subSvcTitle())
                  .hint(texts().subSvcSubtitle())
                  .key(QStringLiteral("settingsSubServices"))
                  .chevron());
    add(rows, Row("subtitle", QStringLiteral("langsIntro"))
                  .title(texts().langSettingsTitle())
                  .hint(tr2(u8("If you set preferences, a badge appears at the top right of movie and series posters: green ✓ matches, yellow – unknown, red ✕ doesn't match. The \"Only matching\" filter also becomes available on the Movies/Series screens."),
                            u8("Seçim yaparsanız film ve dizi afişlerinin sağ üstünde işaret çıkar: yeşil ✓ uyuyor, sarı – bilinmiyor, kırmızı ✕ uymuyor. Filmler/Diziler ekranında \"sadece uyanlar\" filtresi de açılır."))));
    // Read once for the whole section, so the three pickers and the switch below show the same
    // state of the preferences.
    const LangPrefs prefs = langPrefs();
    // Adds one picker row that lists each known language with a flag telling whether it is in
    // `set`. The ids have to match those in toggleLang(), and each also ends the row's key, as in
    // "settingsLangs.aw".
    auto picker = [&](const char *id, const QString &title, const QString &hint, const QStringList &set) {
        QVariantList codes;
        for (const QString &code : langCodes())
            codes.append(QVariantMap{{QStringLiteral("code"), code},
                                     {QStringLiteral("label"), langName(texts(), code)},
                                     {QStringLiteral("selected"), set.contains(code)}});
        add(rows, Row("langs", QString::fromLatin1(id))
                      .title(title)
                      .hint(hint)
                      .set("codes", codes)
                      .key(QStringLiteral("settingsLangs.") + QString::fromLatin1(id)));
    };
    picker("aw", texts().audioWanted(),
           tr2(u8("Leave empty to accept any language that isn't blocked"), u8("Boş bırakırsanız engellenmeyen her dil kabul")),
           prefs.audioWanted);
    picker("ab", texts().audioBlocked(),
           tr2(u8("Pick the dub languages you want to avoid"), u8("örn. Türkçe dublaj istemiyorsanız Türkçe seçin")),
           prefs.audioBlocked);
    picker("sr", texts().subsRequired(), QString(), prefs.subsRequired);
    add(rows, Row("switch", QStringLiteral("nativeOk"))
                  .icon(QStringLiteral("audio"))
                  .title(texts().nativeOk())
                  .hint(texts().nativeOkSubtitle())
                  .checked(prefs.nativeOk)
                  .key(QStringLiteral("settingsNativeOk")));
}

// ---- Privacy & History

bool SettingsScreen::profilePresent() const { return app()->active() && app()->user(); }

QString SettingsScreen::lastSyncLine(std::optional<QDateTime> at, const QDateTime &now) {
    // Handles both a missing time and an invalid one as not synced yet.
    if (!at || !at->isValid())
        return tr2(u8("Not synced yet"), u8("Henüz eşitlenmedi"));
    // Both times are turned into local time before their dates are compared. At UTC+3, a sync at
    // 22:30 UTC on the 14th happened at 01:30 on the 15th, so seen at noon on the 15th it counts
    // as today and shows the time alone. An older one shows its date as well.
    const QDateTime local = at->toLocalTime();
    const bool today = local.date() == now.toLocalTime().date();
    return tr2(u8("Last synced: "), u8("Son eşitleme: ")) +
           (today ? formatTime(texts(), local) : formatShortDateTime(texts(), local));
}

void SettingsScreen::addPrivacy(QVariantList &rows) const {
    const SettingsStore &s = app()->settings();
    // Several rows below depend on an active account with its user store. They share one answer
    // and one explaining text, so the section cannot contradict itself within a drawing.
    const bool present = profilePresent();
    const QString needsAccount = tr2(u8("Add an IPTV account first."), u8("Önce bir IPTV hesabı ekleyin."));
    header(rows, QStringLiteral("privacyHeader"), texts().settingsSectionPrivacy());
    add(rows, Row("switch", QStringLiteral("recordHistory"))
                  .icon(QStringLiteral("history"))
                  .title(texts().recordHistory())
                  .hint(texts().recordHistorySubtitle())
                  .checked(s.recordHistory())
                  .key(QStringLiteral("settingsRecordHistory")));

    Row syncRow("switch", QStringLiteral("sync"));
    syncRow.icon(QStringLiteral("cloud")).title(tr2(u8("Sync Across Devices"), u8("Cihazlar Arasında Eşitle")))
        .key(QStringLiteral("settingsSync"));
    // The order matters: hasAccount() gets the active account by reference, which exists only once
    // `present` holds. In the first two cases the switch shows as off and disabled, whatever the
    // stored setting says, and the hint gives the reason. The stored value itself is not touched.
    if (!present) {
        syncRow.checked(false).enabled(false).hint(needsAccount);
    } else if (!SyncService::hasAccount(*app()->active())) {
        syncRow.checked(false).enabled(false).hint(texts().m3uPublicListNoAccount());
    } else {
        syncRow.checked(s.syncHistory()).hint(texts().syncHistorySubtitle());
        // The second hint line appears only while syncing is on. Without a sync service it reads
        // as not synced yet.
        if (s.syncHistory()) {
            const SyncService *svc = sync();
            syncRow.set("hint2", lastSyncLine(svc ? svc->lastSyncAt() : std::nullopt, Clock::now()));
        }
    }
    add(rows, syncRow);

    add(rows, Row("link", QStringLiteral("editHistory"))
                  .icon(QStringLiteral("edit"))
                  .title(tr2(u8("Edit Recently Watched"), u8("Son İzlenenleri Düzenle")))
                  .hint(present ? tr2(u8("Clear selected items or everything"), u8("Seçerek veya tümünü temizle")) : needsAccount)
                  .enabled(present)
                  .key(QStringLiteral("settingsEditHistory"))
                  .chevron());
    add(rows, Row("link", QStringLiteral("deleteHistory"))
                  .icon(QStringLiteral("delete"), QStringLiteral("danger"))
                  .title(texts().deleteAllHistory())
                  .hint(present ? tr2(u8("Resets everything, including resume points"), u8("Kaldığınız yerler dahil her şey sıfırlanır"))
                                : needsAccount)
                  .enabled(present)
                  .key(QStringLiteral("settingsDeleteHistory")));
    // Left out without an account, unlike the two history rows above, which stay visible but
    // disabled.
    if (present)
        add(rows, Row("link", QStringLiteral("deleteRatings"))
                      .icon(QStringLiteral("delete"))
                      .title(tr2(u8("Delete My Ratings"), u8("Puanlarımı Sil")))
                      .hint(texts().myRatingsPrivacyNote())
                      .key(QStringLiteral("settingsDeleteRatings")));
    QString crashHint = tr2(u8("Crashes and errors are reported anonymously"), u8("Çökme ve hatalar anonim olarak raporlanır"));
    // At most one extra line is added. A build that cannot send reports says so whether the switch
    // is on or off. Otherwise, a switch that is on while the reporter is not running says that it
    // takes effect at the next start. An empty crashReportsPossible hook counts as able to send,
    // and an empty crashReporterRunning hook counts as not running.
    if (crashReportsPossible && !crashReportsPossible())
        crashHint += QLatin1Char('\n') + tr2(u8("This version of the app doesn't send error reports."),
                                             u8("Uygulamanın bu sürümü hata raporu göndermez."));
    else if (s.crashReporting() && !(crashReporterRunning && crashReporterRunning()))
        crashHint += QLatin1Char('\n') + tr2(u8("Turns on the next time you open the app."),
                                             u8("Uygulamayı bir sonraki açışınızda devreye girer."));
    add(rows, Row("switch", QStringLiteral("crashReporting"))
                  .icon(QStringLiteral("info"))
                  .title(tr2(u8("Send Error Reports"), u8("Hata Raporlarını Gönder")))
                  .hint(crashHint)
                  .checked(s.crashReporting())
                  .key(QStringLiteral("settingsCrashReporting")));
    add(rows, Row("switch", QStringLiteral("usageAnalytics"))
                  .icon(QStringLiteral("public"))
                  .title(texts().usageAnalytics())
                  .hint(texts().usageAnalyticsSubtitle())
                  .checked(s.usageAnalytics())
                  .key(QStringLiteral("settingsUsageAnalytics")));
}

// ---- About

void SettingsScreen::addAbout(QVariantList &rows) const {
    header(rows, QStringLiteral("aboutHeader"), tr2(u8("About"), u8("Hakkında")));
    // Without an id the row shows a dash and is not tappable. tap() checks the label again and
    // copies nothing when it is empty.
    const QString id = deviceIdLabel ? deviceIdLabel() : QString();
    add(rows, Row("link", QStringLiteral("deviceId"))
                  .icon(QStringLiteral("info"))
                  .title(tr2(u8("Device ID"), u8("Cihaz Kimliği")))
                  .hint((id.isEmpty() ? u8("—") : id) + QLatin1Char('\n') +
                        tr2(u8("Share this ID in support requests. Click to copy."),
                            u8("Destek talebinde bu kimliği paylaşın. Kopyalamak için tıklayın.")))
                  .set("tappable", !id.isEmpty())
                  .key(QStringLiteral("settingsDeviceId")));
    const QString version = versionLabel ? versionLabel() : QString();
    add(rows, Row("about", QStringLiteral("about"))
                  .title(tr2(u8("Vexo Player: IPTV & Home Media"), u8("Vexo Oynatıcı: IPTV & Ev Ağı")))
                  .hint(texts().aboutVersion(version) + QLatin1Char('\n') +
                        tr2(u8("Vexo Player doesn't provide any content. It only plays streams you're entitled to, using account details you enter yourself, and videos from your own network."),
                            u8("Vexo Player hiçbir içerik sağlamaz. Yalnızca izleme hakkınız olan yayınları, sizin girdiğiniz hesap bilgileriyle ve kendi ağınızdaki videoları oynatır.")))
                  .set("tappable", false)
                  .key(QStringLiteral("settingsAbout")));
}

// ---- Adult content

void SettingsScreen::addAdult(QVariantList &rows) const {
    const SettingsStore &s = app()->settings();
    const AdultLock *lock = m_ctx ? m_ctx->adultLock() : AdultLock::instance();
    // No lock counts as no PIN. The launch switch is then disabled and its hint asks for a PIN
    // first, and the row below offers to set one.
    const bool hasPin = lock && lock->hasPin();
    header(rows, QStringLiteral("adultHeader"), texts().settingsSectionAdult());
    add(rows, Row("switch", QStringLiteral("showAdult"))
                  .icon(QStringLiteral("no_entry"))
                  .title(texts().adultShow())
                  .hint(texts().adultShowSub())
                  .checked(s.showAdult())
                  .key(QStringLiteral("settingsShowAdult")));
    add(rows, Row("switch", QStringLiteral("hideAdultWatched"))
                  .icon(QStringLiteral("history_off"))
                  .title(texts().hideAdultWatched())
                  .hint(texts().hideAdultWatchedSub())
                  .checked(s.hideAdultWatched())
                  .key(QStringLiteral("settingsHideAdultWatched")));
    add(rows, Row("switch", QStringLiteral("adultPinAtLaunch"))
                  .icon(QStringLiteral("key"))
                  .title(texts().adultPinAtLaunch())
                  .hint(hasPin ? texts().adultPinAtLaunchSub() : texts().adultPinAtLaunchNeedsPin())
                  .checked(lock && lock->pinAtLaunch())
                  .enabled(hasPin)
                  .key(QStringLiteral("settingsAdultPinAtLaunch")));
    // Either the row for setting a PIN or the two rows for changing and removing it are shown, so
    // no action is offered that does not fit the present state.
    if (!hasPin) {
        add(rows, Row("link", QStringLiteral("setPin"))
                      .icon(QStringLiteral("key"))
                      .title(texts().adultPinSet())
                      .hint(texts().adultPinSetSub())
                      .key(QStringLiteral("settingsAdultPinSet")));
    } else {
        add(rows, Row("link", QStringLiteral("changePin"))
                      .icon(QStringLiteral("key"))
                      .title(texts().adultPinChange())
                      .hint(texts().adultPinOnSub())
                      .key(QStringLiteral("settingsAdultPinChange")));
        add(rows, Row("link", QStringLiteral("removePin"))
                      .icon(QStringLiteral("remove_circle"))
                      .title(texts().adultPinRemove())
                      .key(QStringLiteral("settingsAdultPinRemove")));
    }
}

// ---- actions

namespace {
// Runs a flow started from QML; its failure is logged, never thrown at the view.
QCoro::Task<> guarded(QCoro::Task<> task) {
    // Callers such as activate() drop the returned task, so an exception has no one waiting for it
    // and would vanish without this log line. The task is taken by value, which keeps it alive in
    // this coroutine until it has finished.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("settings"), QString::fromUtf8(e.what()));
    }
}
}  // namespace

// Returns to QML as soon as the flow waits for something the first time; the rest goes on later
// from the event loop.
void SettingsScreen::activate(const QString &id) { guarded(tap(id)); }

void SettingsScreen::toggle(const QString &id, bool on) { guarded(change(id, on)); }

// Works without a context too, through the shared ShellNav. goBack() has no such fallback, because
// leaving a route needs the context that holds it.
void SettingsScreen::goHome() {
    if (const ShellCtx c = ctx())
        c->nav()->setTab(ShellNav::home);
    else
        ShellNav::instance()->setTab(ShellNav::home);
}

void SettingsScreen::goBack() {
    if (const ShellCtx c = ctx())
        c->leaveRoute();
}

// Stores the option picked in a `choice` row, and an unknown id is ignored. There is no redraw
// here: the page follows SettingsStore::changed and gets its notice from there.
void SettingsScreen::choose(const QString &id, const QVariant &value) {
    AppState *state = app();
    if (!state || !state->hasSettings())
        return;
    SettingsStore &s = state->settings();
    if (id == QLatin1String("theme")) {
        // Keeps the number within 0 to 2 before the cast, so 7 becomes 2 and -1 becomes 0. A value
        // that is not a number reads as 0.
        s.setThemeVariant(AppThemeVariant(std::clamp(value.toInt(), 0, 2)));
    } else if (id == QLatin1String("gridCols")) {
        s.setGridColumns(value.toInt());
    } else if (id == QLatin1String("controlsHide")) {
        // The record as stored now: only its controls-hide member changes.
        PlayerShortcuts::Changes c;
        c.controlsHideSeconds = value.toInt();
        s.setPlayerShortcuts(s.playerShortcuts().copyWith(c));
    }
}

// Loads the preferences from the store again rather than taking them from the drawn rows, then
// writes the whole record back.
void SettingsScreen::toggleLang(const QString &id, const QString &code) {
    // The preferences as this section was drawn, with one member replaced.
    LangPrefs prefs = langPrefs();
    // Points into the local copy, so the change below lands in `prefs` and is stored with it. An
    // id that matches none of the pickers leaves it null, and nothing is written.
    QStringList *set = id == QLatin1String("aw")   ? &prefs.audioWanted
                       : id == QLatin1String("ab") ? &prefs.audioBlocked
                       : id == QLatin1String("sr") ? &prefs.subsRequired
                                                   : nullptr;
    if (!set)
        return;
    *set = toggledCode(*set, code, !set->contains(code));
    storeLangPrefs(prefs);
}

// Starts from a copy of m_dialogs and fills the empty places with the real dialogs. Functions set
// from outside are kept. The defaults are not written back to m_dialogs, so each call binds them
// to the view and context of that moment.
SettingsScreen::Dialogs SettingsScreen::dialogs() {
    Dialogs d = m_dialogs;
    QPointer<QQuickItem> view = m_view;
    // The view is held by a QPointer, since it can be destroyed before the function runs. A
    // missing view answers false, which the flows treat as a refused PIN.
    if (!d.askPin)
        d.askPin = [view](QString message, bool unlock) -> QCoro::Task<bool> {
            if (!view)
                co_return false;
            co_return co_await askAdultPin(view, std::move(message), unlock);
        };
    if (!d.askNewPin)
        d.askNewPin = [view]() -> QCoro::Task<std::optional<QString>> {
            if (!view)
                co_return std::nullopt;
            co_return co_await askNewAdultPin(view);
        };
    ShellCtx c = ctx();
    if (!d.offerPin)
        d.offerPin = [c]() -> QCoro::Task<bool> {
            if (!c)
                co_return false;
            // The coroutine owns the dialog until the answer has arrived, so it must not be
            // released before the await ends. Closing it without a choice gives a value that reads
            // as false, the same as "Not now".
            auto dialog = std::make_unique<PinOfferDialog>();
            const QVariant answer = co_await c->showDialog(dialog.get());
            co_return answer.toBool();
        };
    if (!d.omdbKey)
        d.omdbKey = [c](QString current) -> QCoro::Task<std::optional<QString>> {
            if (!c)
                co_return std::nullopt;
            auto dialog = std::make_unique<OmdbKeyDialog>(current);
            const QVariant answer = co_await c->showDialog(dialog.get());
            // Tells Cancel from an empty field. Cancel closes without a value and gives nullopt,
            // so the key stays. Saving an empty text gives a valid empty string, which
            // editOmdbKey() stores and so clears the key.
            if (!answer.isValid())
                co_return std::nullopt;
            co_return answer.toString();
        };
    if (!d.multiviewSetup)
        d.multiviewSetup = [view]() -> QCoro::Task<> {
            if (view)
                co_await showMultiviewSetup(view);
        };
    if (!d.encoding)
        d.encoding = [view](QString current) -> QCoro::Task<std::optional<QString>> {
            if (!view)
                co_return std::nullopt;
            co_return co_await pickSubtitleEncoding(view, std::move(current));
        };
    AppState *state = app();
    if (!d.subtitleStyle)
        d.subtitleStyle = [view, state]() -> QCoro::Task<> {
            // The store is asked for when the sheet opens and not when the function is made, so
            // hasSettings() is checked at that time.
            if (view && state && state->hasSettings())
                co_await showSubtitleStyleSheet(view, &state->settings());
        };
    return d;
}

QString SettingsScreen::pinMessage() const {
    return tr2(u8("Enter the PIN for the adult content settings."), u8("Yetişkin içerik ayarları için PIN'i girin."));
}

// The single place where a tapped row id becomes an action. The id is taken by value because the
// coroutine outlives the call from QML and a reference could dangle after the first wait. Simple
// pages are pushed right away, and flows with a dialog are awaited. Without a context nothing
// happens, and an unknown id matches no branch.
QCoro::Task<> SettingsScreen::tap(QString id) {
    QPointer<SettingsScreen> self(this);
    ShellCtx c = ctx();
    if (!c)
        co_return;
    if (id == QLatin1String("account")) {
        co_await openAccounts(c);
    } else if (id == QLatin1String("addAccount")) {
        co_await openAddAccount(c);
    } else if (id == QLatin1String("sendToTv")) {
        c->push(named(kSendToTvRoute));
    } else if (id == QLatin1String("receive")) {
        c->push(named(kReceiveRoute));
    } else if (id == QLatin1String("devices")) {
        c->push(named(kDevicesRoute));
    } else if (id == QLatin1String("refresh")) {
        co_await refreshWithConfirm(c);
    } else if (id == QLatin1String("homeMedia")) {
        co_await openHomeMedia(c);
    } else if (id == QLatin1String("omdb")) {
        co_await editOmdbKey();
    } else if (id == QLatin1String("downloadLocation")) {
        co_await pickDownloadLocation();
    } else if (id == QLatin1String("multiview")) {
        co_await openMultiview();
    } else if (id == QLatin1String("shortcuts")) {
        c->push(named(kShortcutsRoute));
    } else if (id == QLatin1String("subtitleStyle")) {
        co_await openStyle();
    } else if (id == QLatin1String("encoding")) {
        co_await pickEncoding();
    } else if (id == QLatin1String("subSmaller") || id == QLatin1String("subLarger")) {
        // One step is 0.1, so a scale of 1.0 goes to 1.1 and the row then shows 110%. The scale is
        // read from the store at each tap, so quick taps add up instead of starting from the drawn
        // value.
        SettingsStore &s = app()->settings();
        const double scale = s.subtitleScale();
        if (id == QLatin1String("subSmaller") && scale > 0.6)
            s.setSubtitleScale(scale - 0.1);
        else if (id == QLatin1String("subLarger") && scale < 2.0)
            s.setSubtitleScale(scale + 0.1);
    } else if (id == QLatin1String("subServices")) {
        c->push(named(kSubtitleServicesRoute));
    } else if (id == QLatin1String("editHistory")) {
        // Checked again although the row is disabled without an account: the id arrives from QML,
        // and the account may have changed since the rows were drawn.
        if (profilePresent())
            c->push(named(route::history));
    } else if (id == QLatin1String("deleteHistory")) {
        co_await deleteHistory();
    } else if (id == QLatin1String("deleteRatings")) {
        co_await deleteRatings();
    } else if (id == QLatin1String("deviceId")) {
        const QString label = deviceIdLabel ? deviceIdLabel() : QString();
        if (label.isEmpty())
            co_return;
        if (copyText)
            copyText(label);
        c->toast(tr2(u8("Device ID copied"), u8("Cihaz kimliği kopyalandı")));
    } else if (id == QLatin1String("setPin")) {
        co_await setAdultPin();
    } else if (id == QLatin1String("changePin")) {
        co_await changeAdultPin();
    } else if (id == QLatin1String("removePin")) {
        co_await removeAdultPin();
    }
    (void)self;
}

// Stores the new state of a switch row. Plain settings are written at once, while the three adult
// switches go through flows that ask for the PIN and may refuse. An unknown id stores nothing.
QCoro::Task<> SettingsScreen::change(QString id, bool on) {
    AppState *state = app();
    if (!state || !state->hasSettings())
        co_return;
    SettingsStore &s = state->settings();
    if (id == QLatin1String("mergeChannels")) {
        s.setMergeChannels(on);
        // Not awaited: the page redraws when the new catalog is published.
        guarded(rebuildCatalog());
    } else if (id == QLatin1String("autoRefresh")) {
        s.setAutoRefreshOnOpen(on);
    } else if (id == QLatin1String("showHidden")) {
        s.setShowHiddenFiles(on);
    } else if (id == QLatin1String("postersAuto")) {
        s.setHomeMediaPostersAuto(on);
    } else if (id == QLatin1String("showTitles")) {
        s.setShowPosterTitles(on);
    } else if (id == QLatin1String("focusSearch")) {
        s.setFocusSearchOnOpen(on);
    } else if (id == QLatin1String("autoPlayNext")) {
        s.setAutoPlayNext(on);
    } else if (id == QLatin1String("nativeOk")) {
        // The three empty values stand for the language lists, so just the switch gets a new
        // value.
        storeLangPrefs(langPrefs().copyWith(std::nullopt, std::nullopt, std::nullopt, on));
    } else if (id == QLatin1String("recordHistory")) {
        s.setRecordHistory(on);
    } else if (id == QLatin1String("sync")) {
        // The same two conditions addPrivacy() uses to disable the row. The account check also has
        // to come first because hasAccount() takes the active account by reference.
        if (!profilePresent() || !SyncService::hasAccount(*state->active()))
            co_return;
        s.setSyncHistory(on);
        // Turning the switch on starts a sync right away instead of waiting for the next one. It
        // is not awaited, so a slow network does not hold up the switch, and a failure ends in the
        // log.
        if (on)
            if (SyncService *svc = sync())
                guarded(svc->syncNow());
    } else if (id == QLatin1String("crashReporting")) {
        s.setCrashReporting(on);
    } else if (id == QLatin1String("usageAnalytics")) {
        s.setUsageAnalytics(on, QStringLiteral("settings"));
    } else if (id == QLatin1String("showAdult")) {
        co_await setShowAdult(on);
    } else if (id == QLatin1String("hideAdultWatched")) {
        co_await changeHideAdultWatched(on);
    } else if (id == QLatin1String("adultPinAtLaunch")) {
        co_await changePinAtLaunch(on);
    }
    // A switch shows the stored value: one the flow refused to store flips back.
    redraw();
}

QCoro::Task<> SettingsScreen::rebuildCatalog() {
    if (AppState *state = app())
        co_await state->rebuildFromCache();
}

QCoro::Task<> SettingsScreen::editOmdbKey() {
    QPointer<SettingsScreen> self(this);
    AppState *state = app();
    // The object returned by dialogs() lives until the end of this full expression, and so through
    // the wait. That matters because the default dialog functions are lambda coroutines that read
    // their captures from it. Do not split this into a reference to a function of a temporary.
    const std::optional<QString> typed = co_await dialogs().omdbKey(state->settings().omdbKey());
    // The order is needed: `self` tells whether this object still exists, and shown() may be
    // called only after that.
    if (!self || !typed || !shown())
        co_return;
    // Blanks alone clear the key.
    state->settings().setOmdbKey(typed->trimmed());
}

QCoro::Task<> SettingsScreen::pickDownloadLocation() {
    QPointer<SettingsScreen> self(this);
    // Watched by a QPointer because the service could go away while the sheet is open. It is
    // tested before and after the wait.
    QPointer<DownloadService> service = downloads();
    ShellCtx c = ctx();
    if (!service || !c)
        co_return;
    const std::optional<DownloadDestinationChoice> choice =
        co_await pickDownloadDestination(c, service->defaultDestFolder(), service->defaultDest(), true, service);
    if (!self || !service || !choice || !shown())
        co_return;
    // A choice without a server stands for this device and is stored as an empty id, which
    // defaultDestLabel() reads back as "This device". Id and folder are stored together so that
    // the folder belongs to the chosen place.
    service->setDefaultDest(choice->serverId.value_or(QString()));
    service->setDefaultDestFolder(choice->folder);
}

QCoro::Task<> SettingsScreen::openMultiview() {
    QPointer<SettingsScreen> self(this);
    co_await dialogs().multiviewSetup();
    // Draws again once the setup closes, so the hint of the row shows the count and layout in use
    // now. openStyle() ends the same way.
    if (self)
        self->redraw();
}

QCoro::Task<> SettingsScreen::pickEncoding() {
    QPointer<SettingsScreen> self(this);
    AppState *state = app();
    const std::optional<QString> id = co_await dialogs().encoding(state->settings().subtitleEncoding());
    // Leaving the picker without a choice gives no id, and the stored encoding stays. A chosen id
    // is stored as it is.
    if (!self || !id || !shown())
        co_return;
    state->settings().setSubtitleEncoding(*id);
}

QCoro::Task<> SettingsScreen::openStyle() {
    QPointer<SettingsScreen> self(this);
    co_await dialogs().subtitleStyle();
    if (self)
        self->redraw();
}

QCoro::Task<> SettingsScreen::deleteHistory() {
    QPointer<SettingsScreen> self(this);
    ShellCtx c = ctx();
    if (!c || !profilePresent())
        co_return;
    const bool yes = co_await c->confirm(tr2(u8("Delete all watch history?"), u8("Tüm izleme geçmişi silinsin mi?")),
                                         tr2(u8("All movies and series will be as if never watched."),
                                             u8("Tüm film ve diziler hiç izlenmemiş gibi olacak.")),
                                         tr2(u8("Delete"), u8("Sil")), QString(), true);
    // The confirm dialog may stay open for long, so the page, the answer and the window are all
    // checked before anything is deleted.
    if (!self || !yes || !c->mounted())
        co_return;
    // Asks for the user store after the confirmation, because the one from before the dialog might
    // belong to an account that is no longer active.
    if (UserStore *user = app()->user())
        user->clearAllHistory();
    if (QPointer<TvMediaResume> resume = TvMediaResume::homeMediaResume()) {
        // Read first, so a file not read yet cannot come back after the clear.
        co_await resume->load();
        // Tested again because the object can be destroyed while load() is awaited. The page is
        // not tested here: a confirmed deletion is finished even if the page was closed meanwhile,
        // and only the toast needs it.
        if (resume)
            resume->clear();
    }
    if (self && c->mounted())
        c->toast(tr2(u8("Watch history deleted"), u8("İzleme geçmişi silindi")));
}

QCoro::Task<> SettingsScreen::deleteRatings() {
    QPointer<SettingsScreen> self(this);
    ShellCtx c = ctx();
    if (!c || !profilePresent())
        co_return;
    const bool yes = co_await c->confirm(tr2(u8("Delete your ratings?"), u8("Puanlarınız silinsin mi?")),
                                         tr2(u8("All your star ratings for this IPTV account will be deleted from this device, your other devices and our server."),
                                             u8("Bu IPTV hesabına ait tüm yıldız puanlarınız bu cihazdan, diğer cihazlarınızdan ve sunucumuzdan silinecek.")),
                                         tr2(u8("Delete"), u8("Sil")), QString(), true);
    if (!self || !yes || !c->mounted())
        co_return;
    if (UserStore *user = app()->user())
        user->clearAllMyRatings();
    // The toast waits until flush() has finished, so the message does not appear while the rating
    // service is still at work. Without a service the local clearing is all that happens here.
    if (RatingService *ratings = RatingService::instance())
        co_await ratings->flush();
    if (self && c->mounted())
        c->toast(tr2(u8("Your ratings were deleted."), u8("Puanlarınız silindi.")));
}

QCoro::Task<> SettingsScreen::setShowAdult(bool wanted) {
    QPointer<SettingsScreen> self(this);
    ShellCtx c = ctx();
    // Held by a QPointer over the PIN dialog, as the lock could be destroyed while the user types.
    QPointer<AdultLock> lock = c ? c->adultLock() : AdultLock::instance();
    if (!lock)
        co_return;
    // Turning adult content on with the right PIN opens it for this session too.
    const bool granted = co_await dialogs().askPin(pinMessage(), wanted);
    if (!self || !granted || !shown() || !lock)
        co_return;
    // Decided before the setting is stored. Only turning adult content on without a PIN leads to
    // the offer; turning it off, or having a PIN already, does not.
    const bool offer = wanted && !lock->hasPin();
    co_await lock->setShowAdult(wanted);
    // The page is checked once more because storing the setting was another wait. A declined offer
    // changes nothing: adult content stays on without a PIN.
    if (offer && self && shown())
        co_await offerAdultPin();
}

QCoro::Task<> SettingsScreen::offerAdultPin() {
    QPointer<SettingsScreen> self(this);
    const bool yes = co_await dialogs().offerPin();
    if (!self || !yes || !shown())
        co_return;
    co_await setAdultPin();
}

// Shared by three ways in: the row for setting a PIN, the accepted offer and changeAdultPin(). It
// does not ask for the present PIN itself, so a caller that replaces one has to do that first.
QCoro::Task<> SettingsScreen::setAdultPin() {
    QPointer<SettingsScreen> self(this);
    ShellCtx c = ctx();
    QPointer<AdultLock> lock = c ? c->adultLock() : AdultLock::instance();
    const std::optional<QString> pin = co_await dialogs().askNewPin();
    if (!self || !pin || !shown() || !lock)
        co_return;
    co_await lock->setPin(*pin);
    if (self && shown())
        c->toast(tr2(u8("PIN saved"), u8("PIN kaydedildi")));
}

// Two dialogs in a row: the present PIN, then the new one. Giving up at either leaves the old PIN
// in place, since setPin() is reached only after both.
QCoro::Task<> SettingsScreen::changeAdultPin() {
    QPointer<SettingsScreen> self(this);
    const bool granted = co_await dialogs().askPin(pinMessage(), false);
    if (!self || !granted || !shown())
        co_return;
    co_await setAdultPin();
}

QCoro::Task<> SettingsScreen::removeAdultPin() {
    QPointer<SettingsScreen> self(this);
    ShellCtx c = ctx();
    QPointer<AdultLock> lock = c ? c->adultLock() : AdultLock::instance();
    const bool granted = co_await dialogs().askPin(pinMessage(), false);
    // Whether there is a PIN is asked after the dialog, because it could have been removed
    // elsewhere while the dialog was open.
    if (!self || !granted || !lock || !lock->hasPin())
        co_return;
    co_await lock->removePin();
    if (self && shown())
        c->toast(tr2(u8("PIN removed"), u8("PIN kaldırıldı")));
}

// The PIN is asked in both directions, for hiding and for showing. When it is refused nothing is
// stored, and the redraw at the end of change() brings the row back to the stored value.
QCoro::Task<> SettingsScreen::changeHideAdultWatched(bool on) {
    QPointer<SettingsScreen> self(this);
    const bool granted = co_await dialogs().askPin(pinMessage(), false);
    if (!self || !granted || !shown())
        co_return;
    app()->settings().setHideAdultWatched(on);
}

QCoro::Task<> SettingsScreen::changePinAtLaunch(bool on) {
    QPointer<SettingsScreen> self(this);
    ShellCtx c = ctx();
    QPointer<AdultLock> lock = c ? c->adultLock() : AdultLock::instance();
    // Without a PIN there is nothing to ask for at launch, so the flow ends before any dialog.
    // addAdult() disables the switch under the same condition.
    if (!lock || !lock->hasPin())
        co_return;
    const bool granted = co_await dialogs().askPin(pinMessage(), false);
    if (!self || !granted || !shown() || !lock)
        co_return;
    lock->setPinAtLaunch(on);
}

}  // namespace vexo
