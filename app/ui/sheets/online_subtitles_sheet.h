// The online subtitle search a player opens for its title: the ranked results of both services
// (or the reasons there are none); a tap downloads that result, remembers it for the title and
// closes with it.
#pragma once

#include "features/subtitles/online_subtitle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <optional>

namespace vexo {

class SubtitleServices;

class OnlineSubtitlesSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString queryText READ queryText CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Maps with "index", "label" (language · release), "detail" (service, downloads, marks).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // Why nothing is listed, or a download failed; empty otherwise.
    Q_PROPERTY(QString status READ status NOTIFY changed)
public:
    OnlineSubtitlesSheetModel(SubtitleServices *services, SubtitleQuery query, QObject *parent = nullptr);

    QString title() const;
    QString queryText() const;
    bool busy() const { return m_busy; }
    QVariantList rows() const;
    QString status() const { return m_status; }
    const std::optional<FetchedSubtitle> &fetched() const { return m_fetched; }

    QCoro::Task<> search();
    // Downloads the result; on success `finished` is emitted with it kept in fetched().
    Q_INVOKABLE void pick(int index);

Q_SIGNALS:
    void changed();
    void finished();

private:
    QCoro::Task<> download(int index);

    QPointer<SubtitleServices> m_services;
    SubtitleQuery m_query;
    bool m_busy = false;
    QList<OnlineSubtitle> m_results;
    QString m_status;
    std::optional<FetchedSubtitle> m_fetched;
};

// Why a service failed, for the user.
QString subtitleFailureText(const SubtitleServiceException &e);

// Completes with the chosen and downloaded subtitle, or none when the user closed the sheet.
QCoro::Task<std::optional<FetchedSubtitle>> openOnlineSubtitles(QPointer<QQuickItem> context, SubtitleQuery query,
                                                               SubtitleServices *services = nullptr);

}  // namespace vexo
