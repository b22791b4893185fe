// Where a file or folder of a saved server moves to: a dialog that walks the server's folders
// with the remote (Back goes up, and closes at the start folder) and answers the folder chosen
// with "Move Here". It only chooses; the caller moves. Also the one sentence of a failed move
// or delete.
#pragma once

#include "features/media/tv_media_backend.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

class QQuickItem;

namespace vexo {

// The failure's sentence in the active language.
QString tvFileActionErrorText(TvFileActionFailure failure);
// The failure of a TvFileActionException, "The server couldn't do it." for any other error.
QString tvFileActionErrorText(const std::exception_ptr &error);

// The folder chosen: its id, none for the server's start folder.
struct TvMoveTarget {
    std::optional<QString> id;
};

class TvMoveTargetDialog : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString entryName READ entryName CONSTANT)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)
    Q_PROPERTY(bool canMoveHere READ canMoveHere NOTIFY changed)
    Q_PROPERTY(QString listKey READ listKey NOTIFY changed)
public:
    struct Crumb {
        QString id;
        QString name;
    };

    TvMoveTargetDialog(TvMediaBackend *backend, TvServerConnection connection, TvServerEntry entry,
                       QObject *parent = nullptr);

    // Opens the dialog over the context's page; the folder chosen, none on Cancel or Back at
    // the start folder.
    static QCoro::Task<std::optional<TvMoveTarget>> show(QQuickItem *context, TvMediaBackend *backend,
                                                        TvServerConnection connection, TvServerEntry entry);

    const QList<Crumb> &crumbs() const { return m_crumbs; }
    // The folder shown; none at the server's start folder.
    std::optional<QString> here() const;
    QString entryName() const { return m_entry.name; }
    // The server's name and the crumbs' names.
    QString path() const;
    // "busy", "error", "empty" or "list".
    QString phase() const;
    const QList<TvServerEntry> &shownFolders() const { return m_folders; }
    QVariantList folders() const;
    // Never on a USB disk; else not into the folder it lies in, nor a folder into itself or below.
    bool canMoveHere() const;
    // Changes with every folder shown, so the view builds its list afresh.
    QString listKey() const { return QString::number(m_generation); }

    // Lists the folder shown; every enter and going up replaces a pending listing.
    QCoro::Task<> load();
    Q_INVOKABLE void start();
    Q_INVOKABLE void enter(int index);
    QCoro::Task<> enterNow(TvServerEntry folder);
    // Back: one folder up (true), or false at the start folder, where the dialog closes.
    Q_INVOKABLE bool up();
    // "Move Here" (only while it may) and "Cancel": the dialog closes with the answer.
    Q_INVOKABLE void moveHere();
    Q_INVOKABLE void cancel();

    // Called with the answer when the dialog closes by its buttons.
    std::function<void(std::optional<TvMoveTarget>)> onClose;

Q_SIGNALS:
    void changed();

private:
    QPointer<TvMediaBackend> m_backend;
    TvServerConnection m_connection;
    TvServerEntry m_entry;
    QList<Crumb> m_crumbs;
    QList<TvServerEntry> m_folders;
    enum class Phase { pending, failed, done } m_phase = Phase::pending;
    int m_generation = 0;
    bool m_started = false;
};

}  // namespace vexo
