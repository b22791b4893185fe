/*
 * Runs the TV settings page: it describes the whole page from the stores on each redraw, lets the
 * row model work out what changed, and keeps a table of handlers by control key. A press looks up
 * its handler, which writes to a store and rebuilds, or starts a coroutine that asks the user
 * first. start() must run before the page shows anything, and stop() cuts the listeners and drops
 * the two cards. Coroutines can outlast the page, so after a wait they check a guarded pointer to
 * the model before they touch it. Dialogs and other pages are reached through a replaceable set of
 * functions.
 */
#include "tv/settings/tv_settings_screen.h"

#include "core/app_version.h"
#include "core/links.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/subtitle_style.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/media/tv_media_resume.h"
#include "features/rating_service.h"
#include "features/sync_service.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "platform/platform_tag.h"
#include "platform/tv_autostart.h"
#include "player/multiview_layouts.h"
#include "player/subtitle_decoding.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "tv/devices/tv_devices_screen.h"
#include "tv/downloads/tv_disk_format_ui.h"
#include "tv/downloads/tv_downloads_screen.h"
#include "tv/home/tv_home_open.h"
#include "tv/player/tv_record_ui.h"
#include "tv/settings/tv_settings_pickers.h"
#include "tv/settings/tv_subtitle_services.h"
#include "tv/setup/tv_phone_setup_screen.h"
#include "tv/setup/tv_setup_screen.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroFuture>

#include <cmath>

