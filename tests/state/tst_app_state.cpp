/*
 * Drives a whole AppState through start-up, profile opening, refresh, catalog builds and deletion,
 * on a temporary data folder and with a scripted source in place of a provider. Scripts are kept
 * by profile id and decide what the source delivers; their gates hold a login or download so that
 * a test can act in the middle of it. Opening a profile finishes before its refresh does, so the
 * tests wait for a phase or for item names before they compare. State, secure store and data
 * folder are taken down in that order, because the state still uses the other two while it closes.
 */
#include "core/clock.h"
#include "core/telemetry.h"
#include "data/catalog/catalog.h"
#include "data/catalog/catalog_builder.h"
#include "data/catalog/catalog_snapshot.h"
#include "l10n/app_localizations.h"
#include "data/iptv_source.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "platform/host_link.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/parked_pool.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <atomic>

using namespace vexo;
using test::FakeIptvSource;

namespace {

// The id does the real work: it selects the script in startState() and names the catalog folder
// and the user file on disk.
Profile xtream(const QString &id, const QString &name) {
    return Profile(id, name, "http://127.0.0.1:1", "user", "pass", ProfileKind::xtream);
}

// A network failure of the kind a provider outage gives.
std::exception_ptr networkFailure() {
    // Wrapped in an exception_ptr so that a script can keep it and raise it at login. The type
    // matters: aFailedRefreshKeepsTheOldCatalog() expects no crash report for it, while a plain
    // runtime_error is reported.
    return std::make_exception_ptr(XtreamException(QStringLiteral("Could not reach the server.")));
}

}  // namespace

// Members are destroyed in reverse order of declaration, so the state goes first, then the secure
// store session and the data folder last. Keep that order when adding members.
class TestAppState : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<AppState> m_state;
    // Shared between the test and the sources built from it, and kept when m_state is replaced, so
    // a second start within one test meets the same answers and counters.
    QHash<QString, std::shared_ptr<FakeIptvSource::Script>> m_scripts;
    // Filled from the end of startState() on. It is cleared between tests, not between two starts
    // in the same test.
    QList<LoadPhase> m_phases;
    int m_captures = 0;

    // Creates the script on first use, so a test may set up answers before the profile or the
    // state exists. The reference into the hash is used only within this call; callers get their
    // own shared pointer.
    std::shared_ptr<FakeIptvSource::Script> script(const QString &profileId) {
        auto &s = m_scripts[profileId];
        if (!s)
            s = std::make_shared<FakeIptvSource::Script>();
        return s;
    }

    // Channels come first, then movies, each in catalog order, joined by commas without spaces. An
    // empty catalog gives an empty string.
    QString itemNames() const {
        QStringList names;
        for (const auto &c : m_state->catalog()->channels())
            names << c->name;
        for (const auto &m : m_state->catalog()->movies())
            names << m->name;
        return names.join(",");
    }

    // The order counts: the factory is in place before init(), so no source is made without a
    // script, and phases are recorded only after the profiles are saved, so the list starts with
    // what the test itself sets off. With an empty list the state has just the profiles already on
    // disk.
    void startState(const QList<Profile> &profiles) {
        m_state = std::make_unique<AppState>();
        m_state->sourceFactory = [this](const Profile &p) -> std::shared_ptr<IptvSource> {
            return std::make_shared<FakeIptvSource>(script(p.id()));
        };
        QVERIFY(test::await(m_state->init()));
        for (const Profile &p : profiles)
            QVERIFY(!test::await(m_state->profiles().upsert(p)).value());
        connect(m_state.get(), &AppState::phaseChanged, this, [this] { m_phases << m_state->phase(); });
    }

    // True means that the opening itself has finished. A refresh it started may still be running,
    // even one held by a closed gate. False means that the wait timed out.
    bool openAndSettle(const Profile &p) {
        QFuture<void> f = m_state->openProfile(p);
        return test::waitFor([&] { return f.isFinished(); });
    }

