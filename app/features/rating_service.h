// Own star ratings kept in step with the maker's ratings service, under the profile's anonymous
// sync account; and the rules for what of a rated item's identity may go there.
#pragma once

#include "core/json_file.h"
#include "data/catalog/catalog.h"
#include "data/stores/profile.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppLifecycle;
class ClockTimer;
class HttpClient;
class RatingAccess;
class UserStore;

class RatingService : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatch = 200;
    // Exchanges in one pass at most: 20 000 ratings up and, at 5 000 items an answer, 500 000
    // down; a server that never stops saying "more" ends the pass there.
    static constexpr int kMaxRounds = 100;
    static constexpr qint64 kRequestLimitMs = 15000;
    static constexpr qint64 kDebounceMs = 3000;
    static constexpr qint64 kPullQuietMs = 60000;

    static RatingService *instance();
    explicit RatingService(QObject *parent = nullptr);
    ~RatingService() override;

    // Follows the app's lifecycle (tests hand in their own) and installs the rating access
    // the star bars use. Once; later calls do nothing.
    void init(AppLifecycle *lifecycle = nullptr);
    bool initialized() const { return m_initialized; }

    void attach(const Profile &profile, UserStore *store);
    void detach();
    std::optional<QString> attachedProfile() const;
    UserStore *store() const;

    // A pass when forced, when changes wait, when none ran yet or 60 s after the last one.
    QCoro::Task<> pull(bool force = false);
    // A pass now (joins a running loop, which then runs once more).
    QCoro::Task<> flush();
    // The store's rating hook: a pass 3 s after the last change.
    void schedule();
    // Whether passes are running now.
    bool busy() const { return m_running; }

    static bool ratingSyncable(const Profile &profile);
    // Hex SHA-256 naming the IPTV account behind the profile, to tell a new account id of the
    // same login (a changed password) from another login.
    static QString ratingScopeOf(const Profile &profile);
    // Stores a rating; the IMDb id, title and year go along only when identityAllowed.
    static void rateItem(UserStore &store, const CatalogItem &item, std::optional<int> stars, const Catalog *catalog,
                         const std::optional<QString> &imdbId, const std::optional<QString> &infoTitle);
    static bool identityAllowed(const CatalogItem &item, const Catalog *catalog);
    static QString cleanTitle(const QString &text);
    static std::optional<QString> normalizeImdbId(const QString &text);
    static std::optional<QString> imdbIdFromInfo(const Json &info);

    // The service's address; empty sends nothing. Tests point it at their stand-in.
    QUrl apiBase;
    // The catalog the star bars rate in (the app state's, unless a test sets another).
    std::function<CatalogPtr()> catalogSource;

Q_SIGNALS:
    void loopEnded();
    // Another store was attached, or none is.
    void storeChanged();

private:
    QCoro::Task<> runLoop();
    QCoro::Task<> once();
    bool hasPending() const;

    bool m_initialized = false;
    std::optional<Profile> m_profile;
    QPointer<UserStore> m_store;
    std::unique_ptr<ClockTimer> m_debounce;
    HttpClient *m_http = nullptr;
    RatingAccess *m_access = nullptr;
    bool m_running = false;
    bool m_again = false;
    std::optional<qint64> m_lastRunMs;
};

}  // namespace vexo
