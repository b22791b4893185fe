// The user's own one-to-five star rating of a title: the rules of the bar's keys and texts, and
// the view-model of `YourRatingBar`. Ratings are read and written through a RatingAccess
// (features/rating_access.h), which the rating service installs; without one the bar stays empty.
#pragma once

#include "data/catalog/catalog.h"
#include "features/rating_access.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vexo {

class AppLocalizations;

// What a key does to a rating c (0: not rated). `set` holds the new rating (none removes it)
// when the key changes something.
struct RatingKeyEffect {
    bool handled = false;
    std::optional<std::optional<int>> set;
    bool operator==(const RatingKeyEffect &) const = default;
};
RatingKeyEffect ratingKeyEffect(int current, int key, bool rightToLeft);

QString ratingStarTooltip(int star, int current, const AppLocalizations &l10n);
// "Not rated yet", or "Your rating: 3 of 5".
QString ratingAccessibleValue(int current, const AppLocalizations &l10n);

class YourRatingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant item READ item WRITE setItem NOTIFY changed)
    Q_PROPERTY(QString imdbId READ imdbId WRITE setImdbId NOTIFY changed)
    Q_PROPERTY(QString originalTitle MEMBER m_originalTitle NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(int current READ current NOTIFY changed)   // 0: not rated
    Q_PROPERTY(int hovered READ hovered NOTIFY changed)   // 0: none
    Q_PROPERTY(int shown READ shown NOTIFY changed)
    Q_PROPERTY(bool preview READ preview NOTIFY changed)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)
public:
    explicit YourRatingModel(QObject *parent = nullptr);
    // Tests hand in their access; the bar's owner is the profile active at this moment.
    explicit YourRatingModel(RatingAccess *access, QObject *parent = nullptr);

    QVariant item() const { return m_itemValue; }
    void setItem(const QVariant &item);
    QString imdbId() const { return m_imdbId; }
    void setImdbId(const QString &id);

    bool available() const;
    int current() const;
    int hovered() const { return m_hovered; }
    int shown() const;
    bool preview() const { return m_hovered > 0 && m_hovered != current(); }
    QString accessibleValue() const;

    Q_INVOKABLE QString tooltip(int star) const;
    Q_INVOKABLE void hover(int star);
    Q_INVOKABLE void unhover(int star);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void tap(int star);
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool key(int key, bool rightToLeft);

Q_SIGNALS:
    void changed();

private:
    void set(std::optional<int> stars);

    QPointer<RatingAccess> m_access;
    std::optional<QString> m_owner;
    QVariant m_itemValue;
    ItemPtr m_item;
    QString m_imdbId;
    QString m_originalTitle;
    int m_hovered = 0;
};

}  // namespace vexo