namespace vexo {

namespace {

// The texts hold Turkish letters, arrows and bullets, so the bytes have to be read as UTF-8.
QString u8(const char *s) { return QString::fromUtf8(s); }

const QString kToggleOn = QStringLiteral("\u2611");
const QString kToggleOff = QStringLiteral("\u2610");
const QString kRadioOn = QStringLiteral("\u25C9");
const QString kRadioOff = QStringLiteral("\u25CB");
// The key is shared by the button and by the focus request sent after an account is deleted, so
// the two cannot drift apart.
const QString kAddAccount = QStringLiteral("tvAddAccount");

// The order is the order in which presses step through the colours, with the alpha in the top
// byte. After the last entry, and from a stored colour that is not listed, the next press lands on
// the first.
const QList<quint32> kTextColors{0xFFFFFFFF, 0xFFF2C037, 0xFF00E5FF, 0xFF69F0AE, 0xFFFF6E6E, 0xFFFFB3D9, 0xFF000000};
// The first entry has alpha zero and so means no background. The others share the alpha 0xAA and
// let the picture show through.
const QList<quint32> kBackColors{0x00000000, 0xAA000000, 0xAA3A3A3A, 0xAA1A237E, 0xAA4A148C};
const QList<int> kMiniSizes{25, 33, 40, 50, 66};
const QList<TvLiveArrows> kArrows{TvLiveArrows::channelVolume, TvLiveArrows::volumeChannel, TvLiveArrows::allChannel,
                                  TvLiveArrows::controlsOnly};

// Eight hex digits with leading zeros, alpha first, as Qt reads an eight-digit colour name.
// 0xAA000000 becomes #aa000000 and 0 becomes #00000000; without the padding a zero alpha would be
// lost.
QString argb(quint32 c) { return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0')); }

// The braces fill key, label, icon and selected in the order of the struct. The enabled flag is
// set by name because primary stands before it.
TvSettingsButton toggle(const QString &key, const QString &label, bool on, bool enabled = true) {
    TvSettingsButton b{key, label, on ? kToggleOn : kToggleOff, on};
    b.enabled = enabled;
    return b;
}

TvSettingsButton choice(const QString &key, const QString &label, bool selected) {
    return TvSettingsButton{key, label, selected ? kRadioOn : kRadioOff, selected};
}

QString offLabel(const AppLocalizations &l10n) { return tr2(l10n, u8("Off"), u8("Kapalı")); }

// One prompt serves the flows that change adult settings. Deleting an account asks with a text of
// its own.
QString pinPrompt(const AppLocalizations &l10n) {
    return tr2(l10n, u8("Enter the PIN for the adult content settings."), u8("Yetişkin içerik ayarları için PIN'i girin."));
}

QString withoutScheme(const QString &url) {
    return url.startsWith(QLatin1String("https://")) ? url.mid(8) : url;
}

}  // namespace

// --- texts

QString tvAccountSubtitle(const Profile &profile, const AppLocalizations &l10n) {
    Q_UNUSED(l10n);
    const QString host = tvServerHost(profile.url());
    // A playlist account is named by its host alone, without a user name. Other accounts show the
    // user name, then the host after a bullet when there is one.
    if (profile.kind() == ProfileKind::m3u)
        return u8("M3U • ") + host;
    return host.isEmpty() ? profile.username() : profile.username() + u8(" • ") + host;
}

QString tvSettingsListState(const AppLocalizations &l10n, const AppState &state) {
    const CatalogPtr catalog = state.catalog();
    const bool empty = !catalog || catalog->isEmpty();
    // The load status matters only while there is nothing to show. A list that is already loaded
    // keeps its date and counts here even when a later refresh fails; that failure is told by the
    // note below the refresh button.
    if (empty) {
        switch (state.catalogStatus()) {
        case CatalogStatus::loading:
            return tr2(l10n, u8("Loading list"), u8("Liste yükleniyor"));
        case CatalogStatus::error:
            return tr2(l10n, u8("Couldn't refresh: "), u8("Yenilenemedi: ")) +
                   state.lastError().value_or(
                       tr2(l10n, u8("Something went wrong. Please try again."), u8("Bir şeyler ters gitti. Lütfen yeniden deneyin.")));
        default:
            return tr2(l10n, u8("This list is empty"), u8("Bu liste boş"));
        }
    }
    // The three numbers are channels, movies and series in that order, so 1200 channels, 300
    // movies and 45 series end the line with 1200 / 300 / 45.
    return tr2(l10n, u8("Last updated: "), u8("Son güncelleme: ")) + formatShortDateTime(l10n, catalog->loadedAt()) +
           u8(" • ") + QString::number(catalog->channels().size()) + u8(" / ") + QString::number(catalog->movies().size()) +
           u8(" / ") + QString::number(catalog->series().size());
}

// The flag beside the text asks for the error tone, and only a failed refresh sets it. A
// superseded refresh gives no note at all, since another one has taken its place.
std::optional<std::pair<QString, bool>> tvRefreshNote(const AppLocalizations &l10n, const RefreshOutcome &outcome) {
    switch (outcome.kind) {
    case RefreshOutcomeKind::ok:
        return std::pair{tr2(l10n, u8("List updated"), u8("Liste güncellendi")), false};
    case RefreshOutcomeKind::noAccount:
        return std::pair{tr2(l10n, u8("Add an IPTV account first."), u8("Önce bir IPTV hesabı ekleyin.")), false};
    case RefreshOutcomeKind::failed: {
        // A missing message and an empty one are treated alike, so the line does not end right
        // after the colon.
        const QString why = outcome.message && !outcome.message->isEmpty()
                                ? *outcome.message
                                : tr2(l10n, u8("Something went wrong. Please try again."),
                                      u8("Bir şeyler ters gitti. Lütfen yeniden deneyin."));
        return std::pair{tr2(l10n, u8("Couldn't refresh: "), u8("Yenilenemedi: ")) + why, true};
    }
    case RefreshOutcomeKind::superseded:
        break;
    }
    return std::nullopt;
}

// The order here is the order of the panel's tiles and of the names on the language buttons. The
// picker uses the position as its row number, so the list has to stay fixed while the program
// runs.
const QStringList &tvSettingsLangCodes() {
    static const QStringList codes{u8("tr"), u8("en"), u8("de"), u8("fr"), u8("es"), u8("it"), u8("pt"),
                                   u8("ru"), u8("ar"), u8("nl"), u8("pl"), u8("ja"), u8("ko"), u8("zh"),
                                   u8("hi"), u8("fa"), u8("ku"), u8("az"), u8("el"), u8("sv")};
    return codes;
}

// The names follow the fixed list, not the order of ticking: a stored set of de, tr is shown as
// Turkish, then German. Codes outside the fixed list are left out of the text.
QString tvSettingsLangList(const AppLocalizations &l10n, const QStringList &codes) {
    QStringList names;
    for (const QString &code : tvSettingsLangCodes())
        if (codes.contains(code))
            names.push_back(langName(l10n, code));
    if (codes.isEmpty())
        return tr2(l10n, u8("None"), u8("Seçilmedi"));
    return names.join(u8(", "));
}

QString tvSettingsArrowLabel(const AppLocalizations &l10n, TvLiveArrows arrows) {
    // There is no default case, so a compiler that checks enum switches can point here when a
    // value is added. The empty text below is for a value outside the four.
    switch (arrows) {
    case TvLiveArrows::channelVolume:
        return tr2(l10n, u8("◄► channel · ▲▼ volume"), u8("◄► kanal · ▲▼ ses"));
    case TvLiveArrows::volumeChannel:
        return tr2(l10n, u8("◄► volume · ▲▼ channel"), u8("◄► ses · ▲▼ kanal"));
    case TvLiveArrows::allChannel:
        return tr2(l10n, u8("All arrows change channel"), u8("Tüm oklar kanal değiştirir"));
    case TvLiveArrows::controlsOnly:
        return tr2(l10n, u8("Arrows only show controls"), u8("Oklar sadece kontrolleri gösterir"));
    }
    return {};
}

QString tvSettingsLastSynced(const AppLocalizations &l10n, const std::optional<QDateTime> &at) {
    if (!at)
        return tr2(l10n, u8("Not synced yet"), u8("Henüz eşitlenmedi"));
    return tr2(l10n, u8("Last synced: "), u8("Son eşitleme: ")) + formatShortDateTime(l10n, *at);
}

QString tvPrivacyPolicyUrl(const QString &languageCode) { return Links::privacyFor(languageCode); }

// --- services

TvSettingsServices TvSettingsServices::standard() {
    // The functions take the view as an argument and hold no page of their own, so one set can
    // serve any page.
    TvSettingsServices s;
    s.confirm = &showTvConfirm;
    s.askPin = [](QQuickItem *view, QString message, bool unlock) { return tvAskAdultPin(view, message, unlock); };
    s.askNewPin = [](QQuickItem *view) { return tvAskNewAdultPin(view); };
    s.accountMenu = [](QQuickItem *view, Profile profile, bool active) -> QCoro::Task<std::optional<QString>> {
        const AppLocalizations &l10n = UiLanguage::instance()->l10n();
        QList<TvOption> options;
        // The active account cannot be chosen again, so the entry is left out for it. The key
        // handed over after the options has to name one that is present, which is why it becomes
        // edit for the active account. The key that comes back is what the account flow compares.
        if (!active)
            options.push_back({u8("\u2714"), u8("use"), tr2(l10n, u8("Use this account"), u8("Bu hesabı kullan"))});
        options.push_back({u8("\u270E"), u8("edit"), tr2(l10n, u8("Edit"), u8("Düzenle"))});
        options.push_back({u8("\u2716"), u8("delete"), tr2(l10n, u8("Delete"), u8("Sil"))});
        co_return co_await showTvOptions(view, profile.name(), options, active ? u8("edit") : u8("use"),
                                         tvAccountSubtitle(profile, l10n));
    };
    // The wrapper waits for the call and drops its result, if it has one, so that it fits the
    // plain task type of the field. The storage info below is wrapped the same way.
    s.openSetup = [](QQuickItem *view, std::optional<Profile> profile) -> QCoro::Task<> {
        co_await tvOpenSetup(view, std::move(profile));
    };
    s.openPhone = [](QQuickItem *view) { return tvOpenPhoneSetup(view); };
    s.openPage = [](QQuickItem *view, QString title) { return tvPushPlaceholder(view, title); };
    s.openDevices = [](QQuickItem *view) { return tvOpenDevicesScreen(view); };
    s.storageInfo = [](QQuickItem *view) -> QCoro::Task<> { co_await showTvStorageInfo(view); };
    s.openSubtitleServices = [](QQuickItem *view) { return tvOpenSubtitleServices(view); };
    // Pops down to the bottom route. Without a view, a navigator or a bottom route nothing
    // happens.
    s.goHome = [](QQuickItem *view) {
        Navigator *nav = view ? Navigator::of(view) : nullptr;
        if (nav && nav->routeAt(0))
            nav->popUntil(nav->routeAt(0));
    };
    s.closeMini = [] { TvMiniPlayer::instance()->close(); };
    s.autostart = [](bool on) { return TvAutostart::setEnabled(on); };
    s.pickLanguages = &tvPickLanguages;
    s.pickEncoding = &tvPickEncoding;
    s.privacy = &showTvPrivacyPolicy;
    return s;
}

// --- the page

TvSettingsScreenModel::TvSettingsScreenModel(QObject *parent)
    : QObject(parent), m_rows(new TvSettingsRows(this)), m_disks(TvCardDisks::standard()) {
    // The defaults are in place from the start, so the page works without a call to setServices.
    m_services = TvSettingsServices::standard();
}

TvSettingsScreenModel::~TvSettingsScreenModel() { stop(); }

void TvSettingsScreenModel::setServices(TvSettingsServices services) {
    // The caller may give just the functions it wants to replace; the empty ones are filled from
    // the standard set. openDevices is not filled in here, and when it is empty the devices button
    // opens the general page through openPage instead.
    const TvSettingsServices fallback = TvSettingsServices::standard();
    auto keep = [](auto &mine, const auto &standard) {
        if (!mine)
            mine = standard;
    };
    keep(services.confirm, fallback.confirm);
    keep(services.askPin, fallback.askPin);
    keep(services.askNewPin, fallback.askNewPin);
    keep(services.accountMenu, fallback.accountMenu);
    keep(services.openSetup, fallback.openSetup);
    keep(services.openPhone, fallback.openPhone);
    keep(services.openPage, fallback.openPage);
    keep(services.storageInfo, fallback.storageInfo);
    keep(services.openSubtitleServices, fallback.openSubtitleServices);
    keep(services.goHome, fallback.goHome);
    keep(services.closeMini, fallback.closeMini);
    keep(services.autostart, fallback.autostart);
    keep(services.pickLanguages, fallback.pickLanguages);
    keep(services.pickEncoding, fallback.pickEncoding);
    keep(services.privacy, fallback.privacy);
    m_services = std::move(services);
}

void TvSettingsScreenModel::setView(QQuickItem *view) {
    // Setting the same view again sends no signal. The rows are not rebuilt here: the handlers on
    // this page read m_view when they are pressed.
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

SettingsStore *TvSettingsScreenModel::settings() const {
    // Gives null until the state has its settings. The build functions and most handlers use the
    // result unchecked, which holds because build() creates them only after it has found a store;
    // the flows that wait ask again.
    return m_state && m_state->hasSettings() ? &m_state->settings() : nullptr;
}

// This is the answer of the last build, not a fresh look at the state, so it changes together with
// the rows and with its signal.
bool TvSettingsScreenModel::available() const { return m_available; }

void TvSettingsScreenModel::start() {
    // A second call does nothing, and stop() does not clear the flag, so a stopped page cannot be
    // started again.
    if (m_started)
        return;
    m_started = true;
    // An object that was set beforehand is kept, and the shared instance fills in for a missing
    // one. The rest of the page allows for null in these four members.
    if (!m_state)
        m_state = AppState::instance();
    if (!m_lock)
        m_lock = AdultLock::instance();
    if (!m_sync)
        m_sync = SyncService::instance();
    if (!m_identity)
        m_identity = DeviceIdentity::instance();
    // One handler serves the signals below. It redraws the whole page, which stays cheap for the
    // view because the model passes on only the rows that differ.
    auto redraw = [this] { rebuild(); };
    if (m_state) {
        m_listening << connect(m_state, &AppState::stateChanged, this, redraw)
                    << connect(m_state, &AppState::phaseChanged, this, redraw)
                    << connect(m_state, &AppState::catalogChanged, this, redraw)
                    << connect(m_state, &AppState::statusLineChanged, this, redraw);
        // The profile and settings stores are reached by reference, so the state has to have them
        // before a listener can be attached.
        if (m_state->hasSettings()) {
            m_listening << connect(&m_state->profiles(), &ProfileStore::changed, this, redraw);
            // The theme and backdrop also change from outside the page (the desktop settings, a
            // transfer from a phone): the selected row follows them as the palette does.
            SettingsStore *looks = &m_state->settings();
            m_listening << connect(looks, &SettingsStore::themeVariantChanged, this, redraw)
                        << connect(looks, &SettingsStore::backdropChanged, this, redraw);
        }
    }
    if (m_lock)
        m_listening << connect(m_lock, &AdultLock::changed, this, redraw);
    if (m_identity)
        m_listening << connect(m_identity, &DeviceIdentity::changed, this, redraw)
                    << connect(m_identity, &DeviceIdentity::newDeviceCountChanged, this, redraw);
    // The cards are made after the listeners and before the first build, which asks them for their
    // rows. Both keep the address of m_disks and call back into this object, so they must not
    // outlive it.
    if (m_state && m_state->hasSettings()) {
        m_storageCard = std::make_unique<TvStorageSettingsCard>(&m_disks, redraw);
        // The start called inside takes a task and launches it; it is the overload further down,
        // not the start of the page. Without a view there is nothing to open a dialog on, so the
        // press is dropped.
        m_storageCard->openOffer = [this](QString id, TvDiskIssue issue, QString label, std::optional<qint64> size) {
            if (m_view)
                start(showTvDiskOffer(m_view, std::move(id), issue, std::move(label), size));
        };
        m_storageCard->openInfo = [this] {
            if (m_view)
                start(m_services.storageInfo(m_view));
        };
        TvDownloadsAdapter *adapter = tvDownloads();
        // Without a downloads adapter the card is still made, but with no source, and then it adds
        // no rows.
        m_downloadsCard = std::make_unique<TvDownloadsSettingsCard>(
            adapter ? std::optional(TvDownloadsSettingsCard::Source::of(adapter)) : std::nullopt, &m_disks,
            &m_state->settings(), redraw);
        // The question goes through m_services at the time of the press, so services set after
        // start() are used too.
        m_downloadsCard->confirm = [this](QQuickItem *view, TvConfirm ask) { return m_services.confirm(view, ask); };
        m_downloadsCard->openDownloads = [](QQuickItem *view) { return tvOpenDownloadsScreen(view); };
    }
    rebuild();
}

void TvSettingsScreenModel::stop() {
    // A page that was not started has nothing to undo, and a second call returns at once. That
    // matters because the destructor calls this as well, after an owner may already have done so.
    if (!m_started || m_stopped)
        return;
    m_stopped = true;
    // The signals are cut before the cards go, so no redraw from a store can reach a card that is
    // being destroyed.
    for (const QMetaObject::Connection &c : std::as_const(m_listening))
        disconnect(c);
    m_listening.clear();
    m_storageCard.reset();
    m_downloadsCard.reset();
}

void TvSettingsScreenModel::rebuild() {
    // Store signals, handlers and finished flows all come through here, so this one check keeps a
    // page that is not mounted from being built.
    if (!mounted())
        return;
    build();
}

void TvSettingsScreenModel::activate(const QString &key) { start(runAction(key)); }

// The lambda takes the task as a parameter, which moves it into the coroutine's own frame. It must
// not capture instead: the lambda object is gone after this statement, while the coroutine may be
// suspended much longer.
void TvSettingsScreenModel::start(QCoro::Task<> &&task) {
    // Started and dropped: the flow runs to its end on its own, failures logged inside.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Vexo][tv] settings action failed:" << e.what();
        }
    }(std::move(task));
}

QCoro::Task<> TvSettingsScreenModel::runAction(QString key) {
    // A key without a handler, such as that of a plain text, is ignored. A row may also have gone
    // between the press and this lookup.
    const auto it = m_actions.constFind(key);
    if (it == m_actions.constEnd() || !*it)
        co_return;
    // A copy: the action may redraw, which replaces the table it came from.
    const TvSettingsBuilder::Action action = *it;
    // The handler runs to its end before activate() returns. Handlers that need to wait start
    // their own task, and an exception thrown here ends up in the log of start().
    action();
}

void TvSettingsScreenModel::edited(const QString &key, const QString &text) {
    // The typed text is only remembered, with no redraw while the user types. Later builds put the
    // remembered text back into the row, so an unrelated redraw does not wipe a half-typed value.
    if (key == QLatin1String("tvSkipField"))
        m_skipText = text;
    else if (key == QLatin1String("tvOmdbKey"))
        m_omdbText = text;
}

void TvSettingsScreenModel::submitted(const QString &key, const QString &text) {
    if (key != QLatin1String("tvSkipField"))
        return;
    bool ok = false;
    // Blanks around the number are allowed. A text that is not a whole number, or one too large
    // for an int, leaves ok false and is passed on as no value, which makes setSkip restore the
    // stored number.
    const int v = text.trimmed().toInt(&ok);
    setSkip(ok ? std::optional<int>(v) : std::nullopt);
}

int TvSettingsScreenModel::rowOf(const QString &control) const {
    const QList<TvSettingsRow> &rows = m_rows->rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row answers to its own key and to the keys of the controls inside it. The loop over
        // the buttons below also finds plain texts such as tvSubScaleValue, which controlsAt
        // leaves out.
        if (rows.at(i).key == control || controlsAt(int(i)).contains(control))
            return int(i);
        for (const QVariant &b : rows.at(i).data.value(QStringLiteral("buttons")).toList())
            if (b.toMap().value(QStringLiteral("key")).toString() == control)
                return int(i);
    }
    return -1;
}

