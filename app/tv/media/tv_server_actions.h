// Holding OK on an entry of the TV folder browser: its options (watched marks of one video, up to
// it or everything inside a folder, a movie or series mark for posters, and on servers that take
// changes, move and delete) and carrying the chosen one out, keeping the resume store and the
// listing in step with the server. Every step after a wait stops quietly when the screen is gone,
// except that a move or delete done meanwhile still updates the resume store.
#pragma once

#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_backend.h"
#include "tv/media/tv_move_target.h"
#include "tv/toolkit/tv_watched.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class TvMediaBrowser;
class TvMediaResume;

// What an action reaches outside the browser: the screen's own dialogs unless a test brings its own.
struct TvServerActionSteps {
    std::function<TvMediaBackend *()> backend;
    std::function<bool()> shown;
    std::function<void(QString text, int ms)> note;
    // The options dialog: the chosen id, none on Cancel or Back.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QList<TvOption> options)> options;
    // Cancel (focused) or the action: true only for the action.
    std::function<QCoro::Task<bool>(QString message, QString action)> confirm;
    std::function<QCoro::Task<std::optional<TvMoveTarget>>(TvServerConnection server, TvServerEntry entry)> moveTarget;
};

// The options of an entry, in the menu's order.
QList<TvOption> tvEntryOptions(const TvServerConnection &server, const TvServerEntry &entry,
                               const QList<TvServerEntry> &shown, const TvMediaResume &resume,
                               std::optional<PosterKind> posterMark, bool acceptsChanges);
// The name a move went to: the target folder's last non-empty part, else the server's name.
QString tvMoveTargetName(const TvServerConnection &server, const std::optional<QString> &target);

class TvServerActions {
public:
    static constexpr int kNoteMs = 4000;
    static constexpr int kMarkNoteMs = 2000;

    TvServerActions(TvMediaBrowser *browser, TvServerActionSteps steps);

    // The menu of the entry of the open server, then the chosen action.
    QCoro::Task<> fileOptions(TvServerEntry entry);
    QCoro::Task<> markInside(TvServerConnection server, TvServerEntry folder, bool on);
    QCoro::Task<> markPosters(TvServerConnection server, TvServerEntry folder, std::optional<PosterKind> kind,
                              bool again = false);
    QCoro::Task<> deleteEntry(TvServerConnection server, TvServerEntry entry);
    QCoro::Task<> move(TvServerConnection server, TvServerEntry entry);

private:
    bool gone() const;
    void note(const QString &text, int ms = kNoteMs) const;
    TvMediaResume *resume() const;
    MediaPosters *posters() const;

    QPointer<TvMediaBrowser> m_browser;
    TvServerActionSteps m_steps;
};

}  // namespace vexo
