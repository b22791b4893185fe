// The folder picker of a move on one server: walks the server's folders (leaving out the
// folders being moved) and closes with the chosen folder's id, or with none.
#pragma once

#include "features/media/media_connection.h"
#include "features/media/media_entry.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>

#include <exception>
#include <optional>

namespace vexo {

class MediaSourceService;

// What the picker is opened with.
struct MoveTargetArgs {
    MediaConnection connection;
    std::optional<QString> password;
    QList<MediaEntry> entries;
    QString topName;
};

class MoveTarget : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QStringList crumbs READ crumbNames NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // One map per folder: index, id, name.
    Q_PROPERTY(QVariantList folders READ folderMaps NOTIFY changed)
    Q_PROPERTY(bool canMoveHere READ canMoveHere NOTIFY changed)
    // Why "Move Here" is off; empty while it is on or while a folder is read.
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
public:
    struct Crumb {
        std::optional<QString> id;
        QString name;
    };

    explicit MoveTarget(QObject *parent = nullptr);

    // Pushes the picker as a page; the chosen folder's id, none when the user left.
    static QCoro::Task<std::optional<QString>> open(ShellCtx ctx, MoveTargetArgs args);

    void setService(MediaSourceService *service) { m_service = service; }
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // Starts reading the top folder.
    void setArgs(MoveTargetArgs args);
    Q_INVOKABLE void setArgsValue(const QVariant &args);

    QString subtitle() const;
    QStringList crumbNames() const;
    const QList<Crumb> &crumbs() const { return m_crumbs; }
    bool loading() const { return m_loading; }
    bool failed() const { return bool(m_error); }
    QString errorText() const;
    const QList<MediaEntry> &folders() const { return m_folders; }
    QVariantList folderMaps() const;
    // The current folder: the last crumb's id; at the top the base path, else "" on SMB and "/".
    QString here() const;
    bool allowedHere() const;
    bool canMoveHere() const { return allowedHere() && !m_loading && !m_error; }
    QString reason() const;
    // Why a move of the entries into the folder is refused; empty when it is allowed.
    static QString reasonFor(const QList<MediaEntry> &entries, const QString &folder);

    Q_INVOKABLE void enter(int index);
    Q_INVOKABLE bool goUp();
    Q_INVOKABLE void retry();
    // Closes with the current folder when the move is allowed here.
    Q_INVOKABLE void moveHere();
    // A back request: true when it went up, false when the page may close.
    Q_INVOKABLE bool back();

    QCoro::Task<> load();

Q_SIGNALS:
    void viewChanged();
    void changed();
    void chosen(const QString &folderId);

private:
    void guardBack();

    QPointer<QQuickItem> m_view;
    MediaSourceService *m_service = nullptr;
    std::optional<MoveTargetArgs> m_args;
    QList<Crumb> m_crumbs;
    QList<MediaEntry> m_folders;
    bool m_loading = true;
    std::exception_ptr m_error;
    int m_generation = 0;
    bool m_guarded = false;
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::MoveTargetArgs)
