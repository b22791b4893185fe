// The TV player's picker of a subtitle file on a saved home server or USB disk: a right-edge
// panel that starts in the playing file's folder (else at the saved servers), lists sub-folders
// and subtitle files with the best match for the video first, offers the other servers of the
// same machine when a DLNA server cannot list subtitle files, and closes with the file read
// (at most 8 MiB) or with none. The model builds the rows; the QML draws them.
#pragma once

#include "features/media/tv_media_backend.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

class QQuickItem;

namespace vexo {

// Pushes the picker over the context's navigator and completes with the file, or none.
QCoro::Task<std::optional<TvSubtitleFile>> showTvSubtitlePicker(QQuickItem *context, TvMediaBackend *backend,
                                                                std::optional<TvFolderRef> folder, QString videoName);

// The files of a listing ranked for the video (best match first, equal scores in listing order;
// a later file of the same name replaces an earlier one), then its folders in natural order.
QList<TvServerEntry> tvSubtitleRows(const QString &videoName, const QList<TvServerEntry> &listed);

class TvSubtitlePicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString scrimLabel READ title CONSTANT)
    Q_PROPERTY(QString breadcrumb READ breadcrumb NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
    Q_PROPERTY(QString readError READ readError NOTIFY changed)
    // Maps with "kind" ("row", "caption", "hint" or "muted"), "key", "icon", "label", "detail"
    // and "accent".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString initialFocus READ initialFocus NOTIFY changed)
public:
    static constexpr qint64 kBestMatchScore = 60;

    TvSubtitlePicker(TvMediaBackend *backend, std::optional<TvFolderRef> folder, QString videoName,
                     QObject *parent = nullptr);

    QString title() const;
    QString breadcrumb() const;
    bool busy() const { return m_loading || m_reading.has_value(); }
    QString busyText() const;
    QString readError() const { return m_readError.value_or(QString()); }
    QVariantList rows() const;
    QString initialFocus() const;

    // OK on the row with that key; false when none has it.
    Q_INVOKABLE bool press(const QString &key);
    // The Up row and the Back key.
    Q_INVOKABLE void up();

    // Listing and navigation; each completes when its listing or read settled.
    QCoro::Task<> load();
    QCoro::Task<> openServer(int index);
    QCoro::Task<> enter(int index);
    QCoro::Task<> openTwin(int index);
    QCoro::Task<> pick(int index);

    const std::optional<TvServerConnection> &connection() const { return m_connection; }
    const QList<TvServerEntry> &entries() const { return m_entries; }
    const QList<TvServerConnection> &twins() const { return m_twins; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool closed() const { return m_closed; }
    const std::optional<TvSubtitleFile> &result() const { return m_result; }

Q_SIGNALS:
    void changed();
    // Once: the picker closes, with result() or without.
    void finished();

private:
    struct Crumb {
        std::optional<QString> folder;
        QString label;
    };
    struct ReturnPoint {
        TvServerConnection connection;
        QList<Crumb> crumbs;
    };

    bool twinsShown() const;
    bool upShown() const;
    // A new server is browsed: nothing listed from the last one may be picked from it.
    void switchServer(std::optional<TvServerConnection> connection, QList<Crumb> crumbs);
    void close(std::optional<TvSubtitleFile> result);

    QPointer<TvMediaBackend> m_backend;
    bool m_startedInFolder = false;
    QString m_videoName;
    std::optional<TvServerConnection> m_connection;
    QList<Crumb> m_crumbs;
    QList<TvServerEntry> m_entries;
    bool m_loading = true;
    bool m_failed = false;
    std::optional<QString> m_reading;
    std::optional<QString> m_readError;
    int m_generation = 0;
    QList<TvServerConnection> m_twins;
    std::optional<QString> m_twinsOf;
    std::optional<ReturnPoint> m_returnTo;
    bool m_closed = false;
    std::optional<TvSubtitleFile> m_result;
};

}  // namespace vexo
