// Follows and reminders: the notification rules in tables, then the service on a real app state
// opened at our provider fixture (real Xtream source, real user store in a temporary folder) with
// a fake notifier, and the background check on a worker thread of its own.
#include "core/clock.h"
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/follow_bg_state.h"
#include "features/follow_check.h"
#include "features/follow_service.h"
#include "features/follow_timer.h"
#include "fixtures/provider_fixture.h"
#include "platform/fake_notifier.h"
#include "platform/notifications.h"
#include "platform/user_timer.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

namespace {

// Turns epoch milliseconds into the QDateTime the rules take; two of them compare equal when they
// mean the same instant.
QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

// A series info with seasons of these sizes.
Json seriesInfo(const std::vector<int> &seasons, const char *name = "Fixture Show", bool asObject = true) {
    // Episodes come either as an object keyed by season number, "1", "2", or as a plain list of
    // seasons. The counting has to take both, so the helper can build both.
    Json episodes = asObject ? Json::object() : Json::array();
    for (size_t s = 0; s < seasons.size(); ++s) {
        Json list = Json::array();
        // The id is the season's index times 100 plus the episode: season 2, episode 3 gets "103".
        // Ids stay distinct for seasons of up to 100 episodes.
        for (int e = 1; e <= seasons[s]; ++e)
            list.push_back({{"id", std::to_string(s * 100 + e)}, {"episode_num", e}});
        if (asObject)
            episodes[std::to_string(s + 1)] = list;
        else
            episodes.push_back(list);
    }
    return {{"info", {{"name", name}}}, {"episodes", episodes}};
}

// QVERIFY in a helper marks the test as failed but returns only from the helper, so the calling
// test runs on without the file.
void writeJson(const QString &path, const Json &value) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(value.dump()));
}

// A file that can't be opened gives an empty object. Parsing is told not to throw, so broken text
// gives a discarded value instead of an exception.
Json readJson(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

// Runs the background check on a thread of its own, as a scheduler's worker would.
bool runOnWorker(FollowCheckEnv env) {
    QThread worker;
    worker.start();
    // Atomic because the worker sets it while the test thread polls it.
    std::atomic<bool> done = false;
    // Moved to the worker, so the queued call runs there and not on the test's thread.
    QObject anchor;
    anchor.moveToThread(&worker);
    QMetaObject::invokeMethod(&anchor, [&env, &done]() {
        // Without captures on purpose: this closure is gone at the end of the statement, while the
        // coroutine may still be suspended. What it needs travels as parameters, which live in the
        // coroutine frame. An exception from the check is swallowed so that done is still set, and
        // the test then fails on its results rather than on the timeout.
        [](FollowCheckEnv env, std::atomic<bool> *done) -> QCoro::Task<> {
            try {
                co_await runFollowCheckInBackground(std::move(env));
            } catch (...) {
            }
            *done = true;
        }(env, &done);
    });
    const bool ok = test::waitFor([&] { return done.load(); }, 15000);
    // The thread is ended and waited for before the return, since its work points to done and env
    // in this function. A false result means the check did not finish within 15 seconds.
    worker.quit();
    worker.wait();
    return ok;
}

}  // namespace

