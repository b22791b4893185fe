// The Flight Mode button of a movie or an episode: starts the title's download (terms, where to,
// enqueue, what happened) and then shows and steers it from the download service's records.
#pragma once

#include "data/catalog/catalog.h"
#include "features/download_service.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vexo {

class AppLocalizations;
class AppState;

// Time left before a finished download is deleted: "5 h 12 min" below a day, "1 d 23 h" from
// there, at most 8 days ("8 d 0 h"); the Turkish forms "sa", "dk" and "gün".
QString formatRemaining(const AppLocalizations &l10n, const std::optional<qint64> &expiresAtMs, qint64 nowMs);

// The sheet of a queued or running download: Pause, Show downloads, Cancel download.
class OfflineMenuSheet : public SheetModel {
    Q_OBJECT
public:
    explicit OfflineMenuSheet(QString title, QObject *parent = nullptr);
    QString title() const override { return m_title; }
    QString kind() const override { return QStringLiteral("actions"); }
    void activate(const QString &rowId) override { close(rowId); }

private:
    QString m_title;
};

class OfflineButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString itemKey READ itemKey WRITE setItemKey NOTIFY itemChanged)
    // The episode row's map (id, season, number, title, ext, image); empty for a movie.
    Q_PROPERTY(QVariantMap episode READ episodeMap WRITE setEpisodeMap NOTIFY itemChanged)
    Q_PROPERTY(int state READ stateIndex NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool ring READ ring NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool accentIcon READ accentIcon NOTIFY changed)
public:
    enum class State { none, queued, running, paused, uploading, done };
    Q_ENUM(State)

    explicit OfflineButtonModel(QObject *parent = nullptr);
    ~OfflineButtonModel() override;

    // Tests bring their own services and context; by default the process-wide ones and the
    // view's window.
    void setServices(AppState *app, DownloadService *downloads);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    void setItem(ItemPtr item, std::optional<Episode> episode = std::nullopt);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QString itemKey() const { return m_item ? m_item->key : m_key; }
    void setItemKey(const QString &key);
    QVariantMap episodeMap() const { return m_episodeMap; }
    void setEpisodeMap(const QVariantMap &episode);

    // "ep:" + the episode id, else the item's key.
    QString downloadKey() const;
    std::optional<OfflineItem> live() const;
    State state() const;
    int stateIndex() const { return int(state()); }
    QString label() const;
    // A glyph name; empty while the ring shows.
    QString icon() const;
    // A progress ring in place of the icon; at progress 0 it spins.
    bool ring() const;
    double progress() const;
    bool accentIcon() const { return state() == State::done; }

    Q_INVOKABLE void press();
    QCoro::Task<> pressNow();
    // The start of a download, awaitable for tests.
    QCoro::Task<bool> startNow();

Q_SIGNALS:
    void viewChanged();
    void itemChanged();
    void changed();

private:
    ShellCtx ctx() const;
    void resolveItem();
    QCoro::Task<> menuNow(QString id);
    QCoro::Task<> openDownloadsPage(ShellCtx ctx);

    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    QPointer<AppState> m_app;
    QPointer<DownloadService> m_downloads;
    QMetaObject::Connection m_link;
    QString m_key;
    ItemPtr m_item;
    QVariantMap m_episodeMap;
    std::optional<Episode> m_episode;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo
