/*
 * Looks for new episodes of followed series without an app session: it reads the settings, the
 * last profile and its follow records from disk, asks the source about the series and shows a
 * notification where a count has grown. The task handler wraps this run, purging downloads first
 * and logging failures. Each early return in runFollowCheckInBackground comes before a count is
 * changed, so nothing needs saving there. The counts live in FollowBgState, through which this
 * check and the in-app one see what the other has counted.
 */
#include "features/follow_check.h"

#include "core/app_paths.h"
#include "core/json_file.h"
#include "core/log.h"
#include "data/iptv_source.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/follow_bg_state.h"
#include "features/follow_service.h"
#include "l10n/app_localizations.h"
#include "platform/notifications.h"

#include <QDir>
#include <QRegularExpression>

namespace vexo {

namespace {

// The prefix tells these lines from those of the in-app check, which logs under the same "follow"
// tag.
void logCheck(const QString &text) { logLine(QStringLiteral("follow"), QStringLiteral("background ") + text); }

QCoro::Task<std::optional<Profile>> savedProfile(QString id) {
    ProfileStore profiles;
    co_await profiles.load();
    co_return profiles.byId(id);
}

// A missing key or a non-object gives a shared null, so lookups can be chained without tests. The
// result refers into the object passed in, which must outlive it.
const Json &member(const Json &object, const char *key) {
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

}  // namespace

QCoro::Task<> runFollowCheckInBackground(FollowCheckEnv env) {
    const QString folder = env.folder.isEmpty() ? appDataDir() : env.folder;
    // A settings store of its own that never reaches the secure store from this worker.
    SettingsStore settings(QDir(folder).filePath(QStringLiteral("settings.json")),
                           SecureStore(static_cast<abi::Messenger *>(nullptr)));
    co_await settings.load();
    const std::optional<QString> lastId = settings.lastProfileId();
    if (!lastId)
        co_return;
    const std::optional<Profile> profile =
        co_await (env.profileById ? env.profileById(*lastId) : savedProfile(*lastId));
    if (!profile || profile->kind() != ProfileKind::xtream)
        co_return;
    const std::optional<QString> userName = UserStore::fileNameFor(profile->id());
    if (!userName)
        co_return;
    // Read only: the follow records are the app's to update.
    JsonFile userFile(QDir(folder).filePath(*userName));
    userFile.setReadOnly(true);
    co_await userFile.load();
    const Json follows = member(userFile.map(), "followSeries");
    if (!follows.is_object() || follows.empty())
        co_return;

    FollowBgState state(folder);
    co_await state.load();
    const QString pid = profile->id();
    // With adult content shown nothing is skipped. Otherwise the list is the one the in-app check
    // last stored, as there is no catalog here to judge by.
    const QSet<QString> skip = settings.showAdult() ? QSet<QString>() : state.adult(pid);
    Notifier &notes = env.notifier ? *env.notifier : notifier();
    co_await notes.initialize({});
    const bool turkish = isTurkish(deviceL10n());
    std::unique_ptr<IptvSource> source = env.sourceFor ? env.sourceFor(*profile) : sourceFor(*profile);
    if (!source)
        co_return;

    static const QRegularExpression decimal(QStringLiteral("^-?\\d+$"));
    std::optional<QString> failure;
    try {
        int handled = 0;
        for (const auto &[key, record] : follows.items()) {
            const QString idText = QString::fromStdString(key);
            if (skip.contains(idText))
                continue;
            // Hidden series use no slot, but malformed keys do, as they are tested later. With the
            // limit at 25, handled is 24 for the last series let through and 25 for the one that
            // ends the loop.
            if (handled++ >= kBackgroundFollowLimit)
                break;
            if (!decimal.match(idText).hasMatch() || !record.is_object())
                continue;
            const qint64 id = idText.toLongLong();
            qint64 n = 0;
            QString name;
            try {
                const Json info = co_await source->seriesInfo(id);
                n = FollowService::countEpisodes(info);
                const Json &head = member(info, "info");
                if (head.is_object() && member(head, "name").is_string())
                    name = QString::fromStdString(member(head, "name").get<std::string>());
            } catch (const std::exception &e) {
                logCheck(QStringLiteral("series info ") + idText + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                continue;
            }
            const qint64 seen = state.count(pid, idText);
            const Json &c = member(record, "c");
            // With "c" at 10, 12 seen and 13 found, known is 12 and one new episode is announced.
            // When both are 0 nothing is shown, and the count found becomes the baseline for later
            // runs.
            const qint64 known = std::max(c.is_number_integer() ? c.get<qint64>() : 0, seen);
            if (known > 0 && known < n) {
                QString title = member(record, "n").is_string()
                                    ? QString::fromStdString(member(record, "n").get<std::string>())
                                    : QString();
                if (title.isEmpty())
                    title = name;
                if (title.isEmpty())
                    title = FollowService::newEpisodeFallbackTitle(turkish);
                const QString payload =
                    QStringLiteral("series:") + idText + (pid.isEmpty() ? QString() : QStringLiteral("@") + pid);
                co_await notes.show({FollowService::seriesNotificationId(id), title,
                                     FollowService::newEpisodesBody(n - known, turkish), payload});
            }
            // The count is only raised, so a source that briefly lists fewer episodes does not
            // cause the same ones to be announced again.
            if (seen < n)
                state.setCount(pid, idText, n);
        }
    } catch (const std::exception &e) {
        // Kept as text because a catch block cannot co_await, and the source is to be closed and
        // the counts flushed before the error goes on to the caller.
        failure = QString::fromUtf8(e.what());
    }
    source->close();
    co_await state.flush();
    if (failure)
        throw std::runtime_error(failure->toStdString());
}

BackgroundTaskHandler followTaskHandler(FollowCheckEnv env) {
    return [env](QString, QVariantMap) -> QCoro::Task<bool> {
        const QString folder = env.folder.isEmpty() ? appDataDir() : env.folder;
        try {
            // A failed purge must not keep the check from running, so each has its own try.
            if (env.purgeDownloads)
                co_await env.purgeDownloads(folder);
        } catch (const std::exception &e) {
            logCheck(QStringLiteral("purge: ") + QString::fromUtf8(e.what()));
        }
        try {
            co_await runFollowCheckInBackground(env);
        } catch (const std::exception &e) {
            logCheck(QStringLiteral("check: ") + QString::fromUtf8(e.what()));
        }
        co_return true;
    };
}

void followCallbackDispatcher(const std::function<void(BackgroundTaskHandler)> &registerHandler) {
    if (registerHandler)
        registerHandler(followTaskHandler());
}

QCoro::Task<std::optional<bool>> notificationsAllowedByOs() { co_return std::nullopt; }

}  // namespace vexo
