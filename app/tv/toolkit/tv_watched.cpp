/*
 * Builds the watched menu of a movie or series and carries out the choice made in it.
 * tvItemOptions asks tvItemChoices for rows that fit the item's stored marks, and showTvOptions
 * pushes them as a dialog route and waits for the id of the chosen row. The id then decides the
 * path: "upTo" writes the movies gathered beforehand straight to the user store, while "on" and
 * "off" go to the function registered through setTvItemWatcher. Each path that marks or fails to
 * mark ends in a notice.
 */
#include "tv/toolkit/tv_watched.h"

#include "data/stores/user_store.h"
#include "features/app_session.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/toolkit/tv_notices.h"

#include <QPointer>
#include <QVariantMap>

namespace vexo {

namespace {

// Empty until setTvItemWatcher is called; tvItemOptions tests it before calling.
TvItemWatcher &watcher() {
    static TvItemWatcher w;
    return w;
}

const QUrl &dialogUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/toolkit/TvOptionsDialog.qml"));
    return url;
}

// The key under which the store is asked about a whole series: seriesId 42 gives "series:42".
QString seriesKey(const Series &series) { return QStringLiteral("series:") + QString::number(series.seriesId); }

}  // namespace

int tvOptionsFocusIndex(const QList<TvOption> &options, const std::optional<QString> &focus) {
    if (!focus)
        return 0;
    // With duplicate ids the first row wins.
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].id == *focus)
            return int(i);
    return 0;
}

QVariantList tvOptionsValue(const QList<TvOption> &options) {
    QVariantList out;
    out.reserve(options.size());
    // Order is kept, because focusIndex counts rows of this same list.
    for (const TvOption &o : options)
        out.append(QVariantMap{{QStringLiteral("icon"), o.icon}, {QStringLiteral("id"), o.id}, {QStringLiteral("label"), o.label}});
    return out;
}

// The texts and the list are taken by value so that they live in the coroutine for as long as the
// dialog is open. `context` is only used before the wait.
QCoro::Task<std::optional<QString>> showTvOptions(QQuickItem *context, QString title, QList<TvOption> options,
                                                  std::optional<QString> focus, std::optional<QString> note) {
    Navigator *nav = Navigator::of(context);
    if (!nav)
        co_return std::nullopt;
    const QVariantMap properties{{QStringLiteral("title"), title},
                                 {QStringLiteral("note"), note.value_or(QString())},
                                 {QStringLiteral("options"), tvOptionsValue(options)},
                                 {QStringLiteral("focusIndex"), tvOptionsFocusIndex(options, focus)}};
    QPointer<NavRoute> route = nav->pushUrl(dialogUrl(), properties, int(NavRoute::Kind::dialog));
    if (!route)
        co_return std::nullopt;
    const std::optional<QVariant> chosen = co_await route->result();
    // A closed dialog, an invalid value and an empty string all count as no choice, so an option
    // with an empty id could never be reported as chosen.
    if (!chosen || !chosen->isValid() || chosen->toString().isEmpty())
        co_return std::nullopt;
    co_return chosen->toString();
}

ItemList tvMoviesUpTo(const ItemList &list, const ItemPtr &item) {
    if (!item || item->section != Section::movies)
        return {};
    // One walk: the movies met so far, handed back once the item itself is met.
    ItemList out;
    // For a list of movie A, series S, movie B, movie C and the item B, this returns A and B.
    for (const ItemPtr &e : list) {
        if (e && e->section == Section::movies)
            out.push_back(e);
        // Compares the pointers, not the keys: another object for the same movie is not found.
        if (e == item)
            return out;
    }
    // The item was not met, so the movies gathered are dropped instead of marking the whole list.
    return {};
}

