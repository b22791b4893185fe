// The TV's Home Media screen, list side: the saved servers, a network scan on request, adding
// what it found (a DLNA server at once, the others after a sign-in, with outside access when an
// outside address answers), typing, editing and removing a server, and opening one. The screen
// never scans on its own.
#pragma once

#include "features/media/tv_media_backend.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_move_target.h"
#include "tv/media/tv_remote_access.h"
#include "tv/media/tv_server_actions.h"
#include "tv/media/tv_server_page.h"
#include "tv/media/tv_server_play.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

namespace vexo {

// Pushes the Home Media screen over the context's page and waits until it closes.
QCoro::Task<> tvOpenServerScreen(QQuickItem *context);

// The pages and dialogs the screen opens: the TV's own by default, a test's own otherwise.
struct TvServerScreenSteps {
    std::function<QCoro::Task<std::optional<TvServerConnection>>(std::optional<TvServerConnection>)> form;
    std::function<QCoro::Task<std::optional<TvServerConnection>>(TvDiscoveredServer)> signIn;
    std::function<QCoro::Task<bool>(QString question, QString action)> confirm;
    std::optional<TvOutsideSteps> outside;
    std::optional<TvProgressNote> progress;
    std::function<void(QString text, int ms)> note;
    // The TV options dialog: the chosen option's id, none on Cancel or Back.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QList<TvOption> options, QString note)> options;
    // Where a move goes: the folder chosen, none when the picker closed without one.
    std::function<QCoro::Task<std::optional<TvMoveTarget>>(TvServerConnection, TvServerEntry)> moveTarget;
};

class TvUsbMediaBackend;

class TvServerScreenModel : public TvServerPage {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvServerScreenModel)
    Q_PROPERTY(QVariantList saved READ saved NOTIFY changed)
    Q_PROPERTY(QVariantList found READ found NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool scanned READ scanned NOTIFY changed)
    Q_PROPERTY(QString checking READ checking NOTIFY changed)
    Q_PROPERTY(bool showNoNew READ showNoNew NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyBody READ emptyBody NOTIFY changed)
    Q_PROPERTY(QString foundHeading READ foundHeading NOTIFY changed)
    Q_PROPERTY(bool browsing READ browsing NOTIFY changed)
    Q_PROPERTY(QString openName READ openName NOTIFY changed)
    Q_PROPERTY(QStringList entryNames READ entryNames NOTIFY changed)
    Q_PROPERTY(bool listing READ listing NOTIFY changed)
    Q_PROPERTY(bool listFailed READ listFailed NOTIFY changed)
    Q_PROPERTY(bool connectedFromOutside READ connectedFromOutside NOTIFY changed)
    Q_PROPERTY(vexo::TvMediaBrowser *browser READ browser CONSTANT)
public:
    static constexpr int kNoteMs = 4000;
    static constexpr int kLongNoteMs = 10000;
    static constexpr qint64 kScanWindowMs = 3000;

    explicit TvServerScreenModel(QObject *parent = nullptr);
    ~TvServerScreenModel() override;

    static QString kindLabel(TvServerKind kind);

    // The process-wide backend unless a test brings its own; binds the stores, subscribes and
    // loads the saved servers (not awaited).
    void setBackend(TvMediaBackend *backend);
    TvMediaBackend *backend() const { return m_backend; }
    void setSteps(TvServerScreenSteps steps) { m_steps = std::move(steps); }

    QList<TvServerConnection> savedEntries() const;
    QList<TvDiscoveredServer> newDiscovered() const;
    QVariantList saved() const;
    QVariantList found() const;
    bool scanning() const { return m_scanning; }
    bool scanned() const { return m_scanned; }
    QString checking() const { return m_checking.value_or(QString()); }
    bool showNoNew() const;
    bool empty() const;
    QString emptyBody() const;
    QString foundHeading() const;
    // The folder browser of the opened server.
    TvMediaBrowser *browser() { return &m_browser; }
    // How files play: the TV's own pages unless a test brings its own steps.
    void setPlaySteps(TvServerPlaySteps steps) { m_playSteps = std::move(steps); }
    TvServerPlay playing();
    // The options of a held entry and their actions, over the screen's dialogs and notes.
    TvServerActions actions();
    bool browsing() const { return m_browser.isOpen(); }
    std::optional<TvServerConnection> openConnection() const { return m_browser.openConnection(); }
    QString openName() const { return m_browser.isOpen() ? m_browser.openConnection()->name : QString(); }
    QStringList entryNames() const;
    bool listing() const { return m_browser.listing(); }
    bool listFailed() const { return m_browser.listFailed(); }
    bool connectedFromOutside() const { return m_browser.connectedFromOutside(); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void scan();
    Q_INVOKABLE void addAndOpen(const QString &id);
    Q_INVOKABLE void addManual();
    Q_INVOKABLE void edit(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void open(const QString &id);
    // Back: from an open server to the list (true); false when the list is shown.
    Q_INVOKABLE bool up();
    // Installs that on the screen's route (once it has one).
    Q_INVOKABLE void guardBack();

    // For tests that wait for them.
    QCoro::Task<> scanNow();
    QCoro::Task<> addAndOpenNow(QString id);
    QCoro::Task<> addManualNow();
    QCoro::Task<> editNow(QString id);
    QCoro::Task<> removeNow(QString id);
    QCoro::Task<> openNow(TvServerConnection connection);
    // A USB disk: what the TV lets the app read of it first, then the disk opens.
    QCoro::Task<> openDiskNow(TvServerConnection connection);

    // A short note at the bottom that replaces the one shown: 4 s, 10 s when long.
    void note(const QString &text, bool isLong = false);
    void noteFor(const QString &text, int ms);
    // Cancel (focused) or the action: true only for the action.
    QCoro::Task<bool> confirm(QString question, QString action);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    std::optional<TvServerConnection> savedById(const QString &id) const;
    // The backend with the TV's disks; none where the backend has saved servers alone.
    TvUsbMediaBackend *usbBackend() const;
    QString diskLine(const TvServerConnection &disk) const;
    QCoro::Task<std::optional<QString>> askOptions(QString title, QList<TvOption> options, QString note);
    QCoro::Task<TvServerConnection> offerOutside(TvServerConnection connection);
    QCoro::Task<> show(TvServerConnection connection);
    TvOutsideSteps outsideSteps() const;
    TvProgressNote progressNote() const;

    QPointer<TvMediaBackend> m_backend;
    bool m_started = false;
    bool m_guarded = false;
    TvServerScreenSteps m_steps;
    bool m_scanning = false;
    bool m_scanned = false;
    QList<TvDiscoveredServer> m_discovered;
    std::optional<QString> m_checking;
    TvMediaBrowser m_browser;
    std::optional<TvServerPlaySteps> m_playSteps;
    QList<QMetaObject::Connection> m_subscriptions;
};

}  // namespace vexo
