// Two cards of the TV settings page that keep their own state: "Recording & Storage" (every USB
// disk with its format and free space, the disks the TV cannot use, this TV's room, where rolling
// recording goes) and "Downloads" (where downloads go, how many there are, how long they stay,
// the target disk, delete all). Each listens to what it shows and asks the page to redraw.
#pragma once

#include "features/storage/tv_storage.h"
#include "features/tv_downloads_adapter.h"
#include "tv/settings/tv_settings_rows.h"
#include "tv/toolkit/tv_confirm.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <optional>

namespace vexo {

class AppLocalizations;
class SettingsStore;

// Free bytes of the volume holding the app's own root folder; none before it is set or when it
// cannot be read.
std::optional<qint64> tvOwnFreeBytes();

// What both cards read besides the storage: free bytes of a folder, the app's root folder.
struct TvCardDisks {
    TvStorage *storage = nullptr;
    std::function<std::optional<qint64>(const QString &path)> freeBytes;
    std::function<QString()> root;
    int reads = 0;  // free-space reads since the last reset
    std::optional<qint64> free(const QString &path);
    std::optional<qint64> ownFree();
    static TvCardDisks standard();
};

class TvStorageSettingsCard : public QObject {
    Q_OBJECT
public:
    TvStorageSettingsCard(TvCardDisks *disks, std::function<void()> redraw, QObject *parent = nullptr);

    void build(TvSettingsBuilder &b, const AppLocalizations &l10n);
    // Whether only this TV can take recordings; the recorder's answer by default.
    std::function<bool()> onlyTvToRecord;
    // "Format the disk…" and "More Info"; unset: nothing opens.
    std::function<void(QString id, TvDiskIssue issue, QString label, std::optional<qint64> size)> openOffer;
    std::function<void()> openInfo;

private:
    TvCardDisks *m_disks;
    std::function<void()> m_redraw;
};

class TvDownloadsSettingsCard : public QObject {
    Q_OBJECT
public:
    // What the card reads of the downloads front; `adapter` fills every field.
    struct Source {
        std::function<QList<TvDownload>()> items;
        std::function<QCoro::Task<>()> removeAll;
        std::function<int()> retentionDays;
        std::function<int(std::function<void()>)> addListener;
        std::function<void(int)> removeListener;
        static Source of(TvDownloadsAdapter *adapter);
    };

    // Without a source (no downloads front yet) the card shows nothing.
    TvDownloadsSettingsCard(std::optional<Source> source, TvCardDisks *disks, SettingsStore *settings,
                            std::function<void()> redraw, QObject *parent = nullptr);
    ~TvDownloadsSettingsCard() override;

    void build(TvSettingsBuilder &b, const AppLocalizations &l10n, QQuickItem *view);
    std::function<QCoro::Task<bool>(QQuickItem *, TvConfirm)> confirm;
    std::function<QCoro::Task<>(QQuickItem *)> openDownloads;
    QCoro::Task<> deleteAll(QQuickItem *view, int count);
    const QString &status() const { return m_status; }

    // The texts of the card.
    static QString countLine(const AppLocalizations &l10n, const QList<TvDownload> &items);
    static QString keepLine(const AppLocalizations &l10n, int days);
    static TvConfirm deleteQuestion(const AppLocalizations &l10n, int count);

private:
    std::optional<Source> m_source;
    TvCardDisks *m_disks;
    QPointer<SettingsStore> m_settings;
    std::function<void()> m_redraw;
    int m_listener = 0;
    QString m_status;
};

}  // namespace vexo