// init() gives each test a data folder, secure store, provider and notifier of its own. Tests of
// the rules call the static functions alone; tests of the app call openApp() first; the background
// tests write the files themselves and go through runOnWorker(), with no app state open.
class TestFollowService : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<ProviderFixture> m_fixture;
    std::unique_ptr<AppState> m_state;
    // Lent as a plain pointer to the service and to the background check, so it must outlive both;
    // the tests read what was shown, scheduled and cancelled from it.
    std::unique_ptr<FakeNotifier> m_notes;
    std::unique_ptr<FollowService> m_follow;

    // The id "px" comes back in the "@px" of the payloads, in the "px:3001" keys of the state file
    // and in the name user_px.json.
    Profile profile() const {
        return Profile("px", "Fixture", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                       ProfileKind::xtream);
    }

    // The app state opened at the fixture (two channels, one movie, two series 3001 and 3002)
    // and the service ready over it.
    void openApp() {
        // The lists must exist before the profile is opened, as opening it loads the catalog from
        // them.
        m_fixture->generateLists(2, 1, 2);
        m_state = std::make_unique<AppState>();
        QVERIFY(test::await(m_state->init()));
        QVERIFY(!test::await(m_state->profiles().upsert(profile())).value());
        m_state->openProfile(profile());
        // Ready alone is not enough: the loading must be idle and both series present, or a test
        // could look up series 3002 too early.
        QVERIFY(test::waitFor([&] {
            return m_state->catalogStatus() == CatalogStatus::ready && m_state->phase() == LoadPhase::idle &&
                   m_state->catalog()->series().size() == 2;
        }, vexo::test::kHangMs));
        m_follow = std::make_unique<FollowService>();
        m_follow->setServices(m_state.get(), m_notes.get());
        QVERIFY(test::await(m_follow->init()));
        QVERIFY(m_follow->ready());
        test::settle(50);  // the checks started by earlier catalogs end
        // A check still running could add requests and notifications to those the test counts.
        QVERIFY(test::waitFor([&] { return !m_follow->checking(); }));
    }

    // Usable only after openApp(), which opens the profile whose store this is.
    UserStore &user() { return *m_state->user(); }

    // Writes the record straight into the store, past followSeries(), so it asks the provider
    // nothing and does not ask for permission. The count is stored as "c" and the added value as
    // "m".
    void follow(qint64 id, qint64 count, qint64 added, const QString &name = "Show") {
        user().followSeries(id, name, count, added);
    }