QString TvSettingsScreenModel::firstControl() const {
    static const QStringList tiles{u8("switch"), u8("radio"), u8("account"), u8("open")};
    for (const TvSettingsRow &r : m_rows->rows()) {
        // Tiles are controls themselves, so the row key is the answer. In rows of buttons, plain
        // texts and disabled buttons are passed over. With at least one account this gives the
        // first account tile; with none it gives the add account button.
        if (tiles.contains(r.kind))
            return r.key;
        for (const QVariant &v : r.data.value(QStringLiteral("buttons")).toList()) {
            const QVariantMap b = v.toMap();
            if (!b.value(QStringLiteral("plain")).toBool() && b.value(QStringLiteral("enabled")).toBool())
                return b.value(QStringLiteral("key")).toString();
        }
    }
    return {};
}

int TvSettingsScreenModel::rowCount() const { return m_rows->rowCount(); }

QStringList TvSettingsScreenModel::controlsAt(int row) const {
    const QList<TvSettingsRow> &rows = m_rows->rows();
    // An index outside the list gives an empty list, so a caller can step past either end without
    // a check of its own.
    if (row < 0 || row >= rows.size())
        return {};
    const TvSettingsRow &r = rows.at(row);
    static const QStringList tiles{u8("switch"), u8("radio"), u8("account"), u8("open")};
    // The keys come in the order they have in the row. Unlike firstControl, the button rows here
    // include disabled buttons.
    if (tiles.contains(r.kind))
        return {r.key};
    if (r.kind == QLatin1String("skip"))
        return {u8("tvSkipDown"), u8("tvSkipField"), u8("tvSkipUp")};
    if (r.kind == QLatin1String("omdb"))
        return {u8("tvOmdbKey"), u8("tvOmdbSave")};
    QStringList out;
    // The row carries no data of its own, so the keys are worked out from the stored screen count.
    // With a count of 3 they are the counts 2, 3 and 4, followed by the layouts for three screens.
    // They must match the keys used by the chips.
    if (r.kind == QLatin1String("mvChips")) {
        const int count = multiviewStoredCount(settings());
        for (int n = 2; n <= 4; ++n)
            out << u8("tvMvCount") + QString::number(n);
        for (const MvLayout &l : multiviewLayouts(count))
            out << u8("tvMvLayout-") + mvKindName(l.kind);
        return out;
    }
    for (const QVariant &v : r.data.value(QStringLiteral("buttons")).toList()) {
        const QVariantMap b = v.toMap();
        if (!b.value(QStringLiteral("plain")).toBool())
            out << b.value(QStringLiteral("key")).toString();
    }
    return out;
}

void TvSettingsScreenModel::back() {
    Navigator *nav = m_view ? Navigator::of(m_view) : nullptr;
    if (nav)
        nav->maybePop();
}

// --- building

void TvSettingsScreenModel::build() {
    // A build describes the whole page afresh. Nothing is patched by hand, and keeping delegates
    // and focus is left to the model's apply.
    ++m_builds;
    const bool was = m_available;
    m_available = settings() != nullptr;
    // The signal goes out before the rows change, and only when the answer has flipped.
    if (was != m_available)
        Q_EMIT availableChanged();
    if (!m_available) {
        // Without settings the handlers go as well as the rows, because many of them use the store
        // without asking whether it is there.
        m_actions.clear();
        m_lastTouched = m_rows->apply({});
        return;
    }
    // The counter starts again here, so after a build it tells how many reads of free space that
    // build cost.
    m_disks.reads = 0;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    TvSettingsBuilder b;
    b.add(QStringLiteral("tvSettingsHeader"), QStringLiteral("header"), {{QStringLiteral("title"), l10n.tabSettings()}});
    b.card(QStringLiteral("tvDeviceCodeCard"));
    b.add(QStringLiteral("tvDeviceCode"), QStringLiteral("deviceCode"),
          {{QStringLiteral("label"), l10n.tvDeviceCode() + u8(": ")},
           {QStringLiteral("code"), m_identity ? m_identity->deviceIdLabel() : QString()}});
    b.endCard();
    buildAccounts(b, l10n);
    buildList(b, l10n);
    buildDevicesAndSync(b, l10n);
    buildAppearance(b, l10n);
    buildPrivacy(b, l10n);
    buildSubtitles(b, l10n);
    buildMultiview(b, l10n);
    // The storage card exists on other platforms too, but its rows are added only on this one.
    if (platformTag() == QLatin1String("android-tv") && m_storageCard)
        m_storageCard->build(b, l10n);
    // The card is given the view as it is at this build, unlike the page's own handlers, which
    // read m_view when pressed.
    if (m_downloadsCard)
        m_downloadsCard->build(b, l10n, m_view);
    buildShortcuts(b, l10n);
    buildServices(b, l10n);
    buildLive(b, l10n);
    buildAdult(b, l10n);
    buildAbout(b, l10n);
    // The rows are laid over the old ones, while the handler table is replaced as a whole.
    // Handlers may therefore capture values of this build, such as the current style or skip
    // length, and do not go stale after a redraw.
    m_lastTouched = m_rows->apply(b.takeRows());
    m_actions = b.takeActions();
}

void TvSettingsScreenModel::buildAccounts(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    const std::optional<Profile> &active = m_state->active();
    b.card(QStringLiteral("tvAccountsCard"));
    b.title(QStringLiteral("tvAccountsTitle"), l10n.tvIptvAccounts());
    const QList<Profile> &profiles = m_state->profiles().profiles();
    if (profiles.isEmpty())
        b.text(QStringLiteral("tvAccountNone"), l10n.tvAccountNoneYet());
    for (const Profile &p : profiles) {
        // Accounts are compared by id, so a changed name or address does not lose the mark.
        const bool isActive = active && active->id() == p.id();
        const QString key = QStringLiteral("tvAccount-") + p.id();
        const QString sub = tvAccountSubtitle(p, l10n);
        const QString inUse = tr2(l10n, u8("In use"), u8("Kullanımda"));
        // The tile is read out as one sentence of name, subtitle and, for the active account, the
        // words for in use.
        QStringList spoken{p.name(), sub};
        if (isActive)
            spoken << inUse;
        b.add(key, QStringLiteral("account"),
              {{QStringLiteral("name"), p.name()},
               {QStringLiteral("sub"), sub},
               {QStringLiteral("active"), isActive},
               {QStringLiteral("inUse"), inUse},
               {QStringLiteral("a11y"), spoken.join(u8(", "))}});
        // The handler holds its own copy of the profile, because the list it comes from can change
        // before the press.
        b.action(key, [this, p] { start(accountMenu(p)); });
    }
    TvSettingsButton add{kAddAccount, l10n.catalogAddAccount(), u8("+")};
    // With no active account, adding one is the main thing to do, so the button stands out.
    add.primary = !active;
    TvSettingsButton phone{QStringLiteral("tvSettingsFromPhone"), l10n.handoffFromPhone(), u8("\u25A6")};
    // Both buttons open another page and redraw when it closes, since an account may have been
    // added there. The inner lambda delays the call until pushAndRedraw has found a view.
    b.buttons(QStringLiteral("tvAccountButtons"), {add, phone},
              {[this] { start(pushAndRedraw([this]() { return m_services.openSetup(m_view, std::nullopt); })); },
               [this] { start(pushAndRedraw([this]() { return m_services.openPhone(m_view); })); }},
              m_accountNote.value_or(QString()));
    b.endCard();
}

void TvSettingsScreenModel::buildList(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    // The card needs an active account, and its switches concern that account's list, so without
    // one the whole card is left out.
    if (!m_state->active())
        return;
    SettingsStore &s = *settings();
    const bool refreshing = m_state->phase() == LoadPhase::refreshing;
    b.card(QStringLiteral("tvListCard"));
    b.title(QStringLiteral("tvListTitle"), l10n.refreshNow());
    b.text(QStringLiteral("tvListState"), tvSettingsListState(l10n, *m_state));
    TvSettingsButton refresh{QStringLiteral("tvRefreshList"), l10n.refreshList(), u8("\u21BB")};
    refresh.busy = refreshing;
    // While a refresh runs and reports progress, that line takes the place of the last note. It
    // also suppresses the error tone, which belongs to the note of an earlier failure.
    const bool status = refreshing && !m_state->statusLine().isEmpty();
    b.buttons(QStringLiteral("tvListButtons"), {refresh}, {[this] { start(refreshList()); }},
              status ? m_state->statusLine() : m_listNote.value_or(QString()),
              !status && m_listFailed ? QStringLiteral("error") : QStringLiteral("muted"));
    b.switchRow(QStringLiteral("tvMergeChannels"), l10n.mergeChannels(), l10n.mergeChannelsSubtitle(), s.mergeChannels(),
                [this](bool on) {
                    // The switch is stored and redrawn first, so it moves at once. Rebuilding the
                    // list from the cache follows as its own task, and signals from the state
                    // redraw the page again through the listeners.
                    settings()->setMergeChannels(on);
                    rebuild();
                    start(m_state->rebuildFromCache());
                });
    b.switchRow(QStringLiteral("tvAutoRefresh"), l10n.autoRefreshOnOpen(), l10n.autoRefreshOnOpenSubtitle(),
                s.autoRefreshOnOpen(), [this](bool on) {
                    settings()->setAutoRefreshOnOpen(on);
                    rebuild();
                });
    b.endCard();
}