TvItemChoices tvItemChoices(const UserStore &store, const ItemPtr &item, const ItemList &list) {
    TvItemChoices c;
    if (!item || item->section == Section::live)
        return c;
    // The two rows are tested separately, so a partly watched series gets both: with 3 episodes
    // watched and the series not yet counted as watched, it can be marked either way.
    if (const auto series = std::dynamic_pointer_cast<const Series>(item)) {
        const QString key = seriesKey(*series);
        if (!store.isSeriesWatched(key))
            c.options.append({QStringLiteral("\u2713\u2713"), QStringLiteral("on"),
                              tr2(QStringLiteral("Mark all as watched"), QStringLiteral("Tümünü izlendi olarak işaretle"))});
        if (store.watchedEpisodeCount(key) > 0)
            c.options.append({QStringLiteral("\u2715"), QStringLiteral("off"),
                              tr2(QStringLiteral("Mark all as unwatched"), QStringLiteral("Tümünü izlenmedi olarak işaretle"))});
    } else if (store.isWatched(item->key)) {
        c.options.append({QStringLiteral("\u2715"), QStringLiteral("off"),
                          tr2(QStringLiteral("Mark as unwatched"), QStringLiteral("İzlenmedi olarak işaretle"))});
    } else {
        c.options.append({QStringLiteral("\u2714"), QStringLiteral("on"),
                          tr2(QStringLiteral("Mark as watched"), QStringLiteral("İzlendi olarak işaretle"))});
    }
    // The row is offered only when there are movies to mark, and the dialog's choice later uses
    // exactly this list.
    c.upTo = tvMoviesUpTo(list, item);
    if (!c.upTo.empty())
        c.options.append({QStringLiteral("\u2630"), QStringLiteral("upTo"),
                          tr2(QStringLiteral("Mark watched up to here"), QStringLiteral("Buraya kadar izlendi olarak işaretle"))});
    return c;
}

void setTvItemWatcher(TvItemWatcher w) { watcher() = std::move(w); }

QCoro::Task<bool> tvItemOptions(QQuickItem *context, ItemPtr item, ItemList list) {
    AppSession *session = AppSession::instance();
    UserStore *store = session ? session->user() : nullptr;
    if (!store || !item || item->section == Section::live)
        co_return false;
    TvItemChoices choices = tvItemChoices(*store, item, list);
    // Lets go of the caller's list while the dialog is open; choices.upTo holds its own pointers
    // to the movies it needs.
    list = {};
    // Becomes null if the view is destroyed during the wait, and then the choice is dropped
    // without marking anything.
    QPointer<QQuickItem> screen(context);
    const std::optional<QString> chosen = co_await showTvOptions(context, item->name, choices.options);
    if (!chosen || !screen)
        co_return false;
    TvNotices *notices = TvNotices::instance();
    if (*chosen == QLatin1String("upTo")) {
        // The store may have changed while the dialog was open.
        UserStore *now = session->user();
        if (!now)
            co_return false;
        QStringList keys;
        keys.reserve(qsizetype(choices.upTo.size()));
        for (const ItemPtr &m : choices.upTo)
            keys << m->key;
        now->markItemsWatched(keys);
        notices->show(tr2(QStringLiteral("Marked as watched"), QStringLiteral("İzlendi olarak işaretlendi")));
        co_return true;
    }
    // "upTo" has returned above, so whatever is not "on" here is "off".
    const bool on = *chosen == QLatin1String("on");
    // Stays false when no watcher is set, which ends in the same notice as a failed marking.
    bool done = false;
    if (watcher()) {
        try {
            done = co_await watcher()(item, on);
        } catch (...) {
            // A thrown failure counts like a false answer, so the user still gets a notice.
            done = false;
        }
    }
    if (done)
        notices->show(on ? tr2(QStringLiteral("Marked as watched"), QStringLiteral("İzlendi olarak işaretlendi"))
                         : tr2(QStringLiteral("Marked as unwatched"), QStringLiteral("İzlenmedi olarak işaretlendi")));
    else
        notices->show(tr2(QStringLiteral("Couldn't load the episodes. Try again."),
                          QStringLiteral("Bölümler yüklenemedi. Yeniden deneyin.")));
    co_return done;
}

}  // namespace vexo