private Q_SLOTS:
    void init() {
        m_data.reset();  // restore the variable before the next folder takes it
        m_data = std::make_unique<test::DataDir>();
        // The old session has to end before the new one begins; assigning directly would build the
        // new one first.
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("appstate"));
        m_scripts.clear();
        m_phases.clear();
        m_captures = 0;
        Telemetry::reset();
        // The hook counts reports in m_captures. Telemetry is global, so it is reset first to drop
        // whatever an earlier test left, then switched on, so that a count of 0 really means that
        // nothing was reported.
        Telemetry::Hooks hooks;
        hooks.capture = [this](const QString &, const QString &) { ++m_captures; };
        Telemetry::setHooks(hooks);
        Telemetry::setAvailable(true);
        Telemetry::setActive(true);
    }

    // Runs after a failed test too, when a gate may still be closed. Opening them all lets held
    // logins and downloads finish before the state they belong to is destroyed.
    void cleanup() {
        for (auto &s : m_scripts) {
            s->loginGate->open();
            s->downloadGate->open();
        }
        test::settle(50);
        if (m_state) {
            // A copy, because each remove() changes the list behind it. The profiles go while the
            // secure store session is still there.
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                test::await(m_state->profiles().remove(p.id()));
        }
        m_state.reset();
        m_secure.reset();
        // The capture hook points at this object, so it must not stay behind.
        Telemetry::reset();
    }

    // The lists on disk and those of the source differ, so the names tell which of the two is
    // shown at any moment.
    void opensTheCacheThenRefreshes() {
        const Profile a = xtream("pa", "A");
        test::writeLists(m_data->path() + "/catalog/pa", {"Cached One"});
        script("pa")->live = {"Fresh One", "Fresh Two"};
        startState({a});
        QVERIFY(openAndSettle(a));
        QVERIFY(test::waitFor([&] { return itemNames() == "Fresh One,Fresh Two"; }));
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::idle; }));
        // The first idle means that the cached catalog is up, the second that the refresh is done.
        // Comparing the whole list also catches a phase that is skipped or announced twice.
        QCOMPARE(m_phases, (QList<LoadPhase>{LoadPhase::loadingCache, LoadPhase::idle, LoadPhase::refreshing,
                                              LoadPhase::idle}));
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::ready);
        QCOMPARE(m_state->settings().lastProfileId(), std::optional<QString>("pa"));
        QVERIFY(QFile::exists(m_data->path() + "/catalog/pa/account.json"));
    }

    // The first start leaves a snapshot of the built catalog; the next start reads it and writes
    // nothing, unless a list changed since (here in place, with its size and time kept), which
    // shows the list's new content and leaves a new snapshot.
    void aStartReadsTheSnapshotTheLastOneLeftUnlessTheListsChanged() {
        const Profile a = xtream("pa", "A");
        const QString folder = m_data->path() + "/catalog/pa";
        const QString snapshot = catalogSnapshotPath(folder);
        test::writeLists(folder, {"Cached One"});
        // The old state is destroyed before the new one starts, as when the app is closed and
        // opened again. Refreshing on open is switched off so that only the files on disk decide
        // what is shown.
        auto start = [&](const QString &shows) {
            m_state.reset();
            startState({a});
            m_state->settings().setAutoRefreshOnOpen(false);
            QVERIFY(openAndSettle(a));
            QVERIFY2(test::waitFor([&] { return itemNames() == shows; }), qPrintable(itemNames()));
        };
        start("Cached One");
        QVERIFY(test::waitFor([&] { return QFile::exists(snapshot); }));
        // The metadata change time moves with every write and cannot be set back through
        // setFileTime(), so it reveals a rewrite even when the contents come out the same.
        const QDateTime written = QFileInfo(snapshot).metadataChangeTime();

        start("Cached One");
        // Nothing signals that no write took place, so a stray one is given half a second to
        // happen before the times are compared.
        test::settle(500);
        QCOMPARE(QFileInfo(snapshot).metadataChangeTime(), written);

        const QString live = folder + "/get_live_streams.json";
        const QDateTime modified = QFileInfo(live).lastModified();
        QFile f(live);
        // Opened for reading and writing so that the same file is changed in place. Both names
        // have ten characters, which keeps the size.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        QVERIFY(bytes.contains("Cached One"));
        bytes.replace("Cached One", "Cached Two");
        // readAll() has left the position at the end; without the seek the new text would be
        // appended.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
        // The data has to reach the file before its time is set back. Written later, on close, it
        // would give the file a fresh modification time again.
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(QFileInfo(live).lastModified(), modified);

        start("Cached Two");
        QVERIFY(test::waitFor([&] { return QFileInfo(snapshot).metadataChangeTime() != written; }));
        // This start finds the renewed snapshot, which must hold the new content and not that of
        // the first one.
        start("Cached Two");
    }

    // The start profile's catalog is read while the start-up goes on, with the switches as they
    // were then: a switch changed before the profile opens still gives that switch's catalog,
    // both ways, and the start after it reads what the last one left.
    void aSwitchChangedBeforeTheOpenIsWhatTheStartShows() {
        const Profile a = xtream("pa", "A");
        const QString folder = m_data->path() + "/catalog/pa";
        test::writeLists(folder, {"Kanal HD", "Kanal SD"});
        // merge is left empty to keep what the last start saved. The two lists entries differ only
        // in their quality suffix, so they show as one channel when merged and as two when not.
        auto start = [&](std::optional<bool> merge, qsizetype channels) {
            m_state.reset();
            startState({a});
            m_state->settings().setAutoRefreshOnOpen(false);
            if (merge)
                m_state->settings().setMergeChannels(*merge);
            QVERIFY(openAndSettle(a));
            QVERIFY2(test::waitFor([&] { return qsizetype(m_state->catalog()->channels().size()) == channels; }),
                     qPrintable(itemNames()));
            QVERIFY(test::waitFor([&] { return QFile::exists(catalogSnapshotPath(folder)); }));
            // Leaves time for work still going on after the catalog shows, before the next start
            // takes the state down.
            test::settle(200);
        };
        // The sequence covers the default, a change, and a start that only reads that change, in
        // both directions: merged by default 1, switched off 2, still off 2, switched on 1, still
        // on 1.
        start(std::nullopt, 1);
        start(false, 2);
        start(std::nullopt, 2);
        start(true, 1);
        start(std::nullopt, 1);
    }

    // The start begins reading the catalog of the last profile the settings file names before
    // the saved profiles are there. When that profile is no longer saved, the start opens the
    // first saved one and shows that one's catalog.
    void aLastProfileNoLongerSavedIsNotWhatTheStartShows() {
        const Profile b = xtream("pb", "B");
        test::writeLists(m_data->path() + "/catalog/pa", {"Kanal A"});
        test::writeLists(m_data->path() + "/catalog/pb", {"Kanal B"});
        // Only B is saved as a profile, though a catalog folder for "pa" exists. Reading "pa"
        // early would therefore succeed, and its result has to be dropped.
        startState({b});
        m_state->settings().setAutoRefreshOnOpen(false);
        m_state->settings().setLastProfileId(QStringLiteral("pa"));
        // Writes the settings now instead of after the save delay, since the next start has to
        // find "pa" in the file. The switched-off refresh is carried over the same way.
        QVERIFY(test::await(m_state->settings().flush()));
        m_state.reset();
        startState({});
        // The one saved profile is the start's.
        QCOMPARE(m_state->profiles().profiles().size(), 1);
        QVERIFY(openAndSettle(m_state->profiles().profiles().first()));
        QVERIFY2(test::waitFor([&] { return itemNames() == "Kanal B"; }), qPrintable(itemNames()));
        // A late result of the early read could still replace the right catalog, so the names are
        // checked again after a pause.
        test::settle(200);
        QCOMPARE(itemNames(), QStringLiteral("Kanal B"));
    }

    // A switch saved after the save delay while every worker is busy is what the next start
    // reads, though that start's read is queued while the write still waits for a worker.
    void aSwitchSavedWhileTheWorkersAreBusyIsWhatTheNextStartReads() {
        const test::ParkedPool pool;
        bool merge = true;  // as a first start has it
        // One round rarely loses the race: a few dozen lose it nearly always.
        for (int round = 0; round < 100; ++round) {
            // Each round begins by checking what the round before has saved, then flips the
            // switch. The starting value true is therefore tested by the first round against the
            // default.
            m_state.reset();
            startState({});
            QCOMPARE(m_state->settings().mergeChannels(), merge);
            merge = !merge;
            // Takes up the workers of the pool until the gate is released. A null gate means that
            // they could not be held, and the round would prove nothing.
            const auto gate = pool.park();
            QVERIFY(gate);
            {
                // The manual clock is limited to this block: advancing it by the save delay sets
                // off the write at once, and the start that follows runs on normal time again.
                ManualClockScope clock;
                m_state->settings().setMergeChannels(merge);
                clock.clock.advance(SettingsStore::kDebounceMs);  // the write now waits for a worker
            }
            // The workers go on once the next start has asked for the file.
            QTimer::singleShot(0, [gate, workers = pool.workers()] { gate->release(workers); });
            m_state.reset();
        }
        m_state.reset();
        startState({});
        // The last round has no successor to check it, so one more start does. After 100 flips the
        // expected value is true again.
        QCOMPARE(m_state->settings().mergeChannels(), merge);
    }

    void theCachedCatalogShowsWhileTheRefreshRuns() {
        const Profile a = xtream("pa", "A");
        test::writeLists(m_data->path() + "/catalog/pa", {"Cached One"});
        // The gate is closed before the start, so the refresh stays in its download and the cached
        // catalog can be examined without a race.
        script("pa")->downloadGate->closed = true;
        script("pa")->live = {"Fresh"};
        startState({a});
        QVERIFY(openAndSettle(a));
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::refreshing; }));
        QVERIFY2(test::waitFor([&] { return itemNames() == "Cached One"; }), qPrintable(itemNames()));
        // The status describes the running work, not what is visible: it says loading although the
        // cached catalog is already shown.
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::loading);
        script("pa")->downloadGate->open();
        QVERIFY(test::waitFor([&] { return itemNames() == "Fresh"; }));
    }

    void openingBDropsTheResultsOfA() {
        const Profile a = xtream("pa", "A");
        const Profile b = xtream("pb", "B");
        script("pa")->downloadGate->closed = true;
        script("pa")->live = {"From A"};
        script("pb")->live = {"From B"};
        startState({a, b});
        m_state->openProfile(a);
        // The counter rises before the gate holds the download, so 1 means that A's download is
        // under way and stuck.
        QVERIFY(test::waitFor([&] { return script("pa")->downloads == 1; }));
        QFuture<RefreshOutcome> refreshA = m_state->refresh();
        QVERIFY(openAndSettle(b));
        script("pa")->downloadGate->open();
        QVERIFY(test::waitFor([&] { return refreshA.isFinished(); }));
        // The caller of A's refresh still gets an answer. It is neither ok nor an error, since the
        // work was overtaken by opening B.
        QCOMPARE(refreshA.result().kind, RefreshOutcomeKind::superseded);
        QVERIFY(test::waitFor([&] { return itemNames() == "From B"; }));
        // Time for A's released download to do harm, if it could, before the names are compared
        // again.
        test::settle(100);
        QCOMPARE(itemNames(), QString("From B"));
        QCOMPARE(m_state->active()->id(), QString("pb"));
        // A's lists were dropped before they reached the disk as well, so not even the cache of A
        // changes after the switch.
        QVERIFY(!QFile::exists(m_data->path() + "/catalog/pa/get_live_streams.json"));
    }

    void aFailedRefreshKeepsTheOldCatalog() {
        const Profile a = xtream("pa", "A");
        test::writeLists(m_data->path() + "/catalog/pa", {"Cached One"});
        // The failure comes at login, before any list is downloaded, so the files in the cache are
        // untouched.
        script("pa")->loginFailure = networkFailure;
        startState({a});
        QVERIFY(openAndSettle(a));
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::error; }));
        QCOMPARE(itemNames(), QString("Cached One"));
        QVERIFY(m_state->staleListReason().has_value());
        QVERIFY(!m_state->staleListReason()->isEmpty());
        // Phase and status part ways here: the phase is error because the refresh failed, the
        // status stays ready because a usable catalog is shown, and staleListReason() says why it
        // is old.
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::ready);
        QCOMPARE(m_captures, 0);  // an ordinary network failure is not a crash report
        QCOMPARE(m_state->statusLine(), QString());
    }

    void aFirstRefreshThatFailsLeavesAnErrorState() {
        const Profile a = xtream("pa", "A");
        script("pa")->loginFailure = [] { return std::make_exception_ptr(std::runtime_error("parser broke")); };
        startState({a});
        QVERIFY(openAndSettle(a));
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::error; }));
        // No lists were on disk, so there is nothing to fall back on and the status itself becomes
        // error, unlike after a failure with a cached catalog.
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::error);
        QVERIFY(!m_state->staleListReason());  // nothing older is shown
        QCOMPARE(m_captures, 1);  // not a network failure: reported
    }

    void twoRefreshesShareOneRun() {
        const Profile a = xtream("pa", "A");
        test::writeLists(m_data->path() + "/catalog/pa", {"Cached One"});
        startState({a});
        m_state->settings().setAutoRefreshOnOpen(false);
        QVERIFY(openAndSettle(a));
        // Even without an automatic refresh, opening logs in once. Waiting for that login keeps it
        // from mixing with the refreshes below.
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::idle && script("pa")->logins == 1; }));
        const int before = script("pa")->downloads;
        // Holds the first refresh in its download, so the second call is sure to find it running.
        // Only one more download may be counted, yet both callers get ok.
        script("pa")->downloadGate->closed = true;
        QFuture<RefreshOutcome> one = m_state->refresh();
        QFuture<RefreshOutcome> two = m_state->refresh();
        script("pa")->downloadGate->open();
        QVERIFY(test::waitFor([&] { return one.isFinished() && two.isFinished(); }));
        QCOMPARE(script("pa")->downloads, before + 1);
        QCOMPARE(one.result().kind, RefreshOutcomeKind::ok);
        QCOMPARE(two.result().kind, RefreshOutcomeKind::ok);
    }

    void refreshWithoutAProfileIsNoAccount() {
        startState({});
        QFuture<RefreshOutcome> r = m_state->refresh();
        // Finished on return, without the event loop having to run: there is nothing to wait for.
        QVERIFY(r.isFinished());
        QCOMPARE(r.result().kind, RefreshOutcomeKind::noAccount);
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::noAccount);
    }

    void aBuildUsesTheSettingsInForce() {
        const Profile a = xtream("pa", "A");
        script("pa")->live = {"TR: Show TV HD", "TR: Show TV SD"};
        script("pa")->downloadGate->closed = true;
        startState({a});
        // The returned future is not awaited, because the test has to act while the lists are
        // still downloading.
        m_state->openProfile(a);
        QVERIFY(test::waitFor([&] { return script("pa")->downloads == 1; }));
        m_state->settings().setMergeChannels(false);  // changed while the lists download
        script("pa")->downloadGate->open();
        // Idle alone would not do, since the phase is also idle after the cache step, when the
        // catalog is still empty.
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::idle && !m_state->catalog()->isEmpty(); }));
        QCOMPARE(m_state->catalog()->channels().size(), size_t(2));  // unmerged, as the settings now say
    }

    void aSettingChangedDuringTheBuildBuildsAgain() {
        const Profile a = xtream("pa", "A");
        script("pa")->live = {"TR: Show TV HD", "TR: Show TV SD"};
        startState({a});
        // The first build waits on the worker until the test has changed the setting.
        auto started = std::make_shared<std::atomic<int>>(0);
        // Starts without permits, so the first build blocks in acquire() until the test releases
        // one. All four objects are shared by value with the builder, which runs on a worker and
        // may outlive this function if a check fails.
        auto release = std::make_shared<QSemaphore>(0);
        auto merges = std::make_shared<QList<bool>>();
        auto mutex = std::make_shared<QMutex>();
        m_state->catalogBuilder = [started, release, merges, mutex](const QString &folder, bool merge, bool adult) {
            {
                QMutexLocker lock(mutex.get());
                merges->append(merge);
            }
            // fetch_add() returns the value from before, so just the first build sees 0 and waits;
            // later ones go straight through.
            if (started->fetch_add(1) == 0)
                release->acquire();
            return buildCatalogFromDir(folder, merge, adult);
        };
        m_state->openProfile(a);
        QVERIFY(test::waitFor([&] { return started->load() == 1; }));
        m_state->settings().setMergeChannels(false);
        release->release();
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::idle && !m_state->catalog()->isEmpty(); }));
        QCOMPARE(m_state->catalog()->channels().size(), size_t(2));
        QMutexLocker lock(mutex.get());
        // Exactly two builds: the first with the old setting, whose result is not kept, and one
        // more with the new one.
        QCOMPARE(*merges, (QList<bool>{true, false}));
    }

    void languageMatchesAreCachedPerItemAndRevision() {
        const Profile a = xtream("pa", "A");
        test::writeLists(m_data->path() + "/catalog/pa", {"Cached One"});
        startState({a});
        m_state->settings().setAutoRefreshOnOpen(false);
        QVERIFY(openAndSettle(a));
        UserStore *user = m_state->user();
        QVERIFY(user);

        // These items are made by hand and are in no catalog. langMatch() works from the key and
        // the language hint alone.
        Movie movie;
        movie.key = "movie:1";
        movie.langInfo = LangInfo{{"en"}, {}, {}, false, false};
        Channel channel;
        channel.key = "live:show";
        channel.langInfo = movie.langInfo;

        // No preferences: nothing is matched.
        QVERIFY(!m_state->langFeatureActive());
        QCOMPARE(m_state->langMatch(movie), std::optional<LangMatch>());

        LangPrefs wantTurkish;
        wantTurkish.audioWanted = {"tr"};
        m_state->settings().setLangPrefsJson(wantTurkish.toJson());
        QVERIFY(m_state->langFeatureActive());
        QCOMPARE(m_state->langMatch(channel), std::optional<LangMatch>());  // live items never match
        // The item has English audio and Turkish is wanted, which makes a mismatch. That answer is
        // now stored under "movie:1".
        QCOMPARE(m_state->langMatch(movie), std::optional<LangMatch>(LangMatch::mismatch));

        // The answer is kept per key: the item's own hint is not read again ...
        movie.langInfo = LangInfo{{"tr"}, {}, {}, false, false};
        QCOMPARE(m_state->langMatch(movie), std::optional<LangMatch>(LangMatch::mismatch));
        // ... until the user store learns a language, for any item.
        user->setLangInfo("movie:2", LangInfo{{"de"}, {}, {}, false, true});
        // Learning about "movie:2" makes the answer for "movie:1" outdated as well. It is worked
        // out anew, reads the changed hint, Turkish, and becomes a match.
        QCOMPARE(m_state->langMatch(movie), std::optional<LangMatch>(LangMatch::match));

        // What the store learnt wins over the item's own hint.
        user->setLangInfo("movie:1", LangInfo{{"en"}, {}, {}, false, true});
        QCOMPARE(m_state->langFor(movie)->audio, QStringList{"en"});
        QCOMPARE(m_state->langMatch(movie), std::optional<LangMatch>(LangMatch::mismatch));

        // A settings change drops the cache and the preferences.
        LangPrefs wantEnglish;
        wantEnglish.audioWanted = {"en"};
        m_state->settings().setLangPrefsJson(wantEnglish.toJson());
        // Nothing was learnt in between, only the wish changed: English is wanted now and the
        // store holds English for this key.
        QCOMPARE(m_state->langMatch(movie), std::optional<LangMatch>(LangMatch::match));
    }

    void deletingTheActiveProfileOpensTheNext() {
        const Profile a = xtream("pa", "A");
        const Profile b = xtream("pb", "B");
        const Profile c = xtream("pc", "C");
        for (const QString &id : {"pa", "pb", "pc"})
            test::writeLists(m_data->path() + "/catalog/" + id, {"Channel of " + id});
        startState({a, b, c});
        QVERIFY(openAndSettle(b));
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::idle; }));
        // The user file is written only after a delay. Forcing it out first makes sure there is a
        // file whose removal can be checked below.
        QVERIFY(test::await(m_state->flushAll()));
        QVERIFY(QFile::exists(m_data->path() + "/user_pb.json"));
        QVERIFY(test::await(m_state->deleteProfile(b)));
        // The active profile changes from B to A, the first one left, while the folders of A and C
        // have to stay.
        QVERIFY(test::waitFor([&] { return m_state->active() && m_state->active()->id() == "pa"; }));
        QVERIFY(!QDir(m_data->path() + "/catalog/pb").exists());
        QVERIFY(!QFile::exists(m_data->path() + "/user_pb.json"));
        QVERIFY(QDir(m_data->path() + "/catalog/pa").exists());
        QVERIFY(QDir(m_data->path() + "/catalog/pc").exists());
        QCOMPARE(m_state->profiles().profiles().size(), 2);
    }

    // A change made to the old profile's data while the next one loads is on disk once the
    // switch is done, without waiting for the save delay.
    void switchingProfilesWritesTheOldStoreLast() {
        const Profile a = xtream("pa", "A");
        const Profile b = xtream("pb", "B");
        startState({a, b});
        QVERIFY(openAndSettle(a));
        ManualClockScope clock;  // the save delay never runs out by itself
        QFuture<void> next = m_state->openProfile(b);
        // The call is made without returning to the event loop, so the switch cannot have finished
        // and user() still gives A's store.
        m_state->user()->toggleFavorite("live:9");  // still A's store while B's loads
        QVERIFY(test::waitFor([&] { return next.isFinished(); }));
        QCOMPARE(m_state->active()->id(), QString("pb"));
        // The file is opened anew on every try; as long as it is missing or unfinished, the
        // condition is just false.
        QVERIFY(test::waitFor([&] {
            QFile f(m_data->path() + "/user_pa.json");
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("live:9");
        }));
    }

    void deletingTheLastProfileLeavesNoneActive() {
        const Profile a = xtream("pa", "A");
        startState({a});
        QVERIFY(openAndSettle(a));
        QVERIFY(test::waitFor([&] { return m_state->phase() == LoadPhase::idle; }));
        QVERIFY(test::await(m_state->deleteProfile(a)));
        QVERIFY(!m_state->active());
        // The remembered profile has to go too, or the next start would look for one that no
        // longer exists.
        QCOMPARE(m_state->settings().lastProfileId(), std::optional<QString>());
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::noAccount);
    }

    // The date column is an index into the array in the test function, since the rows differ in
    // the kind of date, not in the day. With an unreadable date the sentence about expiry is left
    // out and only the advice remains.
    void accountIssueTexts_data() {
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("date");  // 0 local, 1 UTC, 2 unreadable
        QTest::addColumn<QString>("body");
        QTest::newRow("expired, English date") << false << "Expired" << 0
            << "It expired on 3/7/2024. Renew it with your provider to keep watching.";
        QTest::newRow("expired, Turkish date") << true << "Expired" << 0
            << QString::fromUtf8("Süresi 07.03.2024 tarihinde doldu. İzlemeye devam etmek için sağlayıcınızdan yenileyin.");
        QTest::newRow("expired, UTC date") << false << "Expired" << 1
            << "It expired on 3/7/2024. Renew it with your provider to keep watching.";
        QTest::newRow("expired, unreadable date") << false << "Expired" << 2
            << "Renew it with your provider to keep watching.";
        QTest::newRow("not active") << false << "Suspended" << 0
            << "Your provider reports the account status as \"Suspended\". Please contact your provider.";
    }
    void accountIssueTexts() {
        QFETCH(bool, turkish);
        QFETCH(QString, status);
        QFETCH(int, date);
        QFETCH(QString, body);
        AccountInfo info;
        info.status = status;
        // Noon in UTC falls on 7 March in every zone less than twelve hours ahead, so the expected
        // text does not depend on where the test runs.
        const QDateTime dates[] = {QDateTime(QDate(2024, 3, 7), QTime(21, 30)),
                                   QDateTime(QDate(2024, 3, 7), QTime(12, 0), Qt::UTC), QDateTime()};
        info.expiry = dates[date];
        const auto issue = AccountIssue::from(info);
        QVERIFY(issue);
        // The casts are needed because the two branches are different classes, and the conditional
        // operator finds no common type for them by itself.
        const AppLocalizations &texts =
            turkish ? static_cast<const AppLocalizations &>(AppLocalizationsTr::instance())
                    : static_cast<const AppLocalizations &>(AppLocalizationsEn::instance());
        QCOMPARE(AccountIssueL10n::body(*issue, texts), body);
    }

    // An offset of 0 stands for no expiry date at all, not for one that is due today. A kind of -1
    // stands for no issue.
    void accountIssues_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("expiryOffsetDays");
        QTest::addColumn<int>("kind");  // -1: none
        // The status is trimmed and compared without regard to case. An active or empty one is
        // still an issue once the date has passed.
        QTest::newRow("active, past expiry") << " Active " << qint64(-1) << int(AccountIssueKind::expired);
        QTest::newRow("empty, past expiry") << "" << qint64(-3) << int(AccountIssueKind::expired);
        QTest::newRow("banned any case") << "BaNNed" << qint64(0) << int(AccountIssueKind::disabled);
        QTest::newRow("suspended") << "Suspended" << qint64(0) << int(AccountIssueKind::notActive);
        QTest::newRow("empty, future expiry") << "" << qint64(5) << -1;
        QTest::newRow("active, no expiry") << "active" << qint64(0) << -1;
    }
    void accountIssues() {
        QFETCH(QString, status);
        QFETCH(qint64, expiryOffsetDays);
        QFETCH(int, kind);
        AccountInfo info;
        info.status = status;
        if (expiryOffsetDays != 0)
            info.expiry = QDateTime::fromMSecsSinceEpoch(Clock::nowMs()).addDays(expiryOffsetDays);
        const auto issue = AccountIssue::from(info);
        QCOMPARE(issue ? int(issue->kind) : -1, kind);
        if (issue && issue->kind == AccountIssueKind::notActive)
            QCOMPARE(AccountIssueL10n::body(*issue, AppLocalizationsEn::instance()),
                     QString("Your provider reports the account status as \"Suspended\". Please contact your provider."));
    }
};

// A core application is enough here: the tests need an event loop but no windows.
QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