void TvSettingsScreenModel::buildDevicesAndSync(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    SettingsStore &s = *settings();
    b.card(QStringLiteral("tvDevicesCard"));
    b.title(QStringLiteral("tvDevicesTitle"), l10n.devicesTitle(), m_identity ? m_identity->newDeviceCount() : 0);
    b.text(QStringLiteral("tvDevicesSub"), l10n.devicesSubtitle());
    b.buttons(QStringLiteral("tvDevicesButtons"), {TvSettingsButton{QStringLiteral("tvDevices"), l10n.devicesTitle(), u8("\u260E")}},
              {[this, title = l10n.devicesTitle()] {
                  // The title was copied into the handler, which outlives this build and may need
                  // it for the general page below.
                  if (!m_view)
                      return;
                  if (m_services.openDevices)
                      start(m_services.openDevices(m_view));
                  else
                      start(m_services.openPage(m_view, title));
              }});
    b.endCard();

    const std::optional<Profile> &active = m_state->active();
    const bool hasSync = active && SyncService::hasAccount(*active);
    // The switch shows on only when the setting is on and the account can sync. With a setting of
    // true and a public playlist it is shown as off and disabled, while the stored choice stays as
    // it was.
    const bool on = s.syncHistory() && hasSync;
    b.card(QStringLiteral("tvSyncCard"));
    b.title(QStringLiteral("tvSyncTitle"), tr2(l10n, u8("Sync Across Devices"), u8("Cihazlar Arasında Eşitle")));
    b.text(QStringLiteral("tvSyncSub"), l10n.syncHistorySubtitle());
    if (on)
        b.text(QStringLiteral("tvLastSynced"), tvSettingsLastSynced(l10n, m_sync ? m_sync->lastSyncAt() : std::nullopt),
               QStringLiteral("secondary"));
    // The two texts tell apart no account and an account that cannot sync. With an account that
    // can, neither is shown.
    if (!active)
        b.text(QStringLiteral("tvSyncNeeds"), l10n.tvSyncNeedsAccount());
    else if (!hasSync)
        b.text(QStringLiteral("tvSyncNeeds"), l10n.m3uPublicListNoAccount());
    b.buttons(QStringLiteral("tvSyncButtons"), {toggle(QStringLiteral("tvSyncToggle"), on ? l10n.tvSyncOn() : l10n.tvSyncOff(), on, hasSync)},
              {[this] {
                  // The stored value is flipped, not the shown one. A sync is started after a
                  // change in either direction.
                  settings()->setSyncHistory(!settings()->syncHistory());
                  rebuild();
                  if (m_sync)
                      start(m_sync->syncNow());
              }});
    b.endCard();
}

void TvSettingsScreenModel::buildAppearance(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    SettingsStore &s = *settings();
    b.card(QStringLiteral("tvAppearanceCard"));
    b.title(QStringLiteral("tvAppearanceTitle"), l10n.appearance());
    b.text(QStringLiteral("tvThemeLabel"), l10n.themeTitle(), QStringLiteral("secondary"));
    const AppThemeVariant theme = s.themeVariant();
    // The order of this list is the order of the rows, and the key ends in the stored name of the
    // theme.
    for (AppThemeVariant v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
        b.radioRow(QStringLiteral("tvTheme-") + appThemeVariantName(v), AppThemeVariantL10n::label(v, l10n),
                   AppThemeVariantL10n::subtitle(v, l10n), v == theme, [this, v] {
                       // The store's change signal redraws the page.
                       settings()->setThemeVariant(v);
                   });
    }
    b.text(QStringLiteral("tvBackdropLabel"), l10n.backdropTitle(), QStringLiteral("secondary"));
    const AppBackdrop backdrop = s.backdrop();
    QList<TvSettingsButton> backs;
    QList<TvSettingsBuilder::Action> picks;
    const QList<std::pair<AppBackdrop, QString>> kinds{{AppBackdrop::plain, l10n.backdropPlain()},
                                                       {AppBackdrop::grain, l10n.backdropGrain()},
                                                       {AppBackdrop::glow, l10n.backdropGlow()}};
    for (const auto &[kind, label] : kinds) {
        backs.push_back(choice(QStringLiteral("tvBackdrop-") + appBackdropName(kind), label, kind == backdrop));
        // The copy kind = kind is needed because a name from a structured binding is not an
        // ordinary variable that all compilers let a lambda capture. There is no rebuild here: the
        // backdrop signal of the store brings the redraw.
        picks.push_back([this, kind = kind] {
            settings()->setBackdrop(kind);
        });
    }
    b.buttons(QStringLiteral("tvBackdrops"), backs, picks);
    // Makes the handler for switches that do nothing but store and redraw. The setter is kept as a
    // member pointer, and the store is looked up when the switch is pressed.
    auto simple = [this](void (SettingsStore::*set)(bool)) {
        return [this, set](bool on) {
            (settings()->*set)(on);
            rebuild();
        };
    };
    b.switchRow(QStringLiteral("tvPosterTitles"), l10n.posterTitles(), l10n.tvPosterTitlesSub(), s.showPosterTitles(),
                simple(&SettingsStore::setShowPosterTitles));
    b.switchRow(QStringLiteral("tvFocusSearch"), l10n.focusSearchOnOpen(), l10n.tvFocusSearchSub(), s.focusSearchOnOpen(),
                simple(&SettingsStore::setFocusSearchOnOpen));
    b.switchRow(QStringLiteral("tvLiveCatchUpAsk"), l10n.tvLiveCatchUpAsk(), l10n.tvLiveCatchUpAskSub(),
                s.tvLiveCatchUpConfirm(), simple(&SettingsStore::setTvLiveCatchUpConfirm));
    b.switchRow(QStringLiteral("tvTimeShift"), l10n.tvTimeShift(), l10n.tvTimeShiftSub(), s.tvTimeShift(),
                simple(&SettingsStore::setTvTimeShift));
    b.switchRow(QStringLiteral("tvMiniPlayer"), l10n.tvMiniPlayer(), l10n.tvMiniPlayerSub(), s.tvMiniPlayer(),
                [this](bool on) {
                    settings()->setTvMiniPlayer(on);
                    // Turning the option off also closes a mini player that may be open now,
                    // before the row is redrawn.
                    if (!on && m_services.closeMini)
                        m_services.closeMini();
                    rebuild();
                });
    // The sizes are offered only while the mini player is on, so their rows come and go with the
    // switch.
    if (s.tvMiniPlayer()) {
        b.text(QStringLiteral("tvMiniSizeLabel"), l10n.tvMiniSize(), QStringLiteral("label"));
        // A stored size outside the list is shown as 33 without being written back: with 35 in the
        // store the 33 button is selected, and the store keeps 35 until a button is pressed.
        const int size = kMiniSizes.contains(s.tvMiniSize()) ? s.tvMiniSize() : 33;
        QList<TvSettingsButton> sizes;
        QList<TvSettingsBuilder::Action> setSizes;
        for (int n : kMiniSizes) {
            sizes.push_back(choice(QStringLiteral("tvMiniSize-") + QString::number(n), u8("%") + QString::number(n), n == size));
            setSizes.push_back([this, n] {
                settings()->setTvMiniSize(n);
                rebuild();
            });
        }
        b.buttons(QStringLiteral("tvMiniSizes"), sizes, setSizes);
    }
    b.endCard();
}

void TvSettingsScreenModel::buildPrivacy(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    SettingsStore &s = *settings();
    const bool hasProfile = m_state->active().has_value();
    UserStore *user = m_state->user();
    b.card(QStringLiteral("tvPrivacyHistoryCard"));
    b.title(QStringLiteral("tvPrivacyTitle"), l10n.settingsSectionPrivacy());
    b.switchRow(QStringLiteral("tvRecordHistory"), l10n.recordHistory(), l10n.recordHistorySubtitle(), s.recordHistory(),
                [this](bool on) {
                    settings()->setRecordHistory(on);
                    rebuild();
                });
    b.switchRow(QStringLiteral("tvUsageAnalytics"), l10n.usageAnalytics(), l10n.usageAnalyticsSubtitle(), s.usageAnalytics(),
                [this](bool on) {
                    settings()->setUsageAnalytics(on);
                    rebuild();
                });
    TvSettingsButton recent{QStringLiteral("tvClearRecent"), l10n.tvClearRecent(), u8("\u232B")};
    // Both deletions concern the active account's records, so they are disabled without one but
    // stay visible.
    recent.enabled = hasProfile;
    TvSettingsButton history{QStringLiteral("tvDeleteHistory"), l10n.deleteAllHistory(), u8("\u2716")};
    history.enabled = hasProfile;
    QList<TvSettingsButton> list{recent, history};
    QList<TvSettingsBuilder::Action> acts{[this] { start(clearRecent()); }, [this] { start(deleteHistory()); }};
    // The button and its handler are added together, because the builder pairs the two lists by
    // position. Without a user store there are no ratings to delete, and the note on them is left
    // out too.
    if (user) {
        list.push_back(TvSettingsButton{QStringLiteral("tvDeleteRatings"), l10n.myRatingsClearAll(), u8("\u2606")});
        acts.push_back([this] { start(deleteRatings()); });
    }
    // The deletions share one note, so the latest result replaces the one before.
    b.buttons(QStringLiteral("tvPrivacyButtons"), list, acts, m_privacyNote.value_or(QString()), QStringLiteral("muted"), true);
    if (user)
        b.text(QStringLiteral("tvRatingsNote"), l10n.myRatingsPrivacyNote());
    b.endCard();
}

