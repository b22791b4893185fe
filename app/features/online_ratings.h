// The IMDb rating and votes of a film from the OMDb API, with the user's own OMDb key, and the
// small model a movie page shows them through. No cache: each page opening asks again.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vexo {

class HttpClient;

struct ImdbRating {
    QString rating;
    std::optional<QString> votes;
    bool operator==(const ImdbRating &) const = default;
};

// None without a key or an address, when nothing usable came back, or on any failure. First by
// the normalised IMDb id, then (when that gave no rating) by title and year.
QCoro::Task<std::optional<ImdbRating>> fetchImdbRating(HttpClient *http, QUrl base, QString key,
                                                       std::optional<QString> imdbId, QString title,
                                                       std::optional<int> year);

// What a movie page binds: set `item` (the movie's card item) and then `info` (the provider's
// movie info map, empty when it could not be loaded); the lookup starts when `info` is set.
class OnlineRatingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QVariantMap info READ info WRITE setInfo NOTIFY infoChanged)
    Q_PROPERTY(bool available READ available NOTIFY resultChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY resultChanged)
    Q_PROPERTY(QString rating READ rating NOTIFY resultChanged)
    Q_PROPERTY(QString votes READ votes NOTIFY resultChanged)  // empty when none
public:
    static constexpr qint64 kRequestLimitMs = 8000;

    explicit OnlineRatingModel(QObject *parent = nullptr);

    QVariant item() const { return m_item; }
    void setItem(const QVariant &item);
    QVariantMap info() const { return m_info; }
    void setInfo(const QVariantMap &info);
    bool available() const { return m_result.has_value(); }
    bool busy() const { return m_busy; }
    QString rating() const { return m_result ? m_result->rating : QString(); }
    QString votes() const { return m_result ? m_result->votes.value_or(QString()) : QString(); }

    // Looks up again with the current item and info.
    Q_INVOKABLE void lookup();

    // The OMDb address and the user's key (the setting "omdbKey" unless a test sets another).
    QUrl apiBase;
    std::function<QString()> keySource;

Q_SIGNALS:
    void itemChanged();
    void infoChanged();
    void resultChanged();

private:
    QVariant m_item;
    QVariantMap m_info;
    std::optional<ImdbRating> m_result;
    bool m_busy = false;
    int m_generation = 0;
    HttpClient *m_http = nullptr;
};

}  // namespace vexo
