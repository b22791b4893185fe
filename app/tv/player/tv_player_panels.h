// The right-edge panels over the TV player: the coming programmes of a live channel, the
// technical details of the running stream (read again every second), and a search of the online
// subtitle services whose pick downloads and closes the panel with the subtitle. One frame holds
// each; back closes it with nothing.
#pragma once

#include "data/catalog/epg_program.h"
#include "features/subtitles/online_subtitle.h"
#include "player/stream_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

class ClockTimer;
class SubtitleServices;
class TvVideo;

// What every panel shares: its kind (the content the frame shows), its label and its close.
class TvSidePanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool closed READ closed NOTIFY finished)
public:
    using QObject::QObject;
    virtual QString kind() const = 0;
    virtual QString label() const = 0;
    bool closed() const { return m_closed; }
    // Back or a message card's OK: closes with nothing.
    Q_INVOKABLE void cancel() { finish(); }
    // The route went away some other way.
    virtual void markClosed() { m_closed = true; }

Q_SIGNALS:
    void changed();
    void finished();

protected:
    void finish();

private:
    bool m_closed = false;
};

using TvProgramLoader = std::function<QCoro::Task<std::vector<EpgProgram>>()>;

class TvGuidePanel : public TvSidePanel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Maps with "time", "title", "detail" and "running"; empty after a failed load.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
public:
    TvGuidePanel(QString channelName, TvProgramLoader loadPrograms, QObject *parent = nullptr);
    QString kind() const override { return QStringLiteral("guide"); }
    QString label() const override;
    QString title() const;
    bool loading() const { return !m_programs.has_value(); }
    QVariantList rows() const;
    QString emptyText() const;
    // Loads the programmes once.
    QCoro::Task<> start();

private:
    QString m_channel;
    TvProgramLoader m_load;
    QDateTime m_now;
    std::optional<std::vector<EpgProgram>> m_programs;
};

class TvStreamInfoPanel : public TvSidePanel {
    Q_OBJECT
    // Maps with "label" and "value".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // "Loading" before the first read, "No details yet." when a read gave none.
    Q_PROPERTY(QString status READ status NOTIFY changed)
public:
    static constexpr qint64 kRefreshMs = 1000;
    explicit TvStreamInfoPanel(QPointer<TvVideo> video, QObject *parent = nullptr);
    ~TvStreamInfoPanel() override;
    QString kind() const override { return QStringLiteral("info"); }
    QString label() const override;
    QVariantList rows() const;
    QString status() const;
    const std::optional<StreamInfo> &info() const { return m_info; }
    // Reads now, then every second until closed.
    void start();
    void markClosed() override;
    bool refreshing() const;

private:
    QCoro::Task<> load();
    void schedule();

    QPointer<TvVideo> m_video;
    std::optional<StreamInfo> m_info;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_reading = false;
};

using TvQueryOf = std::function<QCoro::Task<std::optional<SubtitleQuery>>()>;

class TvOnlinePanel : public TvSidePanel {
    Q_OBJECT
    Q_PROPERTY(bool noAccounts READ noAccounts NOTIFY changed)
    Q_PROPERTY(bool hasQuery READ hasQuery NOTIFY changed)
    Q_PROPERTY(QString queryLine READ queryLine NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool numbersShown READ numbersShown NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The status lines of the failed services, then the failed download's (or search's) line.
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
    // Under a search that found nothing: a muted line with a query, a card without one.
    Q_PROPERTY(QString noHitsLine READ noHitsLine NOTIFY changed)
    Q_PROPERTY(QString noHitsCard READ noHitsCard NOTIFY changed)
    // Maps with "lang", "title", "detail" and "busy".
    Q_PROPERTY(QVariantList hits READ hitRows NOTIFY changed)
    Q_PROPERTY(QString titleText READ titleText WRITE setTitleText NOTIFY formChanged)
    Q_PROPERTY(QString yearText READ yearText WRITE setYearText NOTIFY formChanged)
    Q_PROPERTY(QString seasonText READ seasonText WRITE setSeasonText NOTIFY formChanged)
    Q_PROPERTY(QString episodeText READ episodeText WRITE setEpisodeText NOTIFY formChanged)
public:
    TvOnlinePanel(TvQueryOf queryOf, SubtitleServices *services, QObject *parent = nullptr);
    QString kind() const override { return QStringLiteral("online"); }
    QString label() const override;

    bool noAccounts() const { return m_noAccounts; }
    bool hasQuery() const { return m_searchQuery.has_value(); }
    const std::optional<SubtitleQuery> &searchQuery() const { return m_searchQuery; }
    QString queryLine() const;
    bool editing() const { return m_editing; }
    bool numbersShown() const { return m_searchQuery && m_searchQuery->season && m_searchQuery->episode; }
    bool loading() const { return !m_noAccounts && !m_hits.has_value(); }
    QStringList lines() const;
    QString noHitsLine() const;
    QString noHitsCard() const;
    QVariantList hitRows() const;
    const std::optional<QList<OnlineSubtitle>> &hits() const { return m_hits; }
    const std::optional<QString> &downloading() const { return m_downloading; }
    QString titleText() const { return m_title; }
    void setTitleText(const QString &v);
    QString yearText() const { return m_year; }
    void setYearText(const QString &v);
    QString seasonText() const { return m_season; }
    void setSeasonText(const QString &v);
    QString episodeText() const { return m_episode; }
    void setEpisodeText(const QString &v);
    const std::optional<FetchedSubtitle> &result() const { return m_result; }

    QCoro::Task<> start();
    Q_INVOKABLE void edit();
    Q_INVOKABLE void searchTyped() { searchTypedTask(); }
    QCoro::Task<> searchTypedTask();
    Q_INVOKABLE void pick(int index) { pickTask(index); }
    QCoro::Task<> pickTask(int index);

Q_SIGNALS:
    void formChanged();

private:
    QCoro::Task<> search(SubtitleQuery query);

    TvQueryOf m_queryOf;
    QPointer<SubtitleServices> m_services;
    std::optional<SubtitleQuery> m_searchQuery;
    std::optional<QList<OnlineSubtitle>> m_hits;
    QList<SubtitleServiceException> m_failures;
    std::optional<QString> m_searchError;
    std::optional<QString> m_downloading;
    std::optional<QString> m_pickError;
    bool m_noAccounts = false;
    bool m_editing = false;
    int m_searchGen = 0;
    QString m_title, m_year, m_season, m_episode;
    std::optional<FetchedSubtitle> m_result;
};

// "OpenSubtitles", or "SubSource" for "subsource".
QString tvSubtitleServiceName(const QString &providerId);

// The panels over the page of `context`; each completes once the panel has closed.
QCoro::Task<> showTvGuidePanel(QQuickItem *context, QString channelName, TvProgramLoader loadPrograms);
QCoro::Task<> showTvStreamInfo(QQuickItem *context, QPointer<TvVideo> video);
// The downloaded subtitle, or none after back or a message card.
QCoro::Task<std::optional<FetchedSubtitle>> showTvOnlineSubtitles(QQuickItem *context, TvQueryOf queryOf,
                                                                 SubtitleServices *services = nullptr);

}  // namespace vexo
