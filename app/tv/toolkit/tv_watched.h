// The TV's choice dialog (`showTvOptions`) and the watched-marks menu of a catalog movie or
// series built on it (`tvItemOptions`).
#pragma once

#include "data/catalog/catalog.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QQuickItem>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace vexo {

class UserStore;

struct TvOption {
    QString icon;
    QString id;
    QString label;
};

// The index of the first option with that id; 0 when none matches (or no id is given).
int tvOptionsFocusIndex(const QList<TvOption> &options, const std::optional<QString> &focus);
QVariantList tvOptionsValue(const QList<TvOption> &options);

// Shows the dialog on the navigator of `context` and waits: the chosen option's id, or none on
// Cancel and Back (and when there is no navigator to show it on).
QCoro::Task<std::optional<QString>> showTvOptions(QQuickItem *context, QString title, QList<TvOption> options,
                                                  std::optional<QString> focus = std::nullopt,
                                                  std::optional<QString> note = std::nullopt);

// What the watched menu of `item` offers, and the movies "up to here" marks.
struct TvItemChoices {
    QList<TvOption> options;
    ItemList upTo;
};
// The movies of `list` up to and including `item`; empty when it is not a movie of the list.
ItemList tvMoviesUpTo(const ItemList &list, const ItemPtr &item);
TvItemChoices tvItemChoices(const UserStore &store, const ItemPtr &item, const ItemList &list);

// Marks a movie or a whole series watched or unwatched; the TV start points it at the app's
// marking (tests at their own). False when it could not run.
using TvItemWatcher = std::function<QCoro::Task<bool>(ItemPtr item, bool watched)>;
void setTvItemWatcher(TvItemWatcher watcher);

// The watched menu: false without a user store, for a live channel, when nothing was chosen or
// the screen went meanwhile; else whether a mark changed. Its notices go on the TV notice line.
QCoro::Task<bool> tvItemOptions(QQuickItem *context, ItemPtr item, ItemList list);

}  // namespace vexo