void TvSettingsScreenModel::buildSubtitles(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    SettingsStore &s = *settings();
    const SubtitleStyle style = s.subtitleStyle();
    b.card(QStringLiteral("tvSubStyleCard"));
    b.title(QStringLiteral("tvSubStyleTitle"), l10n.subtitleStyleTitle());
    // The preview row carries the stored style as plain values. Its size is 22 at a scale of 1.0,
    // so a scale of 1.5 gives 33.
    b.add(QStringLiteral("tvSubPreview"), QStringLiteral("preview"),
          {{QStringLiteral("text"), l10n.subtitleStylePreview()},
           {QStringLiteral("textColor"), argb(style.textColor())},
           {QStringLiteral("backColor"), argb(style.backgroundColor())},
           {QStringLiteral("outline"), style.outline()},
           {QStringLiteral("outlineColor"), argb(style.outlineColor())},
           {QStringLiteral("bold"), style.bold()},
           {QStringLiteral("size"), 22.0 * style.scale()}});
    // The style is read again when the handler runs, and copyWith replaces just the fields that
    // were set. A handler therefore does not write back older values of the other fields.
    auto storeStyle = [this](SubtitleStyle::Changes c) {
        settings()->setSubtitleStyle(settings()->subtitleStyle().copyWith(c));
        rebuild();
    };
    const double scale = style.scale();
    // The scale is rounded to a whole percentage, so 1.2 reads 120% even though the double is not
    // exact.
    TvSettingsButton value{QStringLiteral("tvSubScaleValue"), QString::number(std::lround(scale * 100)) + u8("%")};
    // The number stands between the smaller and larger buttons but takes no focus. The empty entry
    // in the handler list below holds its place, and without it the larger button and those after
    // it would get the wrong handlers.
    value.plain = true;
    b.buttons(QStringLiteral("tvSubStyleControls"),
              {TvSettingsButton{QStringLiteral("tvSubTextColor"), l10n.subtitleStyleTextColor(), u8("\u25D1")},
               TvSettingsButton{QStringLiteral("tvSubBackground"), l10n.subtitleStyleBackground(), u8("\u25A7")},
               TvSettingsButton{QStringLiteral("tvSubScaleDown"), l10n.subtitleSizeSmaller(), u8("\u2212")}, value,
               TvSettingsButton{QStringLiteral("tvSubScaleUp"), l10n.subtitleSizeLarger(), u8("+")},
               toggle(QStringLiteral("tvSubOutline"), l10n.subtitleStyleOutline(), style.outline()),
               toggle(QStringLiteral("tvSubBold"), l10n.subtitleStyleBold(), style.bold())},
              {[storeStyle, style] {
                   SubtitleStyle::Changes c;
                   // The next colour is worked out from the style at build time. The redraw after
                   // storing gives the button a new handler, so repeated presses move on through
                   // the list.
                   c.textColor = tvSettingsCycle(kTextColors, style.textColor());
                   storeStyle(c);
               },
               [storeStyle, style] {
                   SubtitleStyle::Changes c;
                   c.backgroundColor = tvSettingsCycle(kBackColors, style.backgroundColor());
                   storeStyle(c);
               },
               [this, scale] {
                   // Tenths kept exact: ten steps down from 1.0 land on 0.6 itself.
                   if (std::lround(scale * 10) <= std::lround(SubtitleStyle::kMinScale * 10))
                       return;
                   // The scale is counted in whole tenths: 1.3 times 10 rounds to 13, and one less
                   // divided by 10 gives 1.2. Subtracting 0.1 from the double again and again
                   // would gather rounding errors.
                   settings()->setSubtitleScale((std::lround(scale * 10) - 1) / 10.0);
                   rebuild();
               },
               {},
               [this, scale] {
                   // The limit is compared in whole tenths as well, so a scale that differs from
                   // the maximum by a rounding error still counts as having reached it.
                   if (std::lround(scale * 10) >= std::lround(SubtitleStyle::kMaxScale * 10))
                       return;
                   settings()->setSubtitleScale((std::lround(scale * 10) + 1) / 10.0);
                   rebuild();
               },
               [storeStyle, style] {
                   SubtitleStyle::Changes c;
                   c.outline = !style.outline();
                   storeStyle(c);
               },
               [storeStyle, style] {
                   SubtitleStyle::Changes c;
                   c.bold = !style.bold();
                   storeStyle(c);
               }});
    b.endCard();

    // The encoding card depends on this check, while the style card above is shown in any case.
    if (tvSubtitleSettings()) {
        b.card(QStringLiteral("tvSubtitlesCard"));
        b.title(QStringLiteral("tvSubtitlesTitle"), l10n.subtitleSettingsTitle());
        b.text(QStringLiteral("tvSubtitlesHint"), l10n.subtitleEncodingHint());
        // The current encoding is part of the button's label, so the choice is visible without
        // opening the panel.
        b.buttons(QStringLiteral("tvSubEncodingRow"),
                  {TvSettingsButton{QStringLiteral("tvSubEncoding"),
                                    l10n.subtitleEncoding() + u8(": ") + subtitleEncodingLabel(l10n, s.subtitleEncoding()),
                                    u8("Aa")}},
                  {[this] { start(pickEncoding()); }});
        b.endCard();
    }

    b.card(QStringLiteral("tvAutoPlayCard"));
    b.title(QStringLiteral("tvAutoPlayTitle"), l10n.settingsAutoPlayNext());
    b.text(QStringLiteral("tvAutoPlaySub"), l10n.settingsAutoPlayNextSub());
    const bool autoPlay = s.autoPlayNext();
    b.buttons(QStringLiteral("tvAutoPlayRow"),
              {toggle(QStringLiteral("tvAutoPlayNext"), autoPlay ? l10n.tvAutoPlayNextOn() : l10n.tvAutoPlayNextOff(), autoPlay)},
              {[this] {
                  // The value is read from the store at the press, so the flip starts from what is
                  // stored and not from the label on the screen.
                  settings()->setAutoPlayNext(!settings()->autoPlayNext());
                  rebuild();
              }});
    b.endCard();
}

void TvSettingsScreenModel::buildMultiview(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    // Multiview is not offered on "tizen": no card there.
    if (platformTag() == QLatin1String("tizen"))
        return;
    b.card(QStringLiteral("tvMultiviewSettings"));
    b.title(QStringLiteral("tvMvSettingsTitle"), tr2(l10n, u8("Multiview Layout"), u8("Çoklu Ekran Düzeni")));
    b.text(QStringLiteral("tvMvSettingsSub"),
           tr2(l10n,
               u8("How many screens multiview opens with and how they are arranged. Open it from the menu or a "
                  "channel's list."),
               u8("Çoklu ekranın kaç ekranla açılacağı ve ekranların nasıl dizileceği. Menüden ya da kanal "
                  "listesinden açılır.")));
    // The chips read and store the settings themselves (TvMultiviewLayoutChips).
    b.add(QStringLiteral("tvMvChips"), QStringLiteral("mvChips"), {});
    b.endCard();
}

void TvSettingsScreenModel::storeShortcuts(const PlayerShortcuts::Changes &changes) {
    // Writes the whole record, but takes the fields that are not set in the changes from the
    // store. It does not redraw; the callers do so once they are done.
    settings()->setPlayerShortcuts(settings()->playerShortcuts().copyWith(changes));
}

void TvSettingsScreenModel::buildShortcuts(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    const PlayerShortcuts sc = settings()->playerShortcuts();
    // The field is filled from the store at the first build only. Later builds keep what was typed
    // until setSkip replaces it, so a redraw in the middle of typing loses nothing.
    if (!m_skipText)
        m_skipText = QString::number(sc.singleSkipSeconds());
    b.card(QStringLiteral("tvShortcutsCard"));
    b.title(QStringLiteral("tvShortcutsTitle"), l10n.shortcutsTitle());
    b.switchRow(QStringLiteral("tvSkipEnabled"), l10n.shortcutsSkipMaster(), l10n.tvShortcutsSkipSub(), sc.skipEnabled(),
                [this](bool on) {
                    PlayerShortcuts::Changes c;
                    c.skipEnabled = on;
                    storeShortcuts(c);
                    rebuild();
                });
    // The two step buttons count from this stored value, not from the text in the field. The lower
    // one is disabled at 1 and the upper one at 300, the same range that the field's hint names.
    const int skip = sc.singleSkipSeconds();
    const QString label = l10n.shortcutsSingleSkip();
    const QString step = l10n.secondsValue(u8("1"));
    b.add(QStringLiteral("tvSkipRow"), QStringLiteral("skip"),
          {{QStringLiteral("label"), label},
           {QStringLiteral("minusLabel"), step},
           {QStringLiteral("minusEnabled"), skip > 1},
           {QStringLiteral("minusA11y"), l10n.stepperDecrease(label)},
           {QStringLiteral("plusLabel"), step},
           {QStringLiteral("plusEnabled"), skip < 300},
           {QStringLiteral("plusA11y"), l10n.stepperIncrease(label)},
           {QStringLiteral("fieldLabel"), l10n.skipSecondsField()},
           {QStringLiteral("fieldHint"), l10n.skipSecondsRange(1, 300)},
           {QStringLiteral("text"), *m_skipText},
           {QStringLiteral("rev"), m_skipRev}});
    b.action(QStringLiteral("tvSkipDown"), [this, skip] { setSkip(skip - 1); });
    b.action(QStringLiteral("tvSkipUp"), [this, skip] { setSkip(skip + 1); });
    // Holding a key to seek is part of skipping, so its switch is left out while skipping is off.
    if (sc.skipEnabled())
        b.switchRow(QStringLiteral("tvHoldToSeek"), l10n.shortcutsHoldEnabled(), l10n.tvShortcutsHoldSub(),
                    sc.holdToSeekEnabled(), [this](bool on) {
                        PlayerShortcuts::Changes c;
                        c.holdToSeekEnabled = on;
                        storeShortcuts(c);
                        rebuild();
                    });
    // The texts are captured by reference, which is fine because the labels are made during the
    // call and the function is not stored.
    auto seconds = [&l10n](int n) { return l10n.secondsValue(QString::number(n)); };
    // The list has no zero, so the off label passed along does not appear here. In the channel
    // info choice below, zero is the first value and shows it.
    b.secondsChoice(QStringLiteral("tvControlsHide"), l10n.controlsHideTitle(), l10n.tvControlsHideSub(), {3, 4, 5, 8, 15},
                    sc.controlsHideSeconds(), offLabel(l10n), seconds, [this](int v) {
                        PlayerShortcuts::Changes c;
                        c.controlsHideSeconds = v;
                        storeShortcuts(c);
                        rebuild();
                    });
    b.secondsChoice(QStringLiteral("tvChannelInfo"), l10n.channelInfoTitle(), l10n.channelInfoSub(), {0, 2, 4, 6, 10},
                    sc.channelInfoSeconds(), offLabel(l10n), seconds, [this](int v) {
                        PlayerShortcuts::Changes c;
                        c.channelInfoSeconds = v;
                        storeShortcuts(c);
                        rebuild();
                    });
    b.endCard();
}

