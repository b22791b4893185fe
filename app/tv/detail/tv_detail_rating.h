// The user's own 1-5 star rating of a movie or series on the TV detail pages: which stars are
// filled, the status text beside them, what OK on a star or on "Clear rating" does, and the keys
// the row keeps to itself (a held OK rates once; the row does not let the focus out sideways).
// Every read goes to the user store; the row redraws on its ratings counter.
#pragma once

#include "data/catalog/catalog.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class Catalog;
class UserStore;

class TvMyRating : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int current READ currentValue NOTIFY changed)
    Q_PROPERTY(int shownValue READ shownValue NOTIFY changed)
    Q_PROPERTY(int focusedStar READ focusedStar NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString clearText READ clearText NOTIFY changed)
public:
    TvMyRating(UserStore *store, ItemPtr item, QObject *parent = nullptr);

    // The provider's IMDb id and source-language title, once the info has come.
    void setIdentity(std::optional<QString> imdbId, std::optional<QString> originalName);
    // The catalog the rating is stored against (the app state's unless a test gives one).
    std::function<const Catalog *()> catalog;

    bool shown() const { return m_store != nullptr; }
    std::optional<int> current() const;
    int currentValue() const { return current().value_or(0); }
    int shownValue() const;
    int focusedStar() const { return m_focusedStar.value_or(0); }
    bool clearFocused() const { return m_clearFocused; }
    QString statusText() const;
    QString caption() const;
    QString clearText() const;

    Q_INVOKABLE void starFocus(int star, bool focused);
    Q_INVOKABLE void clearFocus(bool focused);
    // OK on star n: clears when it is the current rating, else rates n.
    Q_INVOKABLE void activate(int star);
    // OK on "Clear rating": the star to move the focus to (the current rating), then clears.
    Q_INVOKABLE int activateClear();
    // A key-down or repeat seen by the row before the focus moves: true when the row keeps it.
    Q_INVOKABLE bool key(int key, bool repeat) const;
    void set(std::optional<int> stars);

Q_SIGNALS:
    void changed();

private:
    QPointer<UserStore> m_store;
    ItemPtr m_item;
    std::optional<QString> m_imdbId, m_originalName;
    std::optional<int> m_focusedStar;
    bool m_clearFocused = false;
};

}  // namespace vexo
