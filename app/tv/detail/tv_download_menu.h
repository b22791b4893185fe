// The per-download menu of the TV (the movie page's button while the movie has a download),
// a download's display title, and the free-space line with its reload held to one per 2 s.
#pragma once

#include "features/tv_downloads_adapter.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQuickItem>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppLocalizations;
class ClockTimer;

// The title, then " · " and the sub line when there is one.
QString tvDownloadTitle(const TvDownload &row);

struct TvDownloadMenuActions {
    std::function<void()> play;
    std::function<void()> playFromStart;
    std::function<void()> retry;
};
// The menu's entries for the row, in their order, each only under its condition.
QList<TvOption> tvDownloadMenuOptions(const AppLocalizations &l10n, const TvDownload &row, bool openList,
                                      const TvDownloadMenuActions &actions);
// Shows the menu and runs the choice; nothing without an adapter, on Back, or when the page
// went meanwhile. "delete" asks first. `openList` offers "Show downloads" (through `openList_`).
QCoro::Task<> tvDownloadMenu(QQuickItem *context, TvDownload row, bool openList = true,
                             TvDownloadMenuActions actions = {});
// The TV's yes/no question with "Cancel" as its no-button: true only for `yes`.
QCoro::Task<bool> tvConfirm(QQuickItem *context, QString title, QString text, QString yes);
// "Delete download?": true only for Delete.
QCoro::Task<bool> tvConfirmDownloadDelete(QQuickItem *context);
// What "Show downloads" opens; the downloads screen installs it. Without it the entry is left out.
void setTvDownloadsScreenOpener(std::function<QCoro::Task<>(QQuickItem *)> opener);

// "Free on this TV: 1.2 GB", "Free space on Stick: unknown", ...; empty before the first load.
QString tvFreeSpaceText(const AppLocalizations &l10n, const std::optional<QString> &disk,
                        std::optional<qint64> bytes, bool loaded);
// "Downloads stay on this TV, …" / "Downloads are saved on <disk> …" with the retention.
QString tvDownloadsInfoText(const AppLocalizations &l10n, const std::optional<QString> &disk, int days);

// The downloads the screen lists, grouped: the open profile's by state, then other saved
// profiles' (in the store's order), then those of profiles no longer saved.
struct TvDownloadGroup {
    QString profileId;
    QString name;
    QList<TvDownload> rows;
};
struct TvDownloadSections {
    QList<TvDownload> active;  // own, running or queued
    QList<TvDownload> paused;  // own, paused
    QList<TvDownload> ready;   // own, finished or failed
    QList<TvDownloadGroup> others;
    QList<TvDownload> removed;
    // The list an own row plays in: the three own sections in order.
    QList<TvDownload> own() const { return active + paused + ready; }
    bool empty() const { return active.isEmpty() && paused.isEmpty() && ready.isEmpty() && others.isEmpty() && removed.isEmpty(); }
};
// `visible`: the rows the adult lock lists, in the adapter's order; `profiles`: id and name of
// every saved profile in the store's order; `active`: the open profile, none while none is.
TvDownloadSections tvDownloadSections(const QList<TvDownload> &visible, const std::optional<QString> &active,
                                      const QList<QPair<QString, QString>> &profiles);
// The header of section 1..5, in capitals of the language.
QString tvDownloadSectionHeader(const AppLocalizations &l10n, int section);
// A row's status line: a removed account's queued or paused download cannot go on.
QString tvDownloadRowStatus(const AppLocalizations &l10n, const TvDownload &row, bool removed);

// The free-space figure of the download target: loaded once, then again at most once per 2 s
// after changes of the queue.
class TvFreeSpace : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    static constexpr qint64 kReloadMs = 2000;
    explicit TvFreeSpace(TvDownloadsAdapter *adapter, QObject *parent = nullptr);
    ~TvFreeSpace() override;

    QString text() const;
    bool loaded() const { return m_loaded; }
    int loads() const { return m_loads; }
    // A change of the queue: a reload unless one is pending.
    void onQueueChanged();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> load();

    QPointer<TvDownloadsAdapter> m_adapter;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<qint64> m_bytes;
    bool m_loaded = false;
    int m_loads = 0;
};

}  // namespace vexo