void TvSettingsScreenModel::setSkip(std::optional<int> seconds) {
    if (!settings())
        return;
    // No value means the text was not a number. Nothing is stored then, and the steps below put
    // the stored number back into the field.
    if (seconds) {
        PlayerShortcuts::Changes c;
        c.singleSkipSeconds = *seconds;
        storeShortcuts(c);
    }
    // The field ends showing what is stored, whatever was typed.
    m_skipText = QString::number(settings()->playerShortcuts().singleSkipSeconds());
    // The counter makes the row differ even when the text does not. If 10 is stored and the user
    // submits abc, the new row holds 10 just like the last one built; without the counter apply
    // would see no change and the field would go on showing abc.
    ++m_skipRev;
    rebuild();
}

void TvSettingsScreenModel::saveOmdbKey(const QString &text) {
    if (!settings())
        return;
    // Blanks around a pasted key are dropped. The check below reads the store again, so the saved
    // note appears only when a key is really there, and storing an empty text removes the key and
    // the note.
    settings()->setOmdbKey(text.trimmed());
    if (settings()->omdbKey().isEmpty())
        m_keyNote.reset();
    else
        m_keyNote = UiLanguage::instance()->l10n().omdbSaved();
    rebuild();
}

LangPrefs TvSettingsScreenModel::langPrefs() const {
    // A record that cannot be read counts as the default preferences, so the callers need no case
    // for it.
    return LangPrefs::fromJson(settings()->langPrefsJson()).value_or(LangPrefs{});
}

void TvSettingsScreenModel::storeLangPrefs(const LangPrefs &prefs) { settings()->setLangPrefsJson(prefs.toJson()); }

void TvSettingsScreenModel::buildServices(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    SettingsStore &s = *settings();
    // As with the skip field, the text is taken from the store once and then kept as typed, so an
    // unsaved key survives redraws.
    if (!m_omdbText)
        m_omdbText = s.omdbKey();
    b.card(QStringLiteral("tvOmdbCard"));
    b.title(QStringLiteral("tvOmdbTitle"), l10n.omdbTitle());
    b.text(QStringLiteral("tvOmdbState"), s.omdbKey().isEmpty() ? l10n.omdbOptional() : l10n.omdbSaved());
    b.add(QStringLiteral("tvOmdbRow"), QStringLiteral("omdb"),
          {{QStringLiteral("fieldLabel"), l10n.omdbKeyLabel()},
           {QStringLiteral("saveLabel"), l10n.tvOmdbSave()},
           {QStringLiteral("text"), *m_omdbText},
           {QStringLiteral("note"), m_keyNote.value_or(QString())}});
    // The text is read at the press, not at the build, because typing changes m_omdbText without a
    // redraw.
    b.action(QStringLiteral("tvOmdbSave"), [this] { saveOmdbKey(m_omdbText.value_or(QString())); });
    b.endCard();

    const LangPrefs prefs = langPrefs();
    b.card(QStringLiteral("tvLangCard"));
    b.title(QStringLiteral("tvLangTitle"), l10n.langSettingsTitle());
    b.text(QStringLiteral("tvLangIntro"), l10n.tvLangIntro());
    // The handlers pass 0, 1 and 2 to pickLanguages, which reads them as wanted audio, blocked
    // audio and required subtitles. The numbers must stay in step with the order of these buttons.
    b.buttons(QStringLiteral("tvLangButtons"),
              {TvSettingsButton{QStringLiteral("tvLangAudioWanted"),
                                l10n.audioWanted() + u8(": ") + tvSettingsLangList(l10n, prefs.audioWanted), u8("Aa")},
               TvSettingsButton{QStringLiteral("tvLangAudioBlocked"),
                                l10n.audioBlocked() + u8(": ") + tvSettingsLangList(l10n, prefs.audioBlocked), u8("Aa")},
               TvSettingsButton{QStringLiteral("tvLangSubs"),
                                l10n.subsRequired() + u8(": ") + tvSettingsLangList(l10n, prefs.subsRequired), u8("Aa")}},
              {[this] { start(pickLanguages(0)); }, [this] { start(pickLanguages(1)); }, [this] { start(pickLanguages(2)); }},
              {}, QStringLiteral("muted"), true);
    b.switchRow(QStringLiteral("tvNativeOk"), l10n.nativeOk(), l10n.nativeOkSubtitle(), prefs.nativeOk, [this](bool on) {
        // The first three places are the language sets, and an empty optional leaves a set as it
        // is. The record is read again at the press so that sets changed since the build are kept.
        storeLangPrefs(langPrefs().copyWith(std::nullopt, std::nullopt, std::nullopt, on));
        rebuild();
    });
    b.endCard();

    b.card(QStringLiteral("tvSubServicesCard"));
    b.title(QStringLiteral("tvSubServicesTitle"), l10n.subSvcTitle());
    b.text(QStringLiteral("tvSubServicesSub"), l10n.subSvcSubtitle());
    b.buttons(QStringLiteral("tvSubServicesRow"),
              {TvSettingsButton{QStringLiteral("tvSubServices"), tr2(l10n, u8("Subtitle services"), u8("Altyazı servisleri")),
                                u8("\u2601")}},
              {[this] {
                  if (m_view)
                      start(m_services.openSubtitleServices(m_view));
              }});
    b.endCard();

    b.card(QStringLiteral("tvHiddenCard"));
    b.title(QStringLiteral("tvHiddenTitle"), l10n.settingsShowHidden());
    b.text(QStringLiteral("tvHiddenSub"), l10n.settingsShowHiddenSub());
    const bool hidden = s.showHiddenFiles();
    b.buttons(QStringLiteral("tvHiddenRow"),
              {toggle(QStringLiteral("tvShowHidden"), hidden ? l10n.tvShowHiddenOn() : l10n.tvShowHiddenOff(), hidden)},
              {[this] {
                  // Flips the stored value, as the other single toggles do, and the redraw then
                  // picks the matching label.
                  settings()->setShowHiddenFiles(!settings()->showHiddenFiles());
                  rebuild();
              }});
    b.switchRow(QStringLiteral("tvMediaGrid"), l10n.viewAsGrid(), l10n.tvMediaGridSub(), s.homeMediaGrid(), [this](bool on) {
        settings()->setHomeMediaGrid(on);
        rebuild();
    });
    b.switchRow(QStringLiteral("tvPostersAuto"), l10n.postersAutoTitle(), l10n.postersAutoSub(), s.homeMediaPostersAuto(),
                [this](bool on) {
                    settings()->setHomeMediaPostersAuto(on);
                    rebuild();
                });
    b.endCard();
}

void TvSettingsScreenModel::buildLive(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    SettingsStore &s = *settings();
    const PlayerShortcuts sc = s.playerShortcuts();
    b.card(QStringLiteral("tvLiveKeysCard"));
    b.title(QStringLiteral("tvLiveKeysTitle"), l10n.tvLiveKeysTitle());
    b.text(QStringLiteral("tvLiveKeysSub"), l10n.tvLiveKeysSub());
    b.buttons(QStringLiteral("tvLiveKeysRow"),
              {TvSettingsButton{QStringLiteral("tvArrowPreset"),
                                l10n.tvArrowPreset() + u8(": ") + tvSettingsArrowLabel(l10n, sc.liveArrows()), u8("\u21C4")},
               toggle(QStringLiteral("tvFocusPanelOnLive"), l10n.tvFocusPanelOnLive(), sc.focusPanelOnLive())},
              {[this, sc] {
                   PlayerShortcuts::Changes c;
                   // The presets follow each other in the order of kArrows: after the one where
                   // arrows only show the controls comes channel and volume again.
                   c.liveArrows = tvSettingsCycle(kArrows, sc.liveArrows());
                   storeShortcuts(c);
                   rebuild();
               },
               [this, sc] {
                   PlayerShortcuts::Changes c;
                   c.focusPanelOnLive = !sc.focusPanelOnLive();
                   storeShortcuts(c);
                   rebuild();
               }});
    b.endCard();

    // Starting with the device is offered on this platform alone. The return leaves the function,
    // so a card meant for other platforms has to be added above it.
    if (platformTag() != QLatin1String("android-tv"))
        return;
    const bool boot = s.autostartOnBoot();
    b.card(QStringLiteral("tvAutostartCard"));
    b.title(QStringLiteral("tvAutostartTitle"), l10n.tvAutostartTitle());
    b.text(QStringLiteral("tvAutostartSub"), l10n.tvAutostartSubtitleNew());
    b.buttons(QStringLiteral("tvAutostartRow"), {toggle(QStringLiteral("tvAutostart"), boot ? l10n.tvAutostartOn() : offLabel(l10n), boot)},
              {[this] {
                  // The new value is fixed once, so the store and the platform call get the same
                  // one. The setting is stored and shown first, and the platform call runs as its
                  // own task whose result does not change the row.
                  const bool on = !settings()->autostartOnBoot();
                  settings()->setAutostartOnBoot(on);
                  rebuild();
                  start(m_services.autostart(on));
              }});
    b.endCard();
}

