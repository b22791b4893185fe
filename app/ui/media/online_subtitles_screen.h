// The page on which the user searches the online subtitle services for the video that plays:
// a form of title, year, season and episode, a source and the languages, the ranked results in
// those languages, and a pick that downloads and closes the page with the subtitle.
#pragma once

#include "features/subtitles/online_subtitle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace vexo {

class SubtitleServices;

// The user's subtitle languages, else the app's language; Turkish first; no repeats.
QStringList wantedSubtitleLanguages();

class OnlineSubtitlesScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString titleText READ titleText WRITE setTitleText NOTIFY formChanged)
    Q_PROPERTY(QString yearText READ yearText WRITE setYearText NOTIFY formChanged)
    Q_PROPERTY(QString seasonText READ seasonText WRITE setSeasonText NOTIFY formChanged)
    Q_PROPERTY(QString episodeText READ episodeText WRITE setEpisodeText NOTIFY formChanged)
    Q_PROPERTY(bool series READ series WRITE setSeries NOTIFY formChanged)
    Q_PROPERTY(QStringList langs READ langs NOTIFY formChanged)
    Q_PROPERTY(QString langsLabel READ langsLabel NOTIFY formChanged)
    Q_PROPERTY(bool accountsLoaded READ accountsLoaded NOTIFY changed)
    // Some service can be searched at all.
    Q_PROPERTY(bool anyService READ anyService NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool fetching READ fetching NOTIFY changed)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed)
    // The chosen source cannot be searched: the pill's warning outline and the first note.
    Q_PROPERTY(bool sourceWarning READ sourceWarning NOTIFY changed)
    Q_PROPERTY(QString keyNote READ keyNote NOTIFY changed)
    // Maps with "name", "label", "selected" and "needsKey".
    Q_PROPERTY(QVariantList sources READ sources NOTIFY changed)
    Q_PROPERTY(QStringList failureNotes READ failureNotes NOTIFY changed)
    Q_PROPERTY(QString pickError READ pickError NOTIFY changed)
    // Maps with "index", "lang", "title", "info", "hashMatch" and "fetching".
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    // Maps with "code", "label" and "ticked": the languages sheet's rows now.
    Q_PROPERTY(QVariantList langRows READ langRows NOTIFY formChanged)
public:
    OnlineSubtitlesScreen(SubtitleQuery query, SubtitleServices *services = nullptr, QObject *parent = nullptr);

    // Pushes the page over `context`: the subtitle it closed with, or none when the user went back.
    static QCoro::Task<std::optional<FetchedSubtitle>> open(QPointer<QQuickItem> context, SubtitleQuery query,
                                                           SubtitleServices *services = nullptr);

    // How the form stands in a width: one row or two, and whether the button shows its label.
    struct FormLayout {
        bool oneRow = false;
        bool buttonLabel = false;
        bool operator==(const FormLayout &) const = default;
    };
    static FormLayout formLayout(qreal width, bool series);
    Q_INVOKABLE bool oneRowAt(qreal width) const { return formLayout(width, m_series).oneRow; }
    Q_INVOKABLE bool buttonLabelAt(qreal width) const { return formLayout(width, m_series).buttonLabel; }
    // The languages sheet's order: the chosen ones, then the fixed list's others.
    static QStringList langRowCodes(const QStringList &langs);

    QString titleText() const { return m_title; }
    void setTitleText(const QString &v);
    QString yearText() const { return m_year; }
    void setYearText(const QString &v);
    QString seasonText() const { return m_season; }
    void setSeasonText(const QString &v);
    QString episodeText() const { return m_episode; }
    void setEpisodeText(const QString &v);
    bool series() const { return m_series; }
    void setSeries(bool on);
    QStringList langs() const { return m_langs; }
    QString langsLabel() const;
    bool accountsLoaded() const { return m_accountsLoaded; }
    bool anyService() const;
    bool searching() const { return m_searching; }
    bool fetching() const { return bool(m_fetchingId); }
    SubtitleSource chosenSource() const { return m_chosen; }
    SubtitleSource effectiveSource() const;
    QString sourceLabel() const;
    bool sourceWarning() const;
    QString keyNote() const;
    QVariantList sources() const;
    QStringList failureNotes() const;
    QString pickError() const { return m_pickError; }
    QVariantList results() const;
    QVariantList langRows() const;
    const QList<OnlineSubtitle> &resultList() const { return m_results; }
    const std::optional<SubtitleQuery> &lastQuery() const { return m_query; }
    bool closed() const { return m_closed; }
    const std::optional<FetchedSubtitle> &result() const { return m_result; }

    // The page item: the accounts page and the languages sheet open over it.
    void setView(QQuickItem *view) { m_view = view; }
    QQuickItem *view() const { return m_view; }

    // The query the form asks for now.
    SubtitleQuery formQuery() const;
    QCoro::Task<> search(bool first = false);
    Q_INVOKABLE void again() { search(false); }
    Q_INVOKABLE void pick(int index);
    QCoro::Task<> pickTask(int index);
    Q_INVOKABLE void pickSource(const QString &name);
    QCoro::Task<> pickSourceTask(SubtitleSource source);
    // Ticks or unticks a row of the languages sheet; the last chosen language stays.
    Q_INVOKABLE void toggleLang(const QString &code);
    Q_INVOKABLE void pickLanguages();
    // Remembers the languages before the sheet opens; after it closed, searches again when the
    // set changed.
    void languagesOpened();
    void languagesClosed();
    Q_INVOKABLE void setUp() { setUpTask(std::nullopt); }
    Q_INVOKABLE void setUpForSource() { setUpTask(m_chosen); }
    QCoro::Task<> setUpTask(std::optional<SubtitleSource> then);
    // The page is going: later answers change nothing on it.
    void close(std::optional<FetchedSubtitle> result);

Q_SIGNALS:
    void changed();
    void formChanged();
    // Once: the page closes, with result() or without.
    void finished();

private:
    QCoro::Task<> start();
    QCoro::Task<> languagesTask();
    void saveSource(SubtitleSource source);
    QString incomingTitle() const;

    SubtitleQuery m_incoming;
    QPointer<SubtitleServices> m_services;
    QPointer<QQuickItem> m_view;
    QString m_title;
    QString m_year;
    QString m_season;
    QString m_episode;
    bool m_series = false;
    QStringList m_langs;
    std::optional<SubtitleQuery> m_query;
    SubtitleSource m_chosen = SubtitleSource::all;
    bool m_accountsLoaded = false;
    bool m_searching = false;
    int m_searchGen = 0;
    std::optional<QString> m_fetchingId;
    QList<OnlineSubtitle> m_results;
    QList<SubtitleServiceException> m_failures;
    QString m_pickError;
    QStringList m_langsBefore;
    bool m_closed = false;
    std::optional<FetchedSubtitle> m_result;
};

}  // namespace vexo
