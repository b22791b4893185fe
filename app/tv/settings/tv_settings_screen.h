// The TV settings page: one scrolling list of cards in a fixed order, every control a focusable
// tile. Each build reads every setting afresh; a handler that stores a setting redraws the page
// itself (of the settings store the page follows only the theme and backdrop, which change from
// elsewhere too), while the app state, its profiles, catalog and load phase, the adult lock and
// the device identity redraw it through listeners.
#pragma once

#include "data/catalog/lang_hints.h"
#include "data/stores/player_shortcuts.h"
#include "data/stores/profile.h"
#include "tv/settings/tv_settings_cards.h"
#include "tv/settings/tv_settings_rows.h"
#include "tv/toolkit/tv_confirm.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AdultLock;
class AppLocalizations;
class AppState;
class Catalog;
class DeviceIdentity;
class SettingsStore;
class SyncService;
struct RefreshOutcome;

// "M3U • host" for an M3U account; the user name, then " • host" when there is a host.
QString tvAccountSubtitle(const Profile &profile, const AppLocalizations &l10n);
// The list card's state line of the active account's catalog.
QString tvSettingsListState(const AppLocalizations &l10n, const AppState &state);
// The list note of a refresh outcome and whether it is a failure; none for `superseded`.
std::optional<std::pair<QString, bool>> tvRefreshNote(const AppLocalizations &l10n, const RefreshOutcome &outcome);
// "None" for an empty set, else the names of the codes of the fixed list that are in it.
QString tvSettingsLangList(const AppLocalizations &l10n, const QStringList &codes);
// The 20 codes the language panel offers, in its order.
const QStringList &tvSettingsLangCodes();
QString tvSettingsArrowLabel(const AppLocalizations &l10n, TvLiveArrows arrows);
// "Not synced yet" / "Last synced: …".
QString tvSettingsLastSynced(const AppLocalizations &l10n, const std::optional<QDateTime> &at);
// The address of the privacy-policy page of a language; the row shows it without "https://".
QString tvPrivacyPolicyUrl(const QString &languageCode);
// The privacy-policy dialog with the QR code for the phone; completes when it closes.
QCoro::Task<> showTvPrivacyPolicy(QQuickItem *context);

// What the page opens and asks; the TV's own dialogs and pages unless a test gives others.
struct TvSettingsServices {
    std::function<QCoro::Task<bool>(QQuickItem *, TvConfirm)> confirm;
    std::function<QCoro::Task<bool>(QQuickItem *, QString message, bool unlock)> askPin;
    std::function<QCoro::Task<std::optional<QString>>(QQuickItem *)> askNewPin;
    // The account menu: "use", "edit", "delete" or none.
    std::function<QCoro::Task<std::optional<QString>>(QQuickItem *, Profile, bool active)> accountMenu;
    std::function<QCoro::Task<>(QQuickItem *, std::optional<Profile>)> openSetup;
    std::function<QCoro::Task<>(QQuickItem *)> openPhone;
    std::function<QCoro::Task<>(QQuickItem *, QString title)> openPage;
    std::function<QCoro::Task<>(QQuickItem *)> openSubtitleServices;
    std::function<QCoro::Task<>(QQuickItem *)> openDevices;
    // "Where Recordings Go" of the storage card.
    std::function<QCoro::Task<>(QQuickItem *)> storageInfo;
    // Leaves TV home as the only route.
    std::function<void(QQuickItem *)> goHome;
    std::function<void()> closeMini;
    std::function<QCoro::Task<>(bool)> autostart;
    // The language panel: `changed` gets every toggled set at once; completes when it closes.
    std::function<QCoro::Task<>(QQuickItem *, QString title, QStringList codes, std::function<void(QStringList)> changed)>
        pickLanguages;
    std::function<QCoro::Task<std::optional<QString>>(QQuickItem *, QString current)> pickEncoding;
    std::function<QCoro::Task<>(QQuickItem *)> privacy;
    static TvSettingsServices standard();
};

class TvSettingsScreenModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvSettingsScreenModel)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    static constexpr const char *kAddAccountKey = "settings.addAccount";

    explicit TvSettingsScreenModel(QObject *parent = nullptr);
    ~TvSettingsScreenModel() override;

    // Before start(): tests bring their own state and dialogs.
    void setState(AppState *state) { m_state = state; }
    void setServices(TvSettingsServices services);
    void setSyncService(SyncService *sync) { m_sync = sync; }
    void setIdentity(DeviceIdentity *identity) { m_identity = identity; }
    void setLock(AdultLock *lock) { m_lock = lock; }

    // The listeners and the first build.
    Q_INVOKABLE void start();
    // The page is gone: listeners off, and nothing waiting touches the page after it.
    Q_INVOKABLE void stop();
    bool mounted() const { return m_started && !m_stopped; }

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    TvSettingsRows *rows() const { return m_rows; }
    QObject *rowsObject() const { return m_rows; }
    bool available() const;

    // OK on the control with that key.
    Q_INVOKABLE void activate(const QString &key);
    // A text field's text as typed, and its submit.
    Q_INVOKABLE void edited(const QString &key, const QString &text);
    Q_INVOKABLE void submitted(const QString &key, const QString &text);
    // "Back" of the couldn't-load page.
    Q_INVOKABLE void back();
    Q_INVOKABLE void rebuild();
    int builds() const { return m_builds; }
    // The rows changed by the last build.
    int lastTouched() const { return m_lastTouched; }
    bool hasAction(const QString &key) const { return m_actions.contains(key); }
    // The row holding the control with that key; -1 when none does.
    Q_INVOKABLE int rowOf(const QString &control) const;
    // The first control of the page that can be selected (the starting focus).
    Q_INVOKABLE QString firstControl() const;
    // The keys of the controls a row holds, in reading order (none for a row of texts).
    Q_INVOKABLE QStringList controlsAt(int row) const;
    Q_INVOKABLE int rowCount() const;

    // The flows behind the controls, for tests to await.
    QCoro::Task<> runAction(QString key);
    QCoro::Task<> refreshList();
    QCoro::Task<> accountMenu(Profile profile);
    QCoro::Task<> clearRecent();
    QCoro::Task<> deleteHistory();
    QCoro::Task<> deleteRatings();
    QCoro::Task<> setShowAdult(bool show);
    QCoro::Task<> setAdultPin();
    QCoro::Task<> changeAdultPin();
    QCoro::Task<> removeAdultPin();
    QCoro::Task<> setHideAdultWatched(bool on);
    QCoro::Task<> setPinAtLaunch(bool on);
    // 0 audio wanted, 1 audio blocked, 2 subtitles required.
    QCoro::Task<> pickLanguages(int which);
    QCoro::Task<> pickEncoding();
    void setSkip(std::optional<int> seconds);
    void saveOmdbKey(const QString &text);
    // The page's notes.
    const std::optional<QString> &accountNote() const { return m_accountNote; }
    const std::optional<QString> &listNote() const { return m_listNote; }
    bool listNoteFailed() const { return m_listFailed; }
    const std::optional<QString> &privacyNote() const { return m_privacyNote; }
    const std::optional<QString> &adultNote() const { return m_adultNote; }
    const std::optional<QString> &keyNote() const { return m_keyNote; }
    const std::optional<QString> &skipText() const { return m_skipText; }

Q_SIGNALS:
    void viewChanged();
    void availableChanged();
    // After the next frame the page moves the focus to the control with that key.
    void focusRequested(const QString &key);

private:
    void build();
    void buildAccounts(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildList(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildDevicesAndSync(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildAppearance(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildPrivacy(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildSubtitles(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildMultiview(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildShortcuts(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildServices(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildLive(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildAdult(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void buildAbout(TvSettingsBuilder &b, const AppLocalizations &l10n);
    void storeShortcuts(const PlayerShortcuts::Changes &changes);
    void storeLangPrefs(const LangPrefs &prefs);
    LangPrefs langPrefs() const;
    QCoro::Task<> pushAndRedraw(std::function<QCoro::Task<>()> push);
    QCoro::Task<bool> clearAsk(TvConfirm ask);
    void start(QCoro::Task<> &&task);
    SettingsStore *settings() const;

    AppState *m_state = nullptr;
    AdultLock *m_lock = nullptr;
    SyncService *m_sync = nullptr;
    DeviceIdentity *m_identity = nullptr;
    TvSettingsServices m_services;
    QPointer<QQuickItem> m_view;
    TvSettingsRows *m_rows;
    QHash<QString, TvSettingsBuilder::Action> m_actions;
    std::unique_ptr<TvStorageSettingsCard> m_storageCard;
    std::unique_ptr<TvDownloadsSettingsCard> m_downloadsCard;
    QList<QMetaObject::Connection> m_listening;
    std::optional<QString> m_accountNote;
    std::optional<QString> m_listNote;
    bool m_listFailed = false;
    std::optional<QString> m_privacyNote;
    std::optional<QString> m_adultNote;
    std::optional<QString> m_keyNote;
    std::optional<QString> m_skipText;
    std::optional<QString> m_omdbText;
    int m_skipRev = 0;
    TvCardDisks m_disks;
    bool m_refreshing = false;
    bool m_available = false;
    int m_builds = 0;
    int m_lastTouched = 0;
    bool m_started = false;
    bool m_stopped = false;
};

// Pushes the settings page over the navigator of `context` and completes when it was popped.
QCoro::Task<> tvOpenSettings(QQuickItem *context);

}  // namespace vexo