void TvSettingsScreenModel::buildAdult(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    SettingsStore &s = *settings();
    const bool pin = m_lock && m_lock->hasPin();
    b.card(QStringLiteral("tvAdultCard"));
    b.title(QStringLiteral("tvAdultTitle"), l10n.settingsSectionAdult());
    // The lock's answer is preferred to the stored setting, which serves only when there is no
    // lock. The switch does not write anything itself: it starts a flow that asks for the PIN, and
    // its position changes only after that flow has stored the value.
    b.switchRow(QStringLiteral("tvShowAdult"), l10n.adultShow(), l10n.adultShowSub(), m_lock ? m_lock->showAdult() : s.showAdult(),
                [this](bool on) { start(setShowAdult(on)); });
    b.switchRow(QStringLiteral("tvHideAdultWatched"), l10n.hideAdultWatched(), l10n.hideAdultWatchedSub(), s.hideAdultWatched(),
                [this](bool on) { start(setHideAdultWatched(on)); });
    // Without a PIN the hint says that one is needed. The row stays pressable, and the flow behind
    // it answers with a note.
    b.switchRow(QStringLiteral("tvAdultPinAtLaunch"), l10n.adultPinAtLaunch(),
                pin ? l10n.adultPinAtLaunchSub() : l10n.adultPinAtLaunchNeedsPin(), m_lock && m_lock->pinAtLaunch(),
                [this](bool on) { start(setPinAtLaunch(on)); });
    b.text(QStringLiteral("tvAdultPinText"), pin ? l10n.adultPinOnSub() : l10n.adultPinSetSub());
    // Both branches use the same row key and kind, so setting or removing a PIN updates the row in
    // place and does not replace it. The note of the last PIN action goes with either one.
    if (pin)
        b.buttons(QStringLiteral("tvAdultPinButtons"),
                  {TvSettingsButton{QStringLiteral("tvAdultPinChange"), l10n.adultPinChange(), u8("\u26B7")},
                   TvSettingsButton{QStringLiteral("tvAdultPinRemove"), l10n.adultPinRemove(), u8("\u2715")}},
                  {[this] { start(changeAdultPin()); }, [this] { start(removeAdultPin()); }}, m_adultNote.value_or(QString()),
                  QStringLiteral("muted"), true);
    else
        b.buttons(QStringLiteral("tvAdultPinButtons"),
                  {TvSettingsButton{QStringLiteral("tvAdultPinSet"), l10n.adultPinSet(), u8("\u26B7")}},
                  {[this] { start(setAdultPin()); }}, m_adultNote.value_or(QString()), QStringLiteral("muted"), true);
    b.endCard();
}

void TvSettingsScreenModel::buildAbout(TvSettingsBuilder &b, const AppLocalizations &l10n) {
    b.card(QStringLiteral("tvPrivacyCard"));
    // The address is shown without its scheme, while the dialog works out the full one for itself.
    b.add(QStringLiteral("tvPrivacyPolicy"), QStringLiteral("open"),
          {{QStringLiteral("title"), l10n.privacyPolicy()},
           {QStringLiteral("sub"), withoutScheme(tvPrivacyPolicyUrl(l10n.localeName()))}});
    b.action(QStringLiteral("tvPrivacyPolicy"), [this] {
        if (m_view)
            start(m_services.privacy(m_view));
    });
    b.endCard();
    // The version comes after the card has been closed, so it stands on the page background and
    // belongs to no card.
    b.add(QStringLiteral("tvAppVersion"), QStringLiteral("version"),
          {{QStringLiteral("text"), u8("Vexo Player · ") + l10n.aboutVersion(appVersionLabel())}});
}

// --- flows

QCoro::Task<> TvSettingsScreenModel::pushAndRedraw(std::function<QCoro::Task<>()> push) {
    // The function is taken by value and so lives in the coroutine for as long as the other page
    // is open. The guarded pointer is needed because this page can be gone by the time that one
    // closes.
    QPointer<TvSettingsScreenModel> self(this);
    if (!m_view)
        co_return;
    co_await push();
    if (self)
        self->rebuild();
}

QCoro::Task<> TvSettingsScreenModel::refreshList() {
    if (!m_state)
        co_return;
    QPointer<TvSettingsScreenModel> self(this);
    // The old note goes before the wait, so the message of an earlier failure is not shown beside
    // the new attempt.
    m_listNote.reset();
    m_listFailed = false;
    rebuild();
    const RefreshOutcome outcome = co_await m_state->refresh();
    // A refresh can take long enough for the user to leave, so nothing of the page is touched
    // before this check.
    if (!self || !self->mounted())
        co_return;
    const auto note = tvRefreshNote(UiLanguage::instance()->l10n(), outcome);
    // A superseded refresh gives no note, and the line then stays empty as it was set above.
    if (note) {
        self->m_listNote = note->first;
        self->m_listFailed = note->second;
    }
    self->rebuild();
}

QCoro::Task<> TvSettingsScreenModel::accountMenu(Profile profile) {
    QPointer<TvSettingsScreenModel> self(this);
    // The state is guarded apart from the page, because one can go without the other while the
    // menu is open.
    QPointer<AppState> state(m_state);
    // Whether the account is active is settled before the menu opens, as it decides which entries
    // the menu offers.
    const bool active = m_state->active() && m_state->active()->id() == profile.id();
    const std::optional<QString> choice = co_await m_services.accountMenu(m_view, profile, active);
    if (!choice || !self || !self->mounted() || !state)
        co_return;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    if (*choice == QLatin1String("use")) {
        // Opening the profile goes on even if the page is closed meanwhile; just the way back home
        // needs the page.
        co_await state->openProfile(profile);
        if (self && self->mounted())
            self->m_services.goHome(self->m_view);
    } else if (*choice == QLatin1String("edit")) {
        // The editor may have changed the name or address, so the page is redrawn whether or not
        // anything was saved.
        co_await m_services.openSetup(m_view, profile);
        if (self)
            self->rebuild();
    } else if (*choice == QLatin1String("delete")) {
        TvConfirm ask;
        ask.message = tr2(l10n,
                          u8("Delete the IPTV account “") + profile.name() +
                              u8("” from this TV? Its saved list and watch history on this TV are removed too."),
                          u8("“") + profile.name() +
                              u8("” IPTV hesabı bu TV'den silinsin mi? Bu TV'deki kayıtlı listesi ve izleme geçmişi de silinir."));
        ask.no = tr2(l10n, u8("Cancel"), u8("Vazgeç"));
        ask.yes = tr2(l10n, u8("Delete"), u8("Sil"));
        // Deleting passes two gates, the question and then the PIN check, and a no at either ends
        // the flow with nothing changed. The page is checked after both because each can stay open
        // for a long time.
        const bool sure = co_await m_services.confirm(m_view, ask);
        if (!sure || !self || !self->mounted())
            co_return;
        const bool passed = co_await self->m_services.askPin(
            self->m_view,
            tr2(l10n, u8("Enter the adult content PIN to remove the IPTV account."),
                u8("IPTV hesabını silmek için yetişkin içerik PIN'ini girin.")),
            false);
        // The state is needed for the deletion itself, so it is checked here together with the
        // page.
        if (!passed || !self || !self->mounted() || !state)
            co_return;
        co_await state->deleteProfile(profile);
        if (!self || !self->mounted())
            co_return;
        // The texts are fetched again after the waits, since the language may have changed. The
        // other flows do the same for their closing notes.
        self->m_accountNote = tr2(UiLanguage::instance()->l10n(), u8("IPTV account deleted"), u8("IPTV hesabı silindi"));
        self->rebuild();
        // The row that opened the menu is gone after the rebuild. The focus moves to the add
        // button, which is part of each build that has settings, and it has to be asked for after
        // the rows are in place.
        Q_EMIT self->focusRequested(kAddAccount);
    }
}

QCoro::Task<bool> TvSettingsScreenModel::clearAsk(TvConfirm ask) {
    QPointer<TvSettingsScreenModel> self(this);
    const bool yes = co_await m_services.confirm(m_view, std::move(ask));
    // True means both that the user agreed and that this object still exists. The callers rely on
    // this and use their own pointer without another null check right after a yes.
    co_return yes && self;
}

QCoro::Task<> TvSettingsScreenModel::clearRecent() {
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    QPointer<TvSettingsScreenModel> self(this);
    // The texts stand in the order message, no, yes and title.
    if (!co_await clearAsk({tr2(l10n, u8("The list will be emptied. Your resume points (continue watching) are kept."),
                                u8("Liste boşaltılacak. Kaldığınız yerler (devam et) korunur.")),
                            tr2(l10n, u8("Cancel"), u8("Vazgeç")), tr2(l10n, u8("Clear"), u8("Temizle")),
                            tr2(l10n, u8("Clear Recently Watched?"), u8("Son İzlenenler temizlensin mi?"))}))
        co_return;
    // The store is looked up after the question, so the list that is cleared is that of the
    // account active at that moment.
    UserStore *user = self->m_state ? self->m_state->user() : nullptr;
    if (!user)
        co_return;
    user->clearRecent();
    // The list has been cleared by now in any case; the check decides only whether there is a page
    // to show the note on.
    if (self->mounted()) {
        self->m_privacyNote = tr2(UiLanguage::instance()->l10n(), u8("Recently Watched cleared"), u8("Son İzlenenler temizlendi"));
        self->rebuild();
    }
}

QCoro::Task<> TvSettingsScreenModel::deleteHistory() {
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    QPointer<TvSettingsScreenModel> self(this);
    if (!co_await clearAsk({tr2(l10n, u8("All movies and series will be as if never watched."),
                                u8("Tüm film ve diziler hiç izlenmemiş gibi olacak.")),
                            tr2(l10n, u8("Cancel"), u8("Vazgeç")), tr2(l10n, u8("Delete"), u8("Sil")),
                            tr2(l10n, u8("Delete all watch history?"), u8("Tüm izleme geçmişi silinsin mi?"))}))
        co_return;
    // Looked up after the answer, as in clearRecent, and a missing store ends the flow before the
    // file records below are touched.
    UserStore *user = self->m_state ? self->m_state->user() : nullptr;
    if (!user)
        co_return;
    user->clearAllHistory();
    // The home-media and offline files' resume points and marks go with it.
    TvMediaResume *resume = TvMediaResume::instance();
    // The resume store may not have been tied to a folder yet. It is bound to the app's root first
    // so that the clear has a folder to work on; with an empty root the binding is left out.
    if (!resume->bound() && self->m_state && !self->m_state->root().isEmpty())
        resume->bindToFolder(self->m_state->root());
    resume->clear();
    if (self->mounted()) {
        self->m_privacyNote = tr2(UiLanguage::instance()->l10n(), u8("Watch history deleted"), u8("İzleme geçmişi silindi"));
        self->rebuild();
    }
}

