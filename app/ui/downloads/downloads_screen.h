// The Downloads page: every offline copy, the open account's by state, other accounts' with a
// way to switch to them, and removed accounts' (which still play as files); the queue held or
// released, downloads moved, paused, resumed, retried, deleted and played.
#pragma once

#include "data/catalog/catalog.h"
#include "features/offline_item.h"
#include "player/vod_target.h"
#include "ui/shell/shell_context.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AccountBound;
class AdultLock;
class AppState;
class DownloadService;
class UserStore;

struct DownloadStatusLine {
    QString text;
    bool error = false;
};

// The row's status line. `queuePosition` is the download's place in its queue, `remaining` the
// time left before a finished copy goes.
DownloadStatusLine downloadStatusLine(const OfflineItem &item, bool orphan, int queuePosition, const QString &remaining,
                                      bool turkish);
// The retention in the page's texts: "1 day" / "N days" in English, the number in Turkish.
QString retentionText(int days, bool turkish);

// The page's lines, in order: headers, notes, account lines and download rows. A rebuild changes
// rows in place and moves them; the list is never reset.
class DownloadsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "header", "note", "account", "row"
        KeyRole,
        TextRole,  // header, note, account line
        TitleRole,
        SubRole,
        StatusRole,
        StatusErrorRole,
        ExtraRole,  // "To <server>"
        ProgressRole,
        BarRole,
        IndeterminateRole,
        ImageRole,
        WatchedRole,
        PlayableRole,
        ShowMoveRole,
        CanUpRole,
        CanDownRole,
        ShowPauseRole,
        ShowResumeRole,
        ShowRetryRole,
        DownloadIdRole,
        ProfileIdRole,
        SwitchTextRole,
        RoleEnd
    };
    struct Entry {
        QString key;
        QVariantList values;  // by role, from KindRole
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the list to `next` with removals, moves, insertions and changes of single rows.
    void apply(QList<Entry> next);
    // Gives a row new values (of the same key); only the roles that differ are announced.
    void replace(int row, Entry next);
    const QList<Entry> &entries() const { return m_entries; }
    QVariant value(int row, int role) const;
    int indexOf(const QString &key) const;
    // Resets never happen; tests and the benchmark count the other signals.

private:
    QList<Entry> m_entries;
};

class DownloadsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool queuePaused READ queuePaused NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString queueButtonText READ queueButtonText NOTIFY changed)
    Q_PROPERTY(QString infoTitle READ infoTitle NOTIFY changed)
    Q_PROPERTY(QString infoText READ infoText NOTIFY changed)
    Q_PROPERTY(QString heldNote READ heldNote NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
public:
    explicit DownloadsScreenModel(QObject *parent = nullptr);
    ~DownloadsScreenModel() override;
    // The process-wide services unless a test gives its own.
    void setServices(AppState *app, DownloadService *downloads, AdultLock *lock);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *v);
    DownloadsListModel *rows() { return &m_rows; }
    QObject *rowsObject() { return &m_rows; }

    bool empty() const { return m_empty; }
    bool queuePaused() const;
    QString title() const;
    QString queueButtonText() const;
    QString infoTitle() const;
    QString infoText() const;
    QString heldNote() const;
    QString footerText() const;
    QString emptyTitle() const;
    QString emptyMessage() const;

    Q_INVOKABLE void toggleQueue();
    Q_INVOKABLE void moveUp(const QString &id);
    Q_INVOKABLE void moveDown(const QString &id);
    Q_INVOKABLE void pause(const QString &id);
    Q_INVOKABLE void resume(const QString &id);
    Q_INVOKABLE void retry(const QString &id);
    // Asks first; only "Delete" removes it.
    Q_INVOKABLE void remove(const QString &id);
    // A tap on a playable row.
    Q_INVOKABLE void play(const QString &id);
    Q_INVOKABLE void switchTo(const QString &profileId);
    // Builds the page again now (it follows its services by itself).
    Q_INVOKABLE void rebuild();

    // The VOD request that plays a download of the active account; none when its title is not
    // in the catalog.
    static std::optional<VodTarget> targetFor(const OfflineItem &item, const Catalog *catalog, const UserStore *user);
    // The finished copies of the list as a VOD queue at the tapped one; guarded copies and titles
    // gone from the catalog are left out, the tapped one never. None without the tapped one.
    static std::optional<VodQueue> queueFor(const QList<OfflineItem> &items, const OfflineItem &tapped, const Catalog *catalog,
                                            const UserStore *user, AdultLock *lock);

    // The play flows (the page's taps start them); each checks after every wait that the page
    // is still shown.
    QCoro::Task<> playCopy(OfflineItem item);
    // The adult PIN question over `context`; true when the right PIN was entered. Tests replace it.
    static std::function<QCoro::Task<bool>(QQuickItem *context, QString prompt)> askPin;
    QCoro::Task<> playFile(OfflineItem item, QList<OfflineItem> removed);

Q_SIGNALS:
    void viewChanged();
    void changed();

private:
    bool turkish() const;
    int days() const;
    bool asksPin(const OfflineItem &item) const;
    QList<OfflineItem> shown(QList<OfflineItem> items) const;
    DownloadsListModel::Entry rowEntry(const OfflineItem &item, bool canUp, bool canDown, bool orphan, bool playableHere) const;
    std::optional<OfflineItem> find(const QString &id) const;
    ShellCtx ctx() const;
    void scheduleRebuild();
    void onDownloadsChanged();
    void scheduleRowUpdates();
    // Redraws the rows of the downloads whose progress alone changed.
    void updateRows();

    QPointer<AppState> m_app;
    QPointer<DownloadService> m_downloads;
    QPointer<AdultLock> m_lock;
    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    std::unique_ptr<AccountBound> m_bound;
    QList<QMetaObject::Connection> m_links;
    DownloadsListModel m_rows;
    QList<OfflineItem> m_removed;  // the removed accounts' group as last listed
    bool m_empty = true;
    bool m_rebuildPending = false;
    // Where each listed download's row stands, as the last rebuild placed it.
    struct RowPlace {
        bool canUp = false, canDown = false, orphan = false, playableHere = false;
    };
    QHash<QString, RowPlace> m_places;
    QSet<QString> m_progressed;  // downloads whose progress alone changed since the last redraw
    bool m_progressOnly = false;  // the service's next change is that progress
    bool m_rowsPending = false;
};

}  // namespace vexo
