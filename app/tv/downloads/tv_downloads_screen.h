// The TV downloads page: every IPTV account's downloads on this TV in sections (the open
// account's by state, other saved accounts', removed accounts'), each finished one played in the
// TV player (as its catalog item while the open account still lists it, else as a plain file
// with its own resume point), paused, resumed, retried, cancelled or deleted, with the free
// space in the title row; then the TV's recordings, played part after part, sent again or
// removed. The list keeps its rows across rebuilds: a progress report changes one row, never
// the list, so the focused row keeps the focus.
#pragma once

#include "features/recording/tv_recording.h"
#include "features/tv_downloads_adapter.h"
#include "player/play_queue.h"
#include "tv/detail/tv_download_menu.h"
#include "tv/player/tv_player_screen.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AdultLock;
class AppState;
class ClockTimer;
class TvMediaResume;
class TvRecorder;

// The page's lines in order: section headers, account lines, download and recording rows. A rebuild
// removes, moves, inserts and changes single lines; it never resets the list.
class TvDownloadRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "header", "account", "row", "recording"
        KeyRole,
        TextRole,  // header or account line
        HintRole,  // under a header
        TitleRole,
        SubRole,
        ImageRole,
        StatusRole,
        FailedRole,
        BarRole,
        ProgressRole,
        IndeterminateRole,
        PlayableRole,
        WatchedRole,
        MarkStateRole,
        MarkTextRole,
        RecordingRole,  // a recording still being made
        SpokenRole,     // what a screen reader says of a row: title, sub line, status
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

    // Brings the list to `next` with removals, moves, insertions and changes of single lines.
    void apply(QList<Entry> next);
    // New values for a line of the same key; only the roles that differ are announced.
    void replace(int row, Entry next);
    const QList<Entry> &entries() const { return m_entries; }
    QVariant value(int row, int role) const;
    int indexOf(const QString &key) const;

private:
    QList<Entry> m_entries;
};

// What the page reaches outside itself; every empty field is the running app's.
struct TvDownloadsScreenServices {
    AppState *app = nullptr;
    TvDownloadsAdapter *downloads = nullptr;  // tvDownloads() when none is given
    AdultLock *lock = nullptr;
    TvMediaResume *resume = nullptr;
    TvRecorder *recorder = nullptr;
    // Opens the player and completes when it has closed.
    std::function<QCoro::Task<>(QQuickItem *, TvPlayerScreen)> player;
    std::function<QCoro::Task<bool>(QQuickItem *, QString message)> askPin;
    std::function<QCoro::Task<std::optional<QString>>(QQuickItem *, QString title, QList<TvOption>)> options;
    std::function<QCoro::Task<bool>(QQuickItem *)> confirmDelete;
    // The yes/no question with its title, text and leading button; true only for that button.
    std::function<QCoro::Task<bool>(QQuickItem *, QString title, QString text, QString yes)> confirm;
    // The per-download menu (without "Show downloads").
    std::function<QCoro::Task<>(QQuickItem *, TvDownload, TvDownloadMenuActions)> menu;
    std::function<QCoro::Task<>(QQuickItem *, QList<TvDownloadRequest>)> startDownloads;
    std::function<void(QQuickItem *, QString)> snack;
};

class TvDownloadsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(QObject *freeSpace READ freeSpaceObject NOTIFY freeSpaceChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString infoText READ infoText NOTIFY changed)
public:
    // What a row is built from: the download, the list it plays in, the other account it
    // belongs to (none for own and removed rows) and whether its account was removed.
    struct Row {
        TvDownload download;
        std::shared_ptr<const QList<TvDownload>> group;
        std::optional<QString> account;
        bool removed = false;
    };

    explicit TvDownloadsScreenModel(QObject *parent = nullptr);
    ~TvDownloadsScreenModel() override;

    // Before start(): tests give their own.
    void setServices(TvDownloadsScreenServices services);
    // The listeners and the first build; once.
    Q_INVOKABLE void start();
    // Removes the listeners; the page is gone, so nothing waiting does anything after it.
    void stop();

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    TvDownloadRowsModel *rows() const { return m_rows; }
    QObject *rowsObject() const { return m_rows; }
    TvFreeSpace *freeSpace() const { return m_free; }
    QObject *freeSpaceObject() const { return m_free; }
    bool empty() const { return m_empty; }
    QString infoText() const;

    // The row keys of the last build in display order: download ids, then "rec-" and the
    // recording id.
    const QStringList &rowKeys() const { return m_keys; }
    const Row *row(const QString &key) const;
    const TvRecording *recordingRow(const QString &key) const;
    static QString recordingKey(const QString &id) { return QStringLiteral("rec-") + id; }
    int builds() const { return m_builds; }
    // The row a lost focus goes to: the last focused row while it is listed (it may have moved
    // to another section), else the row now at its place, clamped; empty without rows.
    Q_INVOKABLE QString focusKey() const;
    Q_INVOKABLE bool isRowKey(const QString &key) const {
        return m_rowsByKey.contains(key) || m_recordingsByKey.contains(key);
    }
    // The list line of a key; -1 when it is not listed.
    Q_INVOKABLE int lineOf(const QString &key) const { return m_rows->indexOf(key); }
    Q_INVOKABLE void rowFocused(const QString &key);
    Q_INVOKABLE void resetFocusPlace() {
        m_lastFocused = 0;
        m_lastFocusedKey.clear();
    }
    int lastFocused() const { return m_lastFocused; }

    // OK: play when playable, else the options. Long press: the options.
    Q_INVOKABLE void activate(const QString &key);
    Q_INVOKABLE void openOptions(const QString &key);

    // The open account's catalog item of a row; none for any other account's.
    ItemPtr catalogItem(const TvDownload &d) const;
    bool playable(const Row &r) const;
    bool watched(const Row &r) const;
    bool resumable(const TvDownload &d) const;
    // The menu's actions of a row of the open or a removed account.
    TvDownloadMenuActions menuActions(const Row &r);
    // What playing the row opens; none when there is nothing to play (the file went).
    std::optional<TvPlayerScreen> playScreen(const Row &r, bool fromStart) const;
    // The resume store, bound to the app's folder when nobody bound it yet.
    TvMediaResume *boundResume() const;

    QCoro::Task<> play(Row r, bool fromStart = false);
    QCoro::Task<> retry(Row r);
    QCoro::Task<> options(Row r);

    // What playing a recording opens, given part 0's address: its parts in a queue, each part's
    // address asked when the player reaches it, from part 0's resume point.
    TvPlayerScreen recordingScreen(const TvRecording &r, const QString &firstPart) const;
    QCoro::Task<> playRecording(TvRecording r);
    QCoro::Task<> recordingOptions(TvRecording r);

    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void viewChanged();
    void changed();
    void freeSpaceChanged();
    // After each build: the page places the focus again after the frame.
    void built();

private:
    void onProgressed(const QString &id);
    void onDownloadsChanged();
    TvDownloadRowsModel::Entry entryOf(const Row &r) const;
    TvDownloadRowsModel::Entry entryOf(const TvRecording &r) const;
    // While a listed recording is being made its length moves on: its lines follow each second.
    void tickRecordings();
    bool shown() const { return m_started && !m_stopped; }
    TvDownloadsAdapter *downloads() const;

    TvDownloadsScreenServices m_services;
    QPointer<QQuickItem> m_view;
    TvDownloadRowsModel *m_rows;
    TvFreeSpace *m_free = nullptr;
    QList<QMetaObject::Connection> m_listening;
    int m_downloadsListener = 0;
    QHash<QString, Row> m_rowsByKey;
    QHash<QString, TvRecording> m_recordingsByKey;
    std::unique_ptr<ClockTimer> m_recordingTick;
    QStringList m_keys;
    std::optional<QString> m_progressOnly;
    int m_lastFocused = 0;
    QString m_lastFocusedKey;
    int m_builds = 0;
    bool m_empty = true;
    bool m_started = false;
    bool m_stopped = false;
};

// Pushes the downloads page over the navigator of `context` (the TV root navigator when none
// holds it) and completes when it has been popped.
QCoro::Task<> tvOpenDownloadsScreen(QQuickItem *context);

}  // namespace vexo