QCoro::Task<> TvSettingsScreenModel::deleteRatings() {
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    QPointer<TvSettingsScreenModel> self(this);
    // The store of the account shown when the question was asked.
    QPointer<UserStore> user(m_state ? m_state->user() : nullptr);
    if (!user)
        co_return;
    // The store was picked before this question, unlike in the two flows above. If the account is
    // switched while the question is open, the answer still applies to the account it was asked
    // about, or to none if that store is gone.
    if (!co_await clearAsk({tr2(l10n,
                                u8("All your star ratings for this IPTV account will be deleted from this device, your other "
                                   "devices and our server."),
                                u8("Bu IPTV hesabına ait tüm yıldız puanlarınız bu cihazdan, diğer cihazlarınızdan ve "
                                   "sunucumuzdan silinecek.")),
                            tr2(l10n, u8("Cancel"), u8("Vazgeç")), tr2(l10n, u8("Delete"), u8("Sil")),
                            tr2(l10n, u8("Delete your ratings?"), u8("Puanlarınız silinsin mi?"))}))
        co_return;
    if (!user)
        co_return;
    user->clearAllMyRatings();
    // The flow waits for the pending ratings to be sent before it shows the note. Without a rating
    // service the local deletion stands by itself.
    if (RatingService *ratings = RatingService::instance())
        co_await ratings->flush();
    if (self && self->mounted()) {
        self->m_privacyNote = tr2(UiLanguage::instance()->l10n(), u8("Your ratings were deleted."), u8("Puanlarınız silindi."));
        self->rebuild();
    }
}

QCoro::Task<> TvSettingsScreenModel::setShowAdult(bool show) {
    QPointer<TvSettingsScreenModel> self(this);
    QPointer<AdultLock> lock(m_lock);
    if (!lock)
        co_return;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    // The PIN is asked for in both directions, and the last argument tells the pad whether this is
    // the case of showing adult content. Until it passes, neither the lock nor the switch changes.
    const bool passed = co_await m_services.askPin(m_view, pinPrompt(l10n), show);
    if (!passed || !self || !self->mounted() || !lock)
        co_return;
    // Started now, awaited after the PIN offer.
    QCoro::Task<> change = lock->setShowAdult(show);
    // The offer comes only when adult content was just switched on and no PIN exists. Declining it
    // leaves the content visible.
    if (show && !lock->hasPin()) {
        const AppLocalizations &now = UiLanguage::instance()->l10n();
        TvConfirm offer;
        offer.title = tr2(now, u8("Set a PIN?"), u8("PIN konsun mu?"));
        offer.message = tr2(now,
                            u8("Adult content now shows to anyone using this device. A 4- or 5-digit PIN keeps it, and "
                               "these settings, closed until the PIN is entered."),
                            u8("Yetişkin içerik artık bu cihazı kullanan herkese görünür. 4 veya 5 haneli bir PIN, girilene "
                               "kadar yetişkin içeriği ve bu ayarları kapalı tutar."));
        offer.no = tr2(now, u8("Not now"), u8("Şimdi değil"));
        offer.yes = tr2(now, u8("Set PIN"), u8("PIN Koy"));
        offer.yesIcon = u8("\u26B7");
        const bool yes = co_await self->m_services.confirm(self->m_view, offer);
        // The new PIN is awaited inside this flow, so the steps stay in order. setAdultPin makes
        // its own checks after its own wait.
        if (yes && self && self->mounted())
            co_await self->setAdultPin();
    }
    // The task is moved because a task can have just one owner. The code above has no early return
    // after the change was started, so its end is awaited here even when the offer was declined or
    // the page has closed.
    co_await std::move(change);
}

QCoro::Task<> TvSettingsScreenModel::setAdultPin() {
    QPointer<TvSettingsScreenModel> self(this);
    QPointer<AdultLock> lock(m_lock);
    // Serves the first PIN, the change of a PIN and the offer after showing adult content. Leaving
    // the pad gives no value, and the present PIN, if there is one, stays as it was.
    const std::optional<QString> pin = co_await m_services.askNewPin(m_view);
    if (!pin || !self || !self->mounted() || !lock)
        co_return;
    co_await lock->setPin(*pin);
    // The PIN is saved at this point even if the page has closed; only the note needs the page.
    if (self && self->mounted()) {
        self->m_adultNote = tr2(UiLanguage::instance()->l10n(), u8("PIN saved"), u8("PIN kaydedildi"));
        self->rebuild();
    }
}

QCoro::Task<> TvSettingsScreenModel::changeAdultPin() {
    QPointer<TvSettingsScreenModel> self(this);
    const bool passed = co_await m_services.askPin(m_view, pinPrompt(UiLanguage::instance()->l10n()), false);
    // The old PIN stays valid until the new one is saved.
    if (passed && self && self->mounted())
        co_await self->setAdultPin();
}

QCoro::Task<> TvSettingsScreenModel::removeAdultPin() {
    QPointer<TvSettingsScreenModel> self(this);
    QPointer<AdultLock> lock(m_lock);
    const bool passed = co_await m_services.askPin(m_view, pinPrompt(UiLanguage::instance()->l10n()), false);
    // Only the lock is needed for the removal, so a passed check is carried out even when the page
    // has been closed meanwhile. The page is checked further down, for the note.
    if (!passed || !lock)
        co_return;
    // The pad's forgotten-PIN path may have removed it already.
    if (lock->hasPin())
        co_await lock->removePin();
    if (self && self->mounted()) {
        self->m_adultNote = tr2(UiLanguage::instance()->l10n(), u8("PIN removed"), u8("PIN kaldırıldı"));
        self->rebuild();
    }
}

QCoro::Task<> TvSettingsScreenModel::setHideAdultWatched(bool on) {
    QPointer<TvSettingsScreenModel> self(this);
    const bool passed = co_await m_services.askPin(m_view, pinPrompt(UiLanguage::instance()->l10n()), false);
    // The value is written only after the PIN has passed, and the store is checked again because
    // the state may have changed while the pad was open. Until then the switch keeps its old
    // position.
    if (!passed || !self || !self->mounted() || !self->settings())
        co_return;
    self->settings()->setHideAdultWatched(on);
    self->rebuild();
}

QCoro::Task<> TvSettingsScreenModel::setPinAtLaunch(bool on) {
    QPointer<TvSettingsScreenModel> self(this);
    QPointer<AdultLock> lock(m_lock);
    if (!lock)
        co_return;
    // Asking for a PIN at launch makes no sense without one, so the flow ends with a note under
    // the PIN buttons and opens no pad. No wait has happened yet, which is why the page can be
    // used directly here.
    if (!lock->hasPin()) {
        m_adultNote = UiLanguage::instance()->l10n().adultPinAtLaunchNeedsPin();
        rebuild();
        co_return;
    }
    const bool passed = co_await m_services.askPin(m_view, pinPrompt(UiLanguage::instance()->l10n()), false);
    if (!passed || !self || !self->mounted() || !lock)
        co_return;
    // The lock notifies; the page redraws through its listener.
    lock->setPinAtLaunch(on);
}

QCoro::Task<> TvSettingsScreenModel::pickLanguages(int which) {
    if (!settings())
        co_return;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    const LangPrefs prefs = langPrefs();
    const QString title = which == 0 ? l10n.audioWanted() : which == 1 ? l10n.audioBlocked() : l10n.subsRequired();
    // The panel gets a copy of the one set it edits and keeps its own working state from then on.
    const QStringList set = which == 0 ? prefs.audioWanted : which == 1 ? prefs.audioBlocked : prefs.subsRequired;
    QPointer<TvSettingsScreenModel> self(this);
    // The callback runs after each toggle, not once at the end, so a change is stored even if the
    // panel is left with Back. It holds the guarded pointer because it belongs to the panel and
    // could be called when the page is gone.
    co_await m_services.pickLanguages(m_view, title, set, [self, which](QStringList codes) {
        if (!self || !self->settings())
            return;
        // Read afresh: the record is rewritten whole with this one set replaced.
        const LangPrefs now = self->langPrefs();
        self->storeLangPrefs(which == 0   ? now.copyWith(codes)
                             : which == 1 ? now.copyWith(std::nullopt, codes)
                                          : now.copyWith(std::nullopt, std::nullopt, codes));
        self->rebuild();
    });
}

QCoro::Task<> TvSettingsScreenModel::pickEncoding() {
    if (!settings())
        co_return;
    QPointer<TvSettingsScreenModel> self(this);
    const std::optional<QString> id = co_await m_services.pickEncoding(m_view, settings()->subtitleEncoding());
    // No id means the panel was left without a choice, and the stored encoding stays.
    if (!id || !self || !self->mounted() || !self->settings())
        co_return;
    self->settings()->setSubtitleEncoding(*id);
    self->rebuild();
}

QCoro::Task<> tvOpenSettings(QQuickItem *context) {
    static const QUrl page(QStringLiteral("qrc:/qt/qml/Vexo/tv/settings/TvSettingsScreen.qml"));
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    // A caller without a usable item still gets the page, through the navigator of the TV root.
    // With neither, the call ends quietly.
    if (!nav)
        nav = TvRootModel::instance() ? TvRootModel::instance()->navigator() : nullptr;
    if (!nav)
        co_return;
    QPointer<NavRoute> route = nav->pushUrl(page, {}, int(NavRoute::Kind::page), true);
    // The wait lasts until the page is closed, so a caller can redraw itself afterwards. A push
    // that gave no route ends the call at once.
    if (route)
        co_await route->result();
}

}  // namespace vexo
