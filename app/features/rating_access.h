// How the screens read and write the user's own ratings: the rating service installs the one
// access; without one the rating bar stays empty.
#pragma once

#include "data/catalog/catalog.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vexo {

class RatingAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The one the app's rating service installed, or null.
    static RatingAccess *current();
    static void install(RatingAccess *access);

    virtual std::optional<QString> activeProfileId() const = 0;
    // The stored rating of the key, none when not rated or rated for another IMDb id.
    virtual std::optional<int> myRating(const QString &key, const std::optional<QString> &imdbId) const = 0;
    virtual void rate(const ItemPtr &item, std::optional<int> stars, const std::optional<QString> &imdbId,
                      const std::optional<QString> &originalTitle) = 0;

Q_SIGNALS:
    // The ratings counter moved, or another profile became active.
    void ratingsChanged();
    void profileChanged();
};

}  // namespace vexo