private Q_SLOTS:
    // Fixes the language of the titles and bodies, which the tests compare word for word.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English)); }

    void init() {
        // Reset before the new one is made: a plain assignment would build the new folder first
        // and destroy the old one after it, so the two would overlap.
        m_data.reset();
        m_data = std::make_unique<test::DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("follows"));
        m_fixture = std::make_unique<ProviderFixture>();
        m_notes = std::make_unique<FakeNotifier>();
    }

    void cleanup() {
        // The service goes first, as it holds plain pointers to the state and the notifier.
        m_follow.reset();
        if (m_state) {
            // A copy, because each removal changes the list that is being walked.
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                test::await(m_state->profiles().remove(p.id()));
        }
        m_state.reset();
        // Lets work left over from closing the state run out while the provider is still there.
        test::settle(20);
        m_fixture.reset();
        m_secure.reset();
    }

    // ---- rules

    void reminderTimes_data() {
        QTest::addColumn<qint64>("startIn");  // ms from now
        QTest::addColumn<qint64>("firesIn");  // -1: too late
        QTest::newRow("2 minutes: a minute before") << qint64(120'000) << qint64(60'000);
        QTest::newRow("30 s: as soon as allowed") << qint64(30'000) << qint64(5000);
        QTest::newRow("65 s: still the 5 s floor") << qint64(65'000) << qint64(5000);
        QTest::newRow("66 s: a minute before") << qint64(66'000) << qint64(6000);
        QTest::newRow("3 s: too late") << qint64(3000) << qint64(-1);
        QTest::newRow("exactly 5 s: too late") << qint64(5000) << qint64(-1);
        QTest::newRow("started") << qint64(-60'000) << qint64(-1);
    }
    // The reminder is due 60 s before the start but not sooner than 5 s from now. A start in 120 s
    // fires after 60 s, one in 66 s after 6 s, and one in 30 s falls back to the 5 s floor. A
    // start 5 s away or less gives no time at all.
    void reminderTimes() {
        QFETCH(qint64, startIn);
        QFETCH(qint64, firesIn);
        // A fixed moment, so the rows don't depend on when the test runs.
        const QDateTime now = at(1'767'225'600'000);
        const auto t = FollowService::reminderTime(now.addMSecs(startIn), now);
        if (firesIn < 0)
            QVERIFY(!t);
        else
            QCOMPARE(now.msecsTo(*t), firesIn);
    }

    void openTargets_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("key");  // empty: nothing opens
        QTest::addColumn<QString>("profile");  // "-": none
        QTest::newRow("live with profile") << "live:tr show@@pa" << "live:tr show" << "pa";
        QTest::newRow("live ending in @@") << "live:tr show@@" << "live:tr show@@" << "-";
        QTest::newRow("live, last @@ wins") << "live:a@@b@@pc" << "live:a@@b" << "pc";
        QTest::newRow("live without profile") << "live:x" << "live:x" << "-";
        QTest::newRow("series with profile") << "series:42@p17" << "series:42" << "p17";
        QTest::newRow("series alone") << "series:42" << "series:42" << "-";
        QTest::newRow("series id not a number") << "series:abc@p1" << "" << "-";
        QTest::newRow("movie") << "movie:5" << "" << "-";
    }
    // In live payloads "@@" parts the key from the profile, and the last one counts, so
    // "live:a@@b@@pc" is key "live:a@@b" of profile "pc". With nothing after it the "@@" stays in
    // the key. Series use a single "@" and need a numeric id; other kinds open nothing.
    void openTargets() {
        QFETCH(QString, payload);
        QFETCH(QString, key);
        QFETCH(QString, profile);
        const auto t = FollowService::openTargetFor(payload);
        if (key.isEmpty()) {
            QVERIFY(!t);
            return;
        }
        QVERIFY(t);
        QCOMPARE(t->key, key);
        QCOMPARE(t->profileId, profile == "-" ? std::nullopt : std::optional<QString>(profile));
    }

    void tapsBecomeRequests() {
        FollowService s;
        s.onTap("devices@p1");
        // A payload for a screen is passed on whole, profile part included, and leaves the open
        // target unset.
        QCOMPARE(s.openScreen(), QString("devices@p1"));
        QVERIFY(!s.openTarget());
        s.onTap("live:k@@p2");
        QCOMPARE(s.openTarget(), (std::optional<NotificationTarget>(NotificationTarget{"live:k", QString("p2")})));
        // Cleared as a consumer would after opening it; otherwise the target of the previous tap
        // would still be there for the last check.
        s.setOpenTarget(std::nullopt);
        s.onTap("movie:3");
        QVERIFY(!s.openTarget());
    }

    void idsAndCounts() {
        // Series ids are folded into 100,000 to 899,999: 1,234,567 leaves 434,567 after taking
        // away 800,000, plus 100,000. A negative id wraps upwards, so -5 becomes 799,995 before
        // the offset. Reminder ids stay below 100,000, so the two kinds can't replace each other's
        // notifications.
        QCOMPARE(FollowService::seriesNotificationId(1'234'567), 534'567);
        QCOMPARE(FollowService::seriesNotificationId(-5), 100'000 + 799'995);
        // A whole number of minutes, so adding 59,999 ms stays in the same minute and 60,000 ms
        // reaches the next.
        const qint64 start = 29'000'000LL * 60'000;
        const int id = FollowService::reminderId(start, "live:tr show tv");
        QVERIFY(id >= 0 && id < 100'000);
        QCOMPARE(FollowService::reminderId(start, "live:tr show tv"), id);  // stable
        QCOMPARE(FollowService::reminderId(start + 59'999, "live:tr show tv"), id);  // by whole minutes
        // The next minute gives the next id, wrapping round at 100,000, hence the modulo in the
        // expected value.
        QCOMPARE(FollowService::reminderId(start + 60'000, "live:tr show tv"), (id + 1) % 100'000);
        QCOMPARE(FollowService::countEpisodes(seriesInfo({10, 10, 4})), qint64(24));
        QCOMPARE(FollowService::countEpisodes(seriesInfo({3, 2}, "x", false)), qint64(5));
        // A season that is not a list counts as nothing: the 7 is skipped and the two entries of
        // season "2" are counted.
        QCOMPARE(FollowService::countEpisodes(Json{{"episodes", {{"1", 7}, {"2", Json::array({1, 2})}}}}), qint64(2));
        QCOMPARE(FollowService::countEpisodes(Json::array()), qint64(0));
        QCOMPARE(FollowService::newEpisodesBody(1, false), QString("New episode added"));
        QCOMPARE(FollowService::newEpisodesBody(3, false), QString("3 new episodes added"));
        QCOMPARE(FollowService::newEpisodesBody(3, true), QString::fromUtf8("3 yeni bölüm eklendi"));
        QCOMPARE(FollowService::reminderPayload("live:k", QString("p1")), QString("live:k@@p1"));
        // A null profile leaves the "@@" part out, which openTargetFor() reads back as a target
        // without a profile.
        QCOMPARE(FollowService::reminderPayload("live:k", QString()), QString("live:k"));
    }

    void adultPlan() {
        const QDateTime now = at(1'767'225'600'000);
        const qint64 later = now.toMSecsSinceEpoch() + 3'600'000;
        // One entry for each case: an ordinary future reminder, one already held, one whose
        // programme has started, and one whose key is not a number.
        const Json entries = {
            {"11", {{"s", later}, {"ch", "live:a"}, {"pid", "p1"}}},
            {"12", {{"s", later}, {"ch", "live:b"}, {"held", true}}},
            {"13", {{"s", now.toMSecsSinceEpoch() - 1}, {"ch", "live:c"}}},  // started
            {"x", {{"s", later}}},                                          // not an id
        };
        // Hiding cancels only 11, since 12 was held before and has nothing scheduled. The started
        // entry and the one without a numeric key are dropped, so two of the four remain, both
        // held.
        const AdultReminderPlan hidden = FollowService::adultReminderPlan(entries, true, now);
        QCOMPARE(hidden.cancel, QList<int>{11});
        QVERIFY(hidden.changed);
        QVERIFY(hidden.reschedule.empty());
        QCOMPARE(hidden.entries.size(), size_t(2));
        QVERIFY(hidden.entries["11"]["held"].get<bool>());
        // The result of hiding is fed back in: both entries lose their hold and are scheduled
        // again for a minute before the start.
        const AdultReminderPlan shown = FollowService::adultReminderPlan(hidden.entries, false, now);
        QVERIFY(shown.cancel.isEmpty());
        QCOMPARE(shown.reschedule.size(), size_t(2));
        QCOMPARE(shown.reschedule[0].time, at(later - 60'000));
        QVERIFY(!shown.entries["11"].contains("held"));
        // Running the same plan over its own result reports no change, so the caller has no reason
        // to store it again.
        const AdultReminderPlan same = FollowService::adultReminderPlan(shown.entries, false, now);
        QVERIFY(!same.changed);
    }

    void cancellingForADeletedProfile() {
        // Number 4 is pending for the deleted profile too, but it is a series notification and not
        // a live reminder, so it is left out of the result.
        const QList<PendingNotification> pending = {
            {1, "live:a@@gone"}, {2, "live:b@@other"}, {3, "live:c@@gone"}, {4, "series:9@gone"}};
        // 2 belongs to another profile; 3 is a pending live reminder of the deleted one; 5 has none.
        QCOMPARE(FollowService::remindersToCancel("gone", {1, 2, 5}, pending), (QSet<int>{1, 3, 5}));
    }

    // ---- the service on the app

    void newEpisodes_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("seen");  // the state file's count
        QTest::addColumn<int>("now");
        QTest::addColumn<QString>("body");  // empty: nothing shown
        QTest::newRow("state already at 12") << qint64(10) << qint64(12) << 12 << "";
        QTest::newRow("one more") << qint64(10) << qint64(12) << 13 << "New episode added";
        QTest::newRow("three more") << qint64(10) << qint64(12) << 15 << "3 new episodes added";
        QTest::newRow("stored count 0 only records") << qint64(0) << qint64(0) << 15 << "";
    }
    // The announced number is what the provider has now beyond the larger of the two known counts:
    // 13 against 10 and 12 gives one new episode, 15 gives three. A stored count of 0 means there
    // is nothing to compare with, so the number is recorded silently.
    void newEpisodes() {
        QFETCH(qint64, stored);
        QFETCH(qint64, seen);
        QFETCH(int, now);
        QFETCH(QString, body);
        openApp();
        FollowBgState state(m_data->path());
        QVERIFY(test::await(state.load()));
        state.setCount("px", "3001", seen);
        // Written out so the service's check finds the count in the file, as it would after a
        // background run.
        QVERIFY(test::await(state.flush()));
        m_fixture->setSeriesInfo(3001, seriesInfo({now}));
        follow(3001, stored, 1, "");  // "m" differs from the catalog's value: info is fetched
        QVERIFY(test::await(m_follow->checkNewEpisodes()));
        if (body.isEmpty()) {
            QVERIFY(m_notes->shown.empty());
        } else {
            QCOMPARE(m_notes->shown.size(), size_t(1));
            const LocalNotification &n = m_notes->shown.front();
            // 100,000 + 3001, the fixed id of this series: a later notification for it replaces
            // this one.
            QCOMPARE(n.id, 103'001);
            QCOMPARE(n.body, body);
            QCOMPARE(n.title, QString("Series 1"));  // no stored name: the catalog's title
            QCOMPARE(n.payload, QString("series:3001@px"));
        }
        const Json record = user().followedSeries()["3001"];
        // The record moves on to the new count and the catalog's added value; without that the
        // next check would announce the same episodes again.
        QCOMPARE(record["c"].get<qint64>(), qint64(now));
        QCOMPARE(record["m"].get<qint64>(), m_state->catalog()->item("series:3001")->added);
        QCOMPARE(readJson(m_data->file("follow_bg.json"))["px:3001"].get<qint64>(), qint64(std::max<qint64>(now, seen)));

        // Seen now: the next check sends nothing and asks the provider nothing (unchanged "m").
        m_notes->shown.clear();
        m_fixture->clearRequests();
        m_fixture->setSeriesInfo(3001, seriesInfo({now + 2}));
        QVERIFY(test::await(m_follow->checkNewEpisodes()));
        QVERIFY(m_notes->shown.empty());
        QCOMPARE(m_fixture->count("get_series_info"), 0);
    }

    // With no catalog entry there is no added value to compare "m" with, so the check can't skip
    // the request. The count is still 4, so nothing is shown.
    void aSeriesMissingFromTheCatalogIsAskedEveryTime() {
        openApp();
        m_fixture->setSeriesInfo(9999, seriesInfo({4}));
        follow(9999, 4, 0);
        QVERIFY(test::await(m_follow->checkNewEpisodes()));
        QVERIFY(test::await(m_follow->checkNewEpisodes()));
        QCOMPARE(m_fixture->count("get_series_info"), 2);
        QVERIFY(m_notes->shown.empty());
        // The check asks for permission once per process.
        QCOMPARE(m_notes->permissionAsks, 1);
    }

    void unfollowTakesTheStoredKey() {
        openApp();
        follow(3001, 5, 0);
        // A record keyed by text, as an M3U series may be.
        Json &root = const_cast<Json &>(user().data());
        // Put straight into the store's data, because its followSeries() takes a number as the id
        // and can't make such a key.
        root["followSeries"]["m3u-7f2a"] = {{"n", "Text Id Show"}, {"c", 3}};
        // The key goes in as text and is not turned into a number. Each call removes one record
        // and leaves the other.
        m_follow->unfollowSeries("m3u-7f2a");
        QVERIFY(!user().followedSeries().contains("m3u-7f2a"));
        QVERIFY(user().followedSeries().contains("3001"));
        m_follow->unfollowSeries("3001");
        QVERIFY(user().followedSeries().empty());
    }

    void followingStoresTheCount() {
        openApp();
        m_fixture->setSeriesInfo(3002, seriesInfo({10, 10, 4}));
        // item() gives the general catalog type; the cast is null if the entry is missing or is
        // not a series.
        const auto series = std::dynamic_pointer_cast<const Series>(m_state->catalog()->item("series:3002"));
        QVERIFY(series);
        QVERIFY(test::await(m_follow->followSeries(series)));
        const Json record = user().followedSeries()["3002"];
        // 10 + 10 + 4: the episodes that exist when the follow begins are stored, so the first
        // check doesn't announce them as new.
        QCOMPARE(record["c"].get<qint64>(), qint64(24));
        QCOMPARE(record["n"].get<std::string>(), series->title.toStdString());
        QCOMPARE(m_notes->permissionAsks, 1);
    }

    // Where the user's systemd instance answers, following the first series installs the
    // timer that runs the background check, and unfollowing the last removes it; where it does
    // not answer nothing is written and the check stays in the app. The stand-in systemctl
    // answers as the real one and notes how it was asked.
    void theBackgroundTimerComesAndGoesWithTheFollows_data() {
        QTest::addColumn<bool>("systemd");
        QTest::newRow("systemd user instance") << true;
        QTest::newRow("none") << false;
    }
    void theBackgroundTimerComesAndGoesWithTheFollows() {
        QFETCH(bool, systemd);
        QTemporaryDir bin;
        const QString asked = bin.filePath("asked.log");
        const QString systemctl = bin.filePath("systemctl");
        {
            // The block closes the script before it is used; Linux can refuse to run a file that
            // is still open for writing. It appends its arguments to the log, one line for each
            // call, and then succeeds or fails as the row asks.
            QFile script(systemctl);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\necho \"$*\" >> '") + asked.toUtf8() + "'\n" +
                         (systemd ? "exit 0\n" : "echo 'Failed to connect to bus: No medium found' >&2; exit 1\n"));
        }
        QVERIFY(QFile::setPermissions(systemctl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Spaces here and in the command below, so missing quoting would break the unit file or
        // the path.
        const QString units = bin.filePath("units with space");
        UserTimerUnit unit;
        unit.name = "vexo-player-follow-check";
        unit.description = "Vexo Player: new episodes of followed series";
        unit.command = {"/opt/Vexo Player/vexo-player", "--background-task"};
        auto timer = std::make_shared<UserTimer>(unit, units, systemctl);
        // The timer is shared by the whole process. It is set before openApp() so the service
        // finds it, and the guard takes it back even when a QVERIFY returns early.
        setFollowTimer(timer);
        auto restore = qScopeGuard([] { setFollowTimer(nullptr); });

        openApp();
        m_fixture->setSeriesInfo(3002, seriesInfo({4}));
        const auto series = std::dynamic_pointer_cast<const Series>(m_state->catalog()->item("series:3002"));
        QVERIFY(series);
        QVERIFY(test::await(m_follow->followSeries(series)));
        // Reads the log afresh at each call and is empty until systemctl has been asked for the
        // first time.
        auto log = [&] {
            QFile f(asked);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        if (!systemd) {
            QVERIFY(test::waitFor([&] { return log().contains("--user show-environment"); }));
            // Time for a further call or a written file to show up, as absence can't be waited
            // for. After that the log must hold the single probe and nothing else.
            test::settle(300);
            QVERIFY(!timer->installed());
            QVERIFY(!QFile::exists(timer->servicePath()));
            QCOMPARE(log().trimmed(), QString("--user show-environment"));
            return;
        }
        QVERIFY(test::waitFor([&] { return log().contains("--user enable --now vexo-player-follow-check.timer"); }));
        QVERIFY(timer->installed());
        QFile service(timer->servicePath());
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(service.readAll());
        // Each argument is quoted on its own, so the space in the program's path does not split
        // it.
        QVERIFY2(text.contains("\nExecStart=\"/opt/Vexo Player/vexo-player\" \"--background-task\"\n"), qPrintable(text));
        QVERIFY(text.contains("\nType=oneshot\n"));
        QFile timerUnit(timer->timerPath());
        QVERIFY(timerUnit.open(QIODevice::ReadOnly));
        const QString timerText = QString::fromUtf8(timerUnit.readAll());
        QVERIFY(timerText.contains("\nOnUnitActiveSec=360min\n") && timerText.contains("\nWantedBy=timers.target\n"));
        // The mask 0x0077 covers Qt's read, write and execute bits for group and others; none may
        // be set, so the unit is the owner's alone.
        QCOMPARE(QFile::permissions(timer->servicePath()) & 0x0077, QFileDevice::Permissions());
        // The reload comes directly before the enable, since systemd knows a new unit file only
        // after reading it in.
        QVERIFY(log().contains("--user daemon-reload\n--user enable --now vexo-player-follow-check.timer"));

        // A second follow changes nothing; unfollowing the last one removes the timer.
        follow(3001, 5, 0);
        m_follow->unfollowSeries("3002");
        // Series 3001 is still followed, so the timer must stay; the pause gives a wrong removal
        // time to happen.
        test::settle(200);
        QVERIFY(timer->installed());
        m_follow->unfollowSeries("3001");
        QVERIFY(test::waitFor([&] { return !timer->installed(); }));
        QVERIFY(!QFile::exists(timer->servicePath()));
        QVERIFY(test::waitFor([&] { return log().contains("--user disable --now vexo-player-follow-check.timer"); }));
    }

    void reminders() {
        openApp();
        // Set after openApp(), so the loading runs on the real clock. From here the time stands
        // still, and the expected times can be exact.
        ManualClockScope clock(Clock::nowMs());
        const ChannelPtr channel = m_state->catalog()->channels().front();
        const QString key = "live:" + channel->groupKey;
        const qint64 now = Clock::nowMs();
        // Starts in two minutes, so the reminder is due in one, and runs for half an hour.
        const EpgProgram show{"Evening News", at(now + 120'000), at(now + 1'920'000)};

        QCOMPARE(test::await(m_follow->toggleReminder(channel, show)), std::optional<bool>(true));
        const int id = FollowService::reminderId(now + 120'000, key);
        QCOMPARE(m_notes->scheduled.count(id), size_t(1));
        const auto &[n, when] = m_notes->scheduled[id];
        QCOMPARE(when, at(now + 60'000));
        QCOMPARE(n.title, QString("Evening News is starting"));
        QCOMPARE(n.body, channel->name);
        QCOMPARE(n.payload, key + "@@px");
        const std::vector<Json> stored = user().reminders();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0]["id"].get<int>(), id);
        QCOMPARE(stored[0]["s"].get<qint64>(), now + 120'000);

        // A second record of the same programme (another device): one toggle removes both.
        Json twin = stored[0];
        // Same channel and start under another id. The toggle matches the programme and not the
        // id, so both records go and both ids are cancelled, although the second was never
        // scheduled here.
        twin["id"] = id + 1;
        user().addReminder(twin);
        QCOMPARE(test::await(m_follow->toggleReminder(channel, show)), std::optional<bool>(false));
        QVERIFY(user().reminders().empty());
        QVERIFY(m_notes->scheduled.empty());
        QCOMPARE(m_notes->cancelled, (std::vector<int>{id, id + 1}));

        // Too close: nothing stored or scheduled.
        const EpgProgram soon{"Soon", at(now + 3000), at(now + 600'000)};
        bool late = false;
        // The lambda is kept in a local variable because its coroutine uses the captures while it
        // is awaited; a temporary closure would be gone by then.
        auto tryIt = [&]() -> QCoro::Task<> {
            try {
                co_await m_follow->toggleReminder(channel, soon);
            } catch (const ReminderTooLate &e) {
                // The exception carries the finished title, so whoever catches it can name the
                // programme.
                late = e.title() == QLatin1String("Soon is starting");
            }
        };
        QVERIFY(test::await(tryIt()));
        QVERIFY(late);
        QVERIFY(user().reminders().empty());

        // Removing from the follows page.
        QVERIFY(test::await(m_follow->toggleReminder(channel, show)));
        // By id alone, as the follows page has the stored record and not the channel and the
        // programme.
        QVERIFY(test::await(m_follow->cancelReminder(id)));
        QVERIFY(user().reminders().empty());
    }

    void noProfileNoReminder() {
        FollowService s;
        // Never initialized and with no profile opened, so there is no user store to put a
        // reminder in.
        AppState bare;
        s.setServices(&bare, m_notes.get());
        auto channel = std::make_shared<Channel>();
        channel->groupKey = "x";
        bool refused = false;
        auto tryIt = [&]() -> QCoro::Task<> {
            try {
                // Ten minutes ahead, so the refusal can't come from the programme being too close.
                co_await s.toggleReminder(channel, EpgProgram{"T", Clock::now().addSecs(600), {}});
            } catch (const std::logic_error &e) {
                refused = QString(e.what()) == "no open profile";
            }
        };
        QVERIFY(test::await(tryIt()));
        QVERIFY(refused);
    }

    // ---- the background check

    void theBackgroundCheckAnnouncesOnce() {
        m_fixture->generateLists(1, 0, 2);
        // The check finds its way from the files: lastProfile names "px", and that leads to
        // user_px.json.
        writeJson(m_data->file("settings.json"), {{"lastProfile", "px"}});
        // Three follows: one with a known count, one with count 0, and one whose key is not a
        // number. The last is passed over, which is why two requests are expected below.
        writeJson(m_data->file("user_px.json"),
                  {{"followSeries", {{"3001", {{"n", "Kept Name"}, {"c", 10}, {"m", 0}}},
                                     {"3002", {{"n", ""}, {"c", 0}}},
                                     {"abc", {{"c", 1}}}}}});
        m_fixture->setSeriesInfo(3001, seriesInfo({13}));
        m_fixture->setSeriesInfo(3002, seriesInfo({6}, "Named By Info"));
        FollowCheckEnv env;
        env.folder = m_data->path();
        env.notifier = m_notes.get();
        const Profile p = profile();
        // The profile is captured by value, because the lookup runs on the worker thread.
        env.profileById = [p](QString id) -> QCoro::Task<std::optional<Profile>> {
            co_return id == p.id() ? std::optional<Profile>(p) : std::nullopt;
        };
        QVERIFY(runOnWorker(env));
        QCOMPARE(m_notes->shown.size(), size_t(1));
        QCOMPARE(m_notes->shown[0].title, QString("Kept Name"));
        // 13 episodes against the stored 10.
        QCOMPARE(m_notes->shown[0].body, QString("3 new episodes added"));
        QCOMPARE(m_notes->shown[0].payload, QString("series:3001@px"));
        QCOMPARE(m_fixture->count("get_series_info"), 2);
        const Json state = readJson(m_data->file("follow_bg.json"));
        QCOMPARE(state["px:3001"].get<qint64>(), qint64(13));
        QCOMPARE(state["px:3002"].get<qint64>(), qint64(6));  // count 0: recorded, not announced
        // The user file is the app's: untouched.
        QCOMPARE(readJson(m_data->file("user_px.json"))["followSeries"]["3001"]["c"].get<qint64>(), qint64(10));

        // Already seen: nothing on the next run.
        m_notes->shown.clear();
        // The user file still says 10, but the state file now holds 13, and the larger of the two
        // counts. Without the state file each run would announce the same three again.
        QVERIFY(runOnWorker(env));
        QVERIFY(m_notes->shown.empty());
    }

    void theBackgroundCheckLimitsAndSkips_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<bool>("showAdult");
        QTest::addColumn<int>("requests");
        QTest::newRow("first 25 of 30, adult ones left out") << false << false << 25;
        QTest::newRow("adult ones asked when shown") << false << true << 25;
        QTest::newRow("M3U profile: no request") << true << false << 0;
    }
    // At most 25 series are asked in one run, and those left out don't use up the limit. With 5001
    // and 5002 hidden the run covers 5003 to 5027; when they are shown it covers 5001 to 5025.
    void theBackgroundCheckLimitsAndSkips() {
        QFETCH(bool, m3u);
        QFETCH(bool, showAdult);
        QFETCH(int, requests);
        writeJson(m_data->file("settings.json"), {{"lastProfile", "px"}, {"showAdult", showAdult}});
        Json follows = Json::object();
        for (int i = 1; i <= 30; ++i)
            follows[std::to_string(5000 + i)] = {{"c", 1}};
        writeJson(m_data->file("user_px.json"), {{"followSeries", follows}});
        // The background check has no catalog to tell it which series are adult, so it goes by
        // this list kept for each profile in the state file.
        writeJson(m_data->file("follow_bg.json"), {{"adult", {{"px", {"5001", "5002"}}}}});
        FollowCheckEnv env;
        env.folder = m_data->path();
        env.notifier = m_notes.get();
        Profile p = profile();
        // An M3U list has no series info to ask for, so this profile must cause no request at all.
        if (m3u)
            p = Profile("px", "List", m_fixture->baseUrl() + "/list.m3u", {}, {}, ProfileKind::m3u);
        env.profileById = [p](QString) -> QCoro::Task<std::optional<Profile>> { co_return p; };
        QVERIFY(runOnWorker(env));
        QCOMPARE(m_fixture->count("get_series_info"), requests);
        // Collected as a set of ids, so the test can tell which series were asked and not just how
        // many.
        QSet<QString> asked;
        for (const auto &r : m_fixture->requests())
            if (r.action == "get_series_info")
                asked.insert(r.queryValue("series_id"));
        if (!m3u) {
            QCOMPARE(asked.contains("5001"), showAdult);
            // The first 25 in the file's order, past the skipped ones.
            QVERIFY(asked.contains(showAdult ? "5025" : "5027"));
            QVERIFY(!asked.contains(showAdult ? "5026" : "5028"));
        }
    }
};

QTEST_GUILESS_MAIN(TestFollowService)
#include "tst_follow_service.moc"
