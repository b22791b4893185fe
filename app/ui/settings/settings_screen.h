// The settings page of the desktop: eight sections of rows, each row read from the store or
// service that owns its value at the moment the page is drawn, each change written straight
// back. The page keeps no copy of a setting; it redraws on the change notices of its services.
#pragma once

#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace vexo {

class AppState;
class Catalog;
class DownloadService;
class SettingsStore;
class SyncService;
struct LangPrefs;

class SettingsScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY frameChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY frameChanged)
    // The page is on screen (the tab shown, or the pushed page not covered).
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY frameChanged)
    Q_PROPERTY(bool homeButton READ homeButton NOTIFY frameChanged)
    Q_PROPERTY(bool backButton READ backButton NOTIFY frameChanged)
    Q_PROPERTY(QString title READ title NOTIFY rowsChanged)
    // One map per row, headers included; see rowsNow() for the fields.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int newDevices READ newDevices NOTIFY rowsChanged)
public:
    // The 20 language codes of the language pickers, in the order they are offered.
    static const QStringList &langCodes();
    // The segments of the controls-hide choice.
    static const QList<int> &controlsHideChoices();

    // The questions the page asks; the window's dialogs unless a test says otherwise.
    struct Dialogs {
        // The adult PIN question (true at once without a PIN).
        std::function<QCoro::Task<bool>(QString message, bool unlock)> askPin;
        // A new PIN asked twice; none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>()> askNewPin;
        // "Set a PIN?": true only for "Set PIN".
        std::function<QCoro::Task<bool>()> offerPin;
        // The OMDb key dialog; the text as typed, none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString current)> omdbKey;
        // The multiview count and layout sheet; returns once it closed.
        std::function<QCoro::Task<>()> multiviewSetup;
        // The encoding picker; the chosen id, none when dismissed.
        std::function<QCoro::Task<std::optional<QString>>(QString current)> encoding;
        // The subtitle style sheet; returns once it closed.
        std::function<QCoro::Task<>()> subtitleStyle;
    };

    explicit SettingsScreen(QObject *parent = nullptr);
    ~SettingsScreen() override;

    // Tests bring their own surroundings; by default those of the view.
    void setContext(ShellCtx ctx);
    void setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }
    void setDownloadService(DownloadService *service);
    void setSyncService(SyncService *service);
    // Whether the crash reporter runs in this run (the process-wide reporter by default).
    std::function<bool()> crashReporterRunning;
    // Whether this build has an address to send crash reports to (the build's own by default).
    std::function<bool()> crashReportsPossible;
    // The id of this installation in blocks of four and the count of new-device alerts (the
    // device identity's by default).
    std::function<QString()> deviceIdLabel;
    std::function<int()> newDeviceCount;
    // The version text for display.
    std::function<QString()> versionLabel;
    // The clipboard the device id goes to.
    std::function<void(QString)> copyText;

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    double windowWidth() const { return m_width; }
    void setWindowWidth(double w);
    double windowHeight() const { return m_height; }
    void setWindowHeight(double h);
    bool active() const { return m_active; }
    void setActive(bool on);

    // The back-to-home button: only on a root page narrower than 600.
    static bool showsHomeButton(bool root, double width);
    bool homeButton() const;
    bool backButton() const;
    QString title() const;
    QVariantList rows() const { return m_rows; }
    int newDevices() const;

    // Rows drawn now. Fields: kind ("header", "switch", "link", "choice", "sizeButtons",
    // "backdrop", "subtitle", "langs", "about"), id, key, icon, tone, title, hint, hint2,
    // checked, enabled, badge, chevron, options [{label, value}], selected, codes [{code,
    // label, selected}], canSmaller, canLarger.
    QVariantList rowsNow() const;
    // The row of that id in the rows drawn now; empty when there is none.
    QVariantMap row(const QString &id) const;

    // The list status line of "Refresh List Now".
    static QString listStatus(const Catalog *catalog);
    // The last-sync line under the sync hint.
    static QString lastSyncLine(std::optional<QDateTime> at, const QDateTime &now);
    // The label of the default download destination.
    static QString defaultDestLabel(const DownloadService &service);
    // The multiview row's hint for a count and orientation.
    static QString multiviewHint(const SettingsStore &settings, bool portrait);
    // The subtitle scale as a percentage ("60%").
    static QString scalePercent(double scale);
    // A language set with the code added (chosen) or removed; the order of adding is kept.
    static QStringList toggledCode(const QStringList &set, const QString &code, bool chosen);

    Q_INVOKABLE void activate(const QString &id);
    Q_INVOKABLE void toggle(const QString &id, bool on);
    Q_INVOKABLE void choose(const QString &id, const QVariant &value);
    Q_INVOKABLE void toggleLang(const QString &id, const QString &code);
    Q_INVOKABLE void goHome();
    Q_INVOKABLE void goBack();
    // Draws the rows again now.
    Q_INVOKABLE void redraw();

    // The flows behind the rows, for tests to await.
    QCoro::Task<> tap(QString id);
    QCoro::Task<> change(QString id, bool on);
    QCoro::Task<> setShowAdult(bool wanted);
    QCoro::Task<> offerAdultPin();
    QCoro::Task<> setAdultPin();
    QCoro::Task<> changeAdultPin();
    QCoro::Task<> removeAdultPin();
    QCoro::Task<> editOmdbKey();

Q_SIGNALS:
    void viewChanged();
    void frameChanged();
    void rowsChanged();
    // Just before rows come or go (the list's delegates are then made anew).
    void rowCountChanging();

private:
    ShellCtx ctx();
    AppState *app();
    const AppState *app() const;
    bool shown();
    void follow();
    void unfollow();
    void onNotice();
    DownloadService *downloads() const;
    SyncService *sync() const;
    Dialogs dialogs();
    bool profilePresent() const;
    QString pinMessage() const;
    LangPrefs langPrefs() const;
    void storeLangPrefs(const LangPrefs &prefs);

    void addAccounts(QVariantList &rows) const;
    void addHomeMedia(QVariantList &rows) const;
    void addAppearance(QVariantList &rows) const;
    void addPlayback(QVariantList &rows) const;
    void addDownloads(QVariantList &rows) const;
    void addPrivacy(QVariantList &rows) const;
    void addAbout(QVariantList &rows) const;
    void addAdult(QVariantList &rows) const;

    QCoro::Task<> deleteHistory();
    QCoro::Task<> deleteRatings();
    QCoro::Task<> pickDownloadLocation();
    QCoro::Task<> openMultiview();
    QCoro::Task<> pickEncoding();
    QCoro::Task<> openStyle();
    QCoro::Task<> changeHideAdultWatched(bool on);
    QCoro::Task<> changePinAtLaunch(bool on);
    QCoro::Task<> rebuildCatalog();

    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    Dialogs m_dialogs;
    QPointer<DownloadService> m_downloads;
    QPointer<SyncService> m_sync;
    double m_width = 1280;
    double m_height = 800;
    bool m_active = true;
    bool m_dirty = false;
    QVariantList m_rows;
    QList<QMetaObject::Connection> m_follows;
};

}  // namespace vexo
