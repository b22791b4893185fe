// What the services ask of the app's open state: the support folder, the settings, the open
// profile with its source, user data and catalog. The app state answers; the services find it
// through instance(), which the start-up points at it.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class IptvSource;
class SettingsStore;
class UserStore;

class AppSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The app's one session, from the provider the start-up set; null without one.
    static AppSession *instance();
    static void setProvider(std::function<AppSession *()> provider);
    static bool hasProvider();

    virtual const QString &root() const = 0;
    virtual bool hasSettings() const = 0;
    // Throws std::logic_error while the settings store is absent.
    virtual SettingsStore &settings() const = 0;
    virtual const std::optional<Profile> &active() const = 0;
    virtual std::shared_ptr<IptvSource> source() const = 0;
    virtual UserStore *user() const = 0;
    virtual CatalogPtr catalog() const = 0;
    // The ids of the saved profiles; none while they are not loaded.
    virtual QStringList profileIds() const { return {}; }

    // What the download queue follows: a profile that became active, and one deleted.
    std::function<void(const QString &profileId)> onProfileActive;
    std::function<QCoro::Task<>(QString profileId, QList<qint64> reminderIds)> onProfileDeleted;

Q_SIGNALS:
    void catalogChanged();
};

}  // namespace vexo
