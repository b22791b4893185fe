// The page on which the user picks a subtitle file on a saved home media server: the video's
// own folder, any folder of any saved server, the captions a DLNA server links to the video,
// and the same machine saved as another server (its twin). It closes with the subtitle read
// (at most 8 MiB) or with nothing.
#pragma once

#include "features/media/media_connection.h"
#include "features/media/media_entry.h"
#include "features/subtitles/subtitle_folder.h"
#include "player/subtitle_session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>

#include <exception>
#include <functional>
#include <optional>

namespace vexo {

class MediaSourceService;

class NetworkSubtitlePicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString videoTitle READ videoTitle CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The failure of the last load, for the user; empty after a good one.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // "servers", "dlna" or "folder".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QStringList crumbs READ crumbNames NOTIFY changed)
    // Maps with "id" and "name".
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    // Maps with "kind" ("file", "vobsub" or "folder"), "name" and "best".
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    // Maps with "name".
    Q_PROPERTY(QVariantList captions READ captions NOTIFY changed)
    // Maps with "id", "name", "type" ("dlna", "webdav", "smb", "ftp") and "label".
    Q_PROPERTY(QVariantList twins READ twins NOTIFY changed)
    Q_PROPERTY(bool hasOnline READ hasOnline CONSTANT)
    Q_PROPERTY(bool hasDevice READ hasDevice CONSTANT)
public:
    static constexpr qint64 kLimit = 8388608;

    // A further source of the page: receives the page and answers a subtitle or none.
    using Source = std::function<QCoro::Task<std::optional<ExternalSubtitle>>(QPointer<QQuickItem> page)>;
    struct Options {
        std::optional<SubtitleFolder> start;
        Source fromOnline;
        Source fromDevice;
    };

    NetworkSubtitlePicker(QString videoTitle, Options options, MediaSourceService *service = nullptr,
                          QObject *parent = nullptr);
    ~NetworkSubtitlePicker() override;

    // Pushes the page over `context` and completes with the subtitle picked, or none when the
    // user went back from the list of saved servers.
    static QCoro::Task<std::optional<ExternalSubtitle>> open(QPointer<QQuickItem> context, QString videoTitle,
                                                            Options options = {});
    // The index file of a picture subtitle.
    static bool isVobSub(const QString &name);
    struct Row {
        MediaEntry entry;
        bool vobSub = false;
        bool best = false;
    };
    // A listed folder as rows: its subtitle files ranked for the title, then its folders.
    static QList<Row> rowsFor(const QString &title, const QList<MediaEntry> &listed);

    QString videoTitle() const { return m_title; }
    bool loading() const { return m_loading; }
    QString errorText() const;
    bool failed() const { return bool(m_error); }
    QString mode() const;
    QStringList crumbNames() const;
    QVariantList servers() const;
    QVariantList items() const;
    QVariantList captions() const;
    QVariantList twins() const;
    bool hasOnline() const { return bool(m_options.fromOnline); }
    bool hasDevice() const { return bool(m_options.fromDevice); }

    // The page item: progress dialogs and the further sources open over it.
    void setView(QQuickItem *view) { m_view = view; }
    QQuickItem *view() const { return m_view; }
    const std::optional<MediaConnection> &server() const { return m_server; }
    bool closed() const { return m_closed; }
    const std::optional<ExternalSubtitle> &result() const { return m_result; }

    // Every step runs a new load; only the newest one's answer is shown.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openServer(const QString &id);
    Q_INVOKABLE void openTwin(const QString &id);
    Q_INVOKABLE void enter(int index);
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void pickCaption(int index);
    Q_INVOKABLE void pickOnline();
    Q_INVOKABLE void pickDevice();
    // Back: one step up, or out of the page from the list of saved servers.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    // Once: the page closes, with result() or without.
    void finished();

private:
    struct Crumb {
        std::optional<QString> id;
        QString name;
    };
    struct ReturnPoint {
        MediaConnection server;
        std::optional<QString> password;
        QList<Crumb> crumbs;
    };

    // A new step: what older steps answer afterwards is dropped.
    int begin();
    bool current(int step) const { return !m_closed && step == m_step; }
    void load();
    QCoro::Task<> runLoad(int step);
    QCoro::Task<> loadDlna(int step);
    QCoro::Task<> openServerTask(MediaConnection saved, int step);
    QCoro::Task<> openServerSteps(MediaConnection saved, int step);
    QCoro::Task<> openTwinTask(MediaConnection twin, int step);
    QCoro::Task<> openTwinSteps(MediaConnection twin, int step);
    void failStep(std::exception_ptr failure);
    QCoro::Task<> pickTask(MediaEntry entry);
    QCoro::Task<> runSource(Source source);
    void up();
    void close(std::optional<ExternalSubtitle> result);
    bool isDlna() const;
    static QString serverName(const MediaConnection &conn);

    MediaSourceService *m_service;
    QString m_title;
    Options m_options;
    QPointer<QQuickItem> m_view;
    std::optional<MediaConnection> m_server;
    std::optional<QString> m_password;
    QList<Crumb> m_crumbs;
    std::optional<ReturnPoint> m_return;
    bool m_loading = true;
    std::exception_ptr m_error;
    QList<Row> m_items;
    QList<ExternalSubtitle> m_captions;
    QList<MediaConnection> m_twins;
    int m_step = 0;
    bool m_closed = false;
    std::optional<ExternalSubtitle> m_result;
};

}  // namespace vexo
