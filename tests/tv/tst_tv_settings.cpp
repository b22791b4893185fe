// The TV settings page's view-model over a real app state, its stores and the real adult lock
// (a PIN record in memory), with the page's questions answered by the test: the rows each build
// shows and their conditions, that every control stores what it says and redraws in place, the
// notes, the account menu's flows, the PIN flows and the pickers' hand-over.
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "features/media/tv_media_resume.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "platform/platform_tag.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "tv/settings/tv_settings_pickers.h"
#include "tv/settings/tv_settings_screen.h"
#include "tv_home_fixture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// Expected texts come from the English instance directly, not through UiLanguage. The page follows
// UiLanguage, which init() sets to English, so the two sides agree only while both stay English.
const AppLocalizations &en() { return AppLocalizationsEn::instance(); }

// User name and password stay empty, so whatever the page concludes about the account (its host,
// whether it can sync) has to come from the URL alone.
Profile m3uProfile(const QString &id, const QString &url) {
    return Profile(id, "List", url, QString(), QString(), ProfileKind::m3u);
}

// Gives the keys in the order the row holds them. A null row gives an empty list, so callers may
// pass row() straight in without checking it first.
QStringList buttonKeys(const TvSettingsRow *row) {
    QStringList out;
    if (row)
        for (const QVariant &b : row->data.value("buttons").toList())
            out << b.toMap().value("key").toString();
    return out;
}

// A missing row or an unknown key gives an empty map. Reading "enabled" or "selected" from it
// yields false and "label" an empty string, so a check that expects true or a text fails cleanly
// instead of crashing.
QVariantMap button(const TvSettingsRow *row, const QString &key) {
    if (row)
        for (const QVariant &b : row->data.value("buttons").toList())
            if (b.toMap().value("key").toString() == key)
                return b.toMap();
    return {};
}

}  // namespace

// One object serves all test functions and data rows. A test starts an app state in m_home,
// openPage() builds the view-model over it with services that record what was asked and answer
// from the members below, then press() runs a control's action by its key and the test reads the
// rows and the stores back. init() puts the answers and records back to their defaults before each
// run, and cleanup() drops the page before the state it points into.
class TestTvSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<test::HomeFixture> m_home;
    // Holds raw pointers into m_home (the state and the lock), so it must go first. It is declared
    // after m_home, which makes the destructor follow the same order as cleanup().
    std::unique_ptr<TvSettingsScreenModel> m_page;
    // What the page asked.
    QList<TvConfirm> m_asked;
    // Read at the moment the page asks, not when the services are set, so a test can change the
    // answer between two steps on the same page.
    bool m_yes = true;
    QStringList m_pins;  // prompts of the PIN asks
    // The third argument of each PIN ask, in step with m_pins. Deleting an account is expected to
    // ask with false.
    QList<bool> m_pinUnlocks;
    bool m_pinPasses = true;
    std::optional<QString> m_newPin;
    // What the account menu returns: "edit", "delete" or "use" for a choice, nothing for Cancel.
    std::optional<QString> m_menuAnswer;
    // One entry for each time the menu was opened, so its size also tells a waiting test that the
    // menu has come up.
    QList<bool> m_menuActive;
    QStringList m_pages;
    int m_homes = 0;
    int m_minis = 0;
    QList<bool> m_autostarts;
    int m_setups = 0;
    QTemporaryDir m_resumeDir;

    // Usable only after m_home has been made, by startApp() or by the test itself.
    AppState *state() { return m_home->state(); }
    SettingsStore &settings() { return state()->settings(); }

    // A failed QVERIFY in here returns from this helper only. The calling test is marked as failed
    // but runs on to its next line.
    void startApp(const QList<Profile> &profiles) {
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->app.start(profiles));
    }
    // The state, lock, identity and services are all handed over before start(), which gives the
    // page its rows. A setting that must show in the first build has to be stored before this
    // call, as smallWindowAndItsSizes does.
    void openPage() {
        m_page = std::make_unique<TvSettingsScreenModel>();
        m_page->setState(state());
        // The fixture's lock is optional; without one the page gets a null lock.
        m_page->setLock(m_home->lock ? &m_home->lock->lock : nullptr);
        m_page->setIdentity(nullptr);
        TvSettingsServices s;
        // None of these coroutines awaits anything. A QCoro task starts running when it is called,
        // so each one records the question and has its answer ready before the call returns.
        s.confirm = [this](QQuickItem *, TvConfirm ask) -> QCoro::Task<bool> {
            m_asked << ask;
            co_return m_yes;
        };
        s.askPin = [this](QQuickItem *, QString message, bool unlock) -> QCoro::Task<bool> {
            m_pins << message;
            m_pinUnlocks << unlock;
            co_return m_pinPasses;
        };
        // Copies: a returned member would be moved out of the test's hands.
        s.askNewPin = [this](QQuickItem *) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> pin = m_newPin;
            co_return pin;
        };
        s.accountMenu = [this](QQuickItem *, Profile, bool active) -> QCoro::Task<std::optional<QString>> {
            m_menuActive << active;
            std::optional<QString> answer = m_menuAnswer;
            co_return answer;
        };
        s.openSetup = [this](QQuickItem *, std::optional<Profile>) -> QCoro::Task<> {
            ++m_setups;
            co_return;
        };
        s.openPage = [this](QQuickItem *, QString title) -> QCoro::Task<> {
            m_pages << title;
            co_return;
        };
        s.goHome = [this](QQuickItem *) { ++m_homes; };
        s.closeMini = [this] { ++m_minis; };
        s.autostart = [this](bool on) -> QCoro::Task<> {
            m_autostarts << on;
            co_return;
        };
        m_page->setServices(std::move(s));
        m_page->start();
    }
    const TvSettingsRow *row(const QString &key) { return m_page->rows()->row(key); }
    // "<absent>" keeps a missing row apart from a row whose text is empty, and shows up readably
    // in a failed comparison.
    QString text(const QString &key) {
        const TvSettingsRow *r = row(key);
        return r ? r->data.value("text").toString() : QString("<absent>");
    }
    // An absent row reads as off too. Where a test expects off, another check on the same row
    // tells the two cases apart.
    bool on(const QString &key) {
        const TvSettingsRow *r = row(key);
        return r && r->data.value("on").toBool();
    }
    // Takes the key of a whole row or of one button inside a row. hasAction() is checked first so
    // that a key the current build doesn't show fails with its name, and the action's task is
    // awaited, so what it stores itself can be read on the next line.
    void press(const QString &key) {
        QVERIFY2(m_page->hasAction(key), qPrintable(key));
        QVERIFY(test::await(m_page->runAction(key)));
    }

private Q_SLOTS:
    // Runs once for the whole class. The store is a process-wide singleton and stays bound to this
    // folder for all tests, so resume points carry over from one test to the next unless something
    // deletes them.
    void initTestCase() {
        // The process's home-media resume store, where "Delete All Watch History" reaches.
        TvMediaResume::instance()->bindToFolder(m_resumeDir.path());
    }
    // Qt Test calls this before each test function and before each data row. The language and the
    // platform tag are process-wide, so they are set again here; a test that wants another
    // platform changes the tag after this and before openPage().
    void init() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        setPlatformTag("android-tv");
        m_asked.clear();
        m_yes = true;
        m_pins.clear();
        m_pinUnlocks.clear();
        m_pinPasses = true;
        m_newPin.reset();
        m_menuAnswer.reset();
        m_menuActive.clear();
        m_pages.clear();
        m_homes = m_minis = m_setups = 0;
        m_autostarts.clear();
    }
    // The page goes before the home because it points into its state and lock. Both resets do
    // nothing when a test never made the object.
    void cleanup() {
        m_page.reset();
        m_home.reset();
        setPlatformTag("desktop");
    }

    // Without a settings store only the couldn't-load page shows.
    void noSettingsGivesTheUnavailablePage() {
        // A bare state with no fixture and no stores behind it. The page must still start without
        // crashing, report itself unavailable and leave the row model empty.
        AppState bare;
        TvSettingsScreenModel page;
        page.setState(&bare);
        page.start();
        QVERIFY(!page.available());
        QCOMPARE(page.rows()->rowCount(), 0);
    }

    // With no account, the rows that act on a list (its title, merging, background refresh) are
    // left out altogether. The clear buttons read as not enabled, and the ratings button and its
    // note are missing, as nothing has been rated.
    void noProfile() {
        startApp({});
        openPage();
        QVERIFY(m_page->available());
        QCOMPARE(text("tvAccountNone"), en().tvAccountNoneYet());
        QVERIFY(button(row("tvAccountButtons"), "tvAddAccount").value("primary").toBool());
        QVERIFY(!row("tvListTitle"));
        QVERIFY(!row("tvMergeChannels"));
        QVERIFY(!row("tvAutoRefresh"));
        const TvSettingsRow *privacy = row("tvPrivacyButtons");
        QVERIFY(!button(privacy, "tvClearRecent").value("enabled").toBool());
        QVERIFY(!button(privacy, "tvDeleteHistory").value("enabled").toBool());
        QVERIFY(!buttonKeys(privacy).contains("tvDeleteRatings"));
        QVERIFY(!row("tvRatingsNote"));
        QCOMPARE(text("tvSyncNeeds"), en().tvSyncNeedsAccount());
        const QVariantMap sync = button(row("tvSyncButtons"), "tvSyncToggle");
        QCOMPARE(sync.value("label").toString(), QString("Sync: Off"));
        QVERIFY(!sync.value("enabled").toBool());
        // No device id yet: the label and ": " with nothing after it.
        QCOMPARE(row("tvDeviceCode")->data.value("label").toString() + row("tvDeviceCode")->data.value("code").toString(),
                 QString("Device Code: "));
    }

    // What decides is whether the account carries a login: an Xtream profile does, and an M3U link
    // does when its query holds a user name and password. A plain list link has neither and can't
    // sync.
    void publicM3uAndNotSyncedYet_data() {
        QTest::addColumn<QString>("url");  // empty: an Xtream account
        QTest::addColumn<bool>("syncs");
        QTest::newRow("public M3U link") << "http://lists.example/tv.m3u" << false;
        QTest::newRow("M3U with a login") << "http://h.example/get.php?username=u&password=p&type=m3u" << true;
        QTest::newRow("Xtream") << "" << true;
    }
    void publicM3uAndNotSyncedYet() {
        QFETCH(QString, url);
        QFETCH(bool, syncs);
        const Profile profile = url.isEmpty() ? test::shellProfile("p1", "One") : m3uProfile("m1", url);
        startApp({profile});
        // Stored before the account is opened; after openAndIdle() it would come too late for that
        // opening.
        settings().setAutoRefreshOnOpen(false);
        QVERIFY(m_home->app.openAndIdle(profile));
        // Switched on for all three accounts alike. The public link must still read "Sync: Off",
        // so the label depends on what the account can do as well as on the stored setting.
        settings().setSyncHistory(true);
        openPage();
        const QVariantMap sync = button(row("tvSyncButtons"), "tvSyncToggle");
        QCOMPARE(sync.value("enabled").toBool(), syncs);
        QCOMPARE(sync.value("label").toString(), syncs ? QString("Sync: On") : QString("Sync: Off"));
        // The two texts exclude each other: an account that can sync shows when it last did, any
        // other shows why it can't.
        if (syncs) {
            QCOMPARE(text("tvLastSynced"), QString("Not synced yet"));
            QVERIFY(!row("tvSyncNeeds"));
        } else {
            QVERIFY(!row("tvLastSynced"));
            QCOMPARE(text("tvSyncNeeds"), en().m3uPublicListNoAccount());
        }
    }

    // The functions under test need no page, so each row calls one while the table is being built
    // and stores its result. texts() then only compares two strings.
    void texts_data() {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("want");
        const auto note = [](RefreshOutcomeKind k, std::optional<QString> m = std::nullopt) {
            const auto n = tvRefreshNote(en(), RefreshOutcome{k, m});
            return n ? n->first + (n->second ? " [failure]" : "") : QString("<none>");
        };
        QTest::newRow("refresh ok") << note(RefreshOutcomeKind::ok) << "List updated";
        QTest::newRow("refresh noAccount") << note(RefreshOutcomeKind::noAccount) << "Add an IPTV account first.";
        QTest::newRow("refresh failed with a message")
            << note(RefreshOutcomeKind::failed, QString("HTTP 500")) << "Couldn't refresh: HTTP 500 [failure]";
        QTest::newRow("refresh failed without one")
            << note(RefreshOutcomeKind::failed) << "Couldn't refresh: Something went wrong. Please try again. [failure]";
        // A superseded refresh gives no note at all, unlike a failed one without a message, which
        // falls back to a general text.
        QTest::newRow("refresh superseded") << note(RefreshOutcomeKind::superseded) << "<none>";
        QTest::newRow("xtream without a host")
            << tvAccountSubtitle(Profile("a", "A", "", "alice", "pw", ProfileKind::xtream), en()) << "alice";
        QTest::newRow("xtream with a host")
            << tvAccountSubtitle(Profile("a", "A", "http://tv.example:8080", "alice", "pw", ProfileKind::xtream), en())
            << "alice • tv.example";
        QTest::newRow("m3u") << tvAccountSubtitle(m3uProfile("m", "http://lists.example/a.m3u"), en())
                             << "M3U • lists.example";
        // The kind and the separator stay even when no host can be read, whereas an Xtream account
        // without a host shows the user name alone.
        QTest::newRow("m3u without a host") << tvAccountSubtitle(m3uProfile("m", ""), en()) << "M3U • ";
        QTest::newRow("languages: none") << tvSettingsLangList(en(), {}) << "None";
        QTest::newRow("languages: none (tr)") << tvSettingsLangList(AppLocalizationsTr::instance(), {}) << "Seçilmedi";
        // The codes go in as "en", "tr" and come out as "Turkish, English": the names follow the
        // picker's own order, not the order of choosing.
        QTest::newRow("languages: the list's order") << tvSettingsLangList(en(), {"en", "tr"}) << "Turkish, English";
        QTest::newRow("languages: outside the list left out") << tvSettingsLangList(en(), {"xx", "de"}) << "German";
        // Stepping on from the last preset wraps to the first, so controlsOnly leads back to
        // channelVolume and its label.
        QTest::newRow("arrow preset after the last") << tvSettingsArrowLabel(en(), tvSettingsCycle(
                                                                                       QList<TvLiveArrows>{TvLiveArrows::channelVolume, TvLiveArrows::volumeChannel,
                                                                                                           TvLiveArrows::allChannel, TvLiveArrows::controlsOnly},
                                                                                       TvLiveArrows::controlsOnly))
                                                     << "◄► channel · ▲▼ volume";
        // A value that isn't in the list restarts the cycle at its first entry: 9 in {1, 2, 3}
        // gives 1. The subtitle colours rely on the same rule.
        QTest::newRow("cycle: a value not in the list") << QString::number(tvSettingsCycle(QList<int>{1, 2, 3}, 9)) << "1";
        // The column holds strings, so the comparison is turned into "1" for true. Only the fact
        // that the two addresses differ is checked, not what they are.
        QTest::newRow("privacy tr") << QString::number(tvPrivacyPolicyUrl("tr") != tvPrivacyPolicyUrl("en")) << "1";
        QTest::newRow("privacy de is English") << tvPrivacyPolicyUrl("de") << tvPrivacyPolicyUrl("en");
    }
    void texts() {
        QFETCH(QString, got);
        QFETCH(QString, want);
        QCOMPARE(got, want);
    }

    // The middle of the text depends on the clock, so only its start and end are compared. The
    // three numbers at the end are the sizes of the fixture's catalog.
    void listStateOfAnOpenCatalog() {
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->openWith(test::homeCatalog()));
        openPage();
        const QString s = text("tvListState");
        QVERIFY2(s.startsWith("Last updated: ") && s.endsWith(" • 5 / 4 / 2"), qPrintable(s));
    }

    // A switch stores its setting, redraws only its own row, and keeps its key's place.
    void switchesStoreAndRedrawInPlace_data() {
        // Each row pairs the key of a control on the page with the name its value has in the
        // settings record. The two often differ: "tvPosterTitles" is stored as "showTitles".
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("setting");
        QTest::newRow("background refresh") << "tvAutoRefresh" << "autoRefresh";
        QTest::newRow("poster titles") << "tvPosterTitles" << "showTitles";
        QTest::newRow("focus search") << "tvFocusSearch" << "focusSearch";
        QTest::newRow("catch-up ask") << "tvLiveCatchUpAsk" << "tvLiveCatchUpAsk";
        QTest::newRow("time shift") << "tvTimeShift" << "tvTimeShift";
        QTest::newRow("recently watched") << "tvRecordHistory" << "recordHistory";
        QTest::newRow("usage data") << "tvUsageAnalytics" << "usageAnalytics";
        QTest::newRow("grid") << "tvMediaGrid" << "mediaGrid";
        QTest::newRow("posters") << "tvPostersAuto" << "postersAuto";
    }
    void switchesStoreAndRedrawInPlace() {
        QFETCH(QString, key);
        QFETCH(QString, setting);
        // An open catalog is needed here, since rows such as "tvAutoRefresh" don't exist without
        // an account.
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->openWith(test::homeCatalog()));
        openPage();
        // Checks the model's contract (valid indexes, matching begin and end signals) on each
        // change the press causes, and reports a breach as a test failure.
        QAbstractItemModelTester tester(m_page->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const bool was = on(key);
        const int at = m_page->rows()->indexOf(key);
        // A model reset would make a view drop and rebuild all its rows, and lose its focus with
        // them. The press must therefore cause no reset, and lastTouched() must count exactly one
        // row.
        QSignalSpy reset(m_page->rows(), &QAbstractItemModel::modelReset);
        press(key);
        QCOMPARE(on(key), !was);
        QCOMPARE(m_page->rows()->indexOf(key), at);
        QCOMPARE(m_page->lastTouched(), 1);
        QCOMPARE(reset.count(), 0);
        // Read from the raw record, not through a getter, so a value that is only a default
        // doesn't pass for a stored one. Presence is checked first because the read after it needs
        // the key to be there.
        const Json raw = settings().rawValues();
        QVERIFY2(raw.contains(setting.toStdString()), qPrintable(setting));
        QCOMPARE(raw[setting.toStdString()].get<bool>(), !was);
    }

    // "Merge Identical Channels" off builds the catalog again from the cached lists, unmerged.
    void mergeOffRebuildsTheCatalog() {
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->openWith(test::homeCatalog({.merged = true})));
        QList<bool> merges;
        const CatalogPtr unmerged = test::homeCatalog();
        // Stands in for the build from cached lists and notes which merge flag it was given. It
        // refers to locals of this function, so the wait below sees the rebuild through before
        // they go.
        state()->catalogBuilder = [&](const QString &, bool merge, bool) {
            merges << merge;
            return merge ? test::homeCatalog({.merged = true}) : unmerged;
        };
        openPage();
        press("tvMergeChannels");
        // The press doesn't wait for the new catalog, so this does. It compares with the very
        // catalog the builder returned, and the check after it shows that one build was asked for,
        // with merging off.
        QVERIFY(test::waitFor([&] { return state()->catalog() == unmerged; }));
        QCOMPARE(merges, QList<bool>{false});
        QVERIFY(!settings().mergeChannels());
    }

    void smallWindowAndItsSizes() {
        startApp({});
        // 30 isn't one of the sizes offered (25, 33, 40, 50, 66). The page marks 33, which is 3
        // away while 25 is 5 away.
        settings().setTvMiniSize(30);
        openPage();
        QVERIFY(button(row("tvMiniSizes"), "tvMiniSize-33").value("selected").toBool());
        QCOMPARE(button(row("tvMiniSizes"), "tvMiniSize-66").value("label").toString(), QString("%66"));
        press("tvMiniSize-50");
        QCOMPARE(settings().tvMiniSize(), 50);
        // Switching the small window off closes the one that may be open and takes the row of
        // sizes away. The chosen size stays stored, so 50 is selected again once the switch is
        // back on.
        press("tvMiniPlayer");
        QCOMPARE(m_minis, 1);
        QVERIFY(!row("tvMiniSizes"));
        press("tvMiniPlayer");
        QVERIFY(button(row("tvMiniSizes"), "tvMiniSize-50").value("selected").toBool());
    }

    void themeAndBackdrop() {
        startApp({});
        openPage();
        // Nothing has been stored yet, so this is the default theme. Exactly one theme may be
        // marked, which is why the old row is checked along with the new one after the press.
        QVERIFY(row("tvTheme-black")->data.value("selected").toBool());
        QCOMPARE(row("tvTheme-dark")->data.value("title").toString(), QString("Graphite"));
        press("tvTheme-light");
        QCOMPARE(settings().themeVariant(), AppThemeVariant::light);
        QVERIFY(row("tvTheme-light")->data.value("selected").toBool());
        QVERIFY(!row("tvTheme-black")->data.value("selected").toBool());
        press("tvBackdrop-glow");
        QCOMPARE(settings().backdrop(), AppBackdrop::glow);
        QVERIFY(button(row("tvBackdrops"), "tvBackdrop-glow").value("selected").toBool());
        QVERIFY(!buttonKeys(row("tvBackdrops")).contains("tvBackdrop-image"));
    }

    // Each clear action asks first; no changes nothing and sets no note.
    void clearActions_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("note");
        QTest::newRow("recent, declined") << "tvClearRecent" << false << "";
        QTest::newRow("recent") << "tvClearRecent" << true << "Recently Watched cleared";
        QTest::newRow("history, declined") << "tvDeleteHistory" << false << "";
        QTest::newRow("history") << "tvDeleteHistory" << true << "Watch history deleted";
        QTest::newRow("ratings, declined") << "tvDeleteRatings" << false << "";
        QTest::newRow("ratings") << "tvDeleteRatings" << true << "Your ratings were deleted.";
    }
    void clearActions() {
        QFETCH(QString, key);
        QFETCH(bool, yes);
        QFETCH(QString, note);
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->openWith(test::homeCatalog()));
        const CatalogPtr c = state()->catalog();
        UserStore *user = m_home->user();
        const ItemPtr movie = c->movies().front();
        // One entry of each kind is stored before the page is built, because the page decides then
        // which clear buttons to enable and whether to offer the ratings one at all. The resume
        // point lives in the separate home-media store, keyed by its own id.
        user->addRecent(RecentEntry{movie->key, 1000, std::nullopt, std::nullopt});
        user->saveProgress(movie->key, 60000, 120000);
        user->setMyRating(movie->key, 4);
        TvMediaResume *resume = TvMediaResume::instance();
        QVERIFY(resume && resume->bound());
        resume->save("offline:d1", 50000, 100000);
        openPage();
        m_yes = yes;
        press(key);
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_page->privacyNote().value_or(QString()), note);
        QCOMPARE(row("tvPrivacyButtons")->data.value("note").toString(), note);
        // Recently Watched is emptied by two of the actions: its own and "Delete All Watch
        // History". The latter also drops the progress and the home-media resume point, while
        // ratings go only through their own button. Declining leaves all four in place.
        const bool recentGone = yes && key != "tvDeleteRatings";
        QCOMPARE(user->recent().isEmpty(), recentGone);
        QCOMPARE(user->progress(movie->key).has_value(), !(yes && key == "tvDeleteHistory"));
        QCOMPARE(resume->pointOf("offline:d1").has_value(), !(yes && key == "tvDeleteHistory"));
        QCOMPARE(user->myRating(movie->key).has_value(), !(yes && key == "tvDeleteRatings"));
        if (yes && key == "tvDeleteHistory") {
            // The point is gone from memory at once, but the file is written later. Waiting for
            // the writes lets the test check that the id has really left the disk.
            resume->waitForWrites();
            QFile f(*resume->filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains("offline:d1"));
        }
    }

    void accountMenu() {
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->openWith(test::homeCatalog()));
        openPage();
        QVERIFY(row("tvAccount-p1")->data.value("active").toBool());
        QVERIFY(!row("tvAccount-p2")->data.value("active").toBool());
        const Profile one = test::shellProfile("p1", "One"), two = test::shellProfile("p2", "Two");
        // OK on a row opens its menu; Cancel there does nothing.
        press("tvAccount-p1");
        // The press ends without promising that the menu has asked yet, so the test waits for the
        // recorded flag. The later steps call accountMenu() directly and await the whole flow.
        QVERIFY(test::waitFor([&] { return m_menuActive.size() == 1; }));
        QCOMPARE(m_menuActive, QList<bool>{true});
        m_menuAnswer = "edit";
        QVERIFY(test::await(m_page->accountMenu(one)));
        QCOMPARE(m_setups, 1);
        // Delete, declined; then the PIN pad cancelled: the account stays.
        m_menuAnswer = "delete";
        // The confirmation comes before the PIN. Saying no must end the flow there, so no PIN
        // prompt may have been recorded.
        m_yes = false;
        QVERIFY(test::await(m_page->accountMenu(two)));
        QCOMPARE(m_asked.size(), 1);
        QVERIFY(m_asked.first().message.contains(QString::fromUtf8("“Two”")));
        QVERIFY(m_pins.isEmpty());
        m_yes = true;
        m_pinPasses = false;
        QVERIFY(test::await(m_page->accountMenu(two)));
        // A single PIN ask so far: the declined attempt never reached it. With the PIN refused,
        // both accounts are still stored and no note is set.
        QCOMPARE(m_pinUnlocks, QList<bool>{false});
        QCOMPARE(state()->profiles().profiles().size(), 2);
        QVERIFY(!m_page->accountNote());
        // The PIN given: gone, the note, the focus on "Add IPTV account".
        m_pinPasses = true;
        // Created only now, so it counts the focus request of this deletion alone. The row that
        // had the focus is gone, so the focus needs a new place.
        QSignalSpy focus(m_page.get(), &TvSettingsScreenModel::focusRequested);
        QVERIFY(test::await(m_page->accountMenu(two)));
        QCOMPARE(state()->profiles().profiles().size(), 1);
        QVERIFY(!row("tvAccount-p2"));
        QCOMPARE(row("tvAccountButtons")->data.value("note").toString(), QString("IPTV account deleted"));
        QCOMPARE(focus.count(), 1);
        QCOMPARE(focus.first().first().toString(), QString("tvAddAccount"));
        // "Use" of another account opens it and leaves TV home alone.
        const Profile three = test::shellProfile("p3", "Three");
        // Stored but not opened, so the menu must report the account as not active, and choosing
        // "use" is what makes it the active one.
        test::await(state()->profiles().upsert(three));
        m_menuAnswer = "use";
        QVERIFY(test::await(m_page->accountMenu(three)));
        QCOMPARE(m_menuActive.last(), false);
        QCOMPARE(state()->active()->id(), QString("p3"));
        // goHome was called once in the whole test: neither editing nor deleting an account leads
        // there.
        QCOMPARE(m_homes, 1);
        // Let the opening settle before the state goes.
        QVERIFY(test::waitFor([&] { return state()->phase() == LoadPhase::idle || state()->phase() == LoadPhase::error; }));
        test::settle(200);
    }

    // Whether the refresh succeeds isn't fixed here. The test waits until a note appears and
    // checks only that its tone agrees with the outcome: "error" for a failure, "muted" otherwise.
    void refreshNotes() {
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->openWith(test::homeCatalog()));
        openPage();
        press("tvRefreshList");
        QVERIFY(test::waitFor([&] { return m_page->listNote().has_value(); }));
        QCOMPARE(row("tvListButtons")->data.value("noteTone").toString(),
                 m_page->listNoteFailed() ? QString("error") : QString("muted"));
    }

    // --- the rest of the cards

    void subtitleStyle() {
        startApp({});
        openPage();
        QCOMPARE(button(row("tvSubStyleControls"), "tvSubScaleValue").value("label").toString(), QString("100%"));
        press("tvSubScaleUp");
        QCOMPARE(button(row("tvSubStyleControls"), "tvSubScaleValue").value("label").toString(), QString("110%"));
        // The scale moves in steps of 10 points and stops at 200%. From 110% nine presses reach
        // the top, and the other three must change nothing.
        for (int i = 0; i < 12; ++i)
            press("tvSubScaleUp");
        QCOMPARE(settings().subtitleStyle().scale(), 2.0);
        // Compares the whole stored record, so a press at the limit may not alter any other part
        // of the style either.
        const Json atTop = settings().rawValues()["subtitleStyle"];
        press("tvSubScaleUp");
        QCOMPARE(settings().rawValues()["subtitleStyle"], atTop);
        // From 200% down to 60% takes 14 steps; the remaining 6 presses hit the lower limit.
        // QCOMPARE compares doubles with a small tolerance, so rounding from repeated steps
        // doesn't matter.
        for (int i = 0; i < 20; ++i)
            press("tvSubScaleDown");
        QCOMPARE(settings().subtitleStyle().scale(), 0.6);
        QCOMPARE(button(row("tvSubStyleControls"), "tvSubScaleValue").value("label").toString(), QString("60%"));
        // Colours cycle and wrap; one not in the list moves to white or to none.
        press("tvSubTextColor");
        QCOMPARE(settings().subtitleStyle().textColor(), 0xFFF2C037u);
        // Written straight into the store with colours the page doesn't offer, not through a
        // control, so the page is rebuilt before the next press.
        settings().setSubtitleStyle(settings().subtitleStyle().copyWith({.textColor = 0xFF123456, .backgroundColor = 0xAA4A148C}));
        m_page->rebuild();
        press("tvSubTextColor");
        QCOMPARE(settings().subtitleStyle().textColor(), 0xFFFFFFFFu);
        press("tvSubBackground");
        QCOMPARE(settings().subtitleStyle().backgroundColor(), 0x00000000u);
        press("tvSubBold");
        QVERIFY(settings().subtitleStyle().bold());
        QCOMPARE(row("tvSubPreview")->data.value("bold").toBool(), true);
        // The preview follows the scale: a base size of 22 at 60% gives 13.2.
        QCOMPARE(row("tvSubPreview")->data.value("size").toDouble(), 22.0 * 0.6);
    }

    // The number is trimmed and held between 1 and 300. Text that isn't a number leaves the stored
    // value alone, which is 5 by default.
    void skipField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("letters keep the stored value") << "abc" << 5;
        QTest::newRow("500 shows 300") << "500" << 300;
        QTest::newRow("0 shows 1") << "0" << 1;
        QTest::newRow("blanks around a number") << " 12 " << 12;
    }
    void skipField() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        startApp({});
        openPage();
        // With "abc" the stored number is 5 before and after, so the row's text alone would show
        // no change. The revision must grow all the same, to mark that the field has to show the
        // stored value again.
        const int rev = row("tvSkipRow")->data.value("rev").toInt();
        // The order real typing has: the text changes first, then it is submitted. Both calls
        // carry the raw text, and the model does the checking.
        m_page->edited("tvSkipField", typed);
        m_page->submitted("tvSkipField", typed);
        QCOMPARE(settings().playerShortcuts().singleSkipSeconds(), stored);
        QCOMPARE(text("tvSkipRow"), QString::number(stored));
        QVERIFY(row("tvSkipRow")->data.value("rev").toInt() > rev);
        // Each step button is off at its own limit: "0" becomes 1 and disables minus, "500"
        // becomes 300 and disables plus.
        QCOMPARE(row("tvSkipRow")->data.value("minusEnabled").toBool(), stored > 1);
        QCOMPARE(row("tvSkipRow")->data.value("plusEnabled").toBool(), stored < 300);
    }

    void shortcuts() {
        startApp({});
        openPage();
        QVERIFY(row("tvHoldToSeek"));
        // Skipping is on at first, and hold-to-seek depends on it, so switching it off takes that
        // row away.
        press("tvSkipEnabled");
        QVERIFY(!row("tvHoldToSeek"));
        QCOMPARE(button(row("tvChannelInfo"), "tvChannelInfo-0").value("label").toString(), QString("Off"));
        QCOMPARE(button(row("tvChannelInfo"), "tvChannelInfo-2").value("label").toString(), QString("2 s"));
        press("tvChannelInfo-0");
        QCOMPARE(settings().playerShortcuts().channelInfoSeconds(), 0);
        QVERIFY(button(row("tvChannelInfo"), "tvChannelInfo-0").value("selected").toBool());
        press("tvControlsHide-8");
        QCOMPARE(settings().playerShortcuts().controlsHideSeconds(), 8);
        // One record, rewritten whole: the earlier changes are still in it.
        QCOMPARE(settings().playerShortcuts().skipEnabled(), false);
        // There are four presets, so four presses go round once and end on the one the cycle began
        // with. The fifth shows that the cycle goes on to the second.
        for (int i = 0; i < 4; ++i)
            press("tvArrowPreset");
        QCOMPARE(settings().playerShortcuts().liveArrows(), TvLiveArrows::channelVolume);
        press("tvArrowPreset");
        QCOMPARE(settings().playerShortcuts().liveArrows(), TvLiveArrows::volumeChannel);
        press("tvFocusPanelOnLive");
        QVERIFY(!settings().playerShortcuts().focusPanelOnLive());
    }

    void omdbKeyStaysOutOfTheSettingsFile() {
        startApp({});
        openPage();
        QVERIFY(text("tvOmdbState").startsWith("Optional. You can get a free key at "));
        // Typing only hands the text to the model; nothing is stored until Save is pressed, which
        // also trims the blanks around it.
        m_page->edited("tvOmdbKey", "  abc123 ");
        press("tvOmdbSave");
        QCOMPARE(settings().omdbKey(), QString("abc123"));
        QCOMPARE(text("tvOmdbState"), QString("Key saved"));
        QCOMPARE(m_page->keyNote().value_or(QString()), QString("Key saved"));
        // Settings are written to disk later than they are set. Without the flush the file might
        // not hold the latest state, and not finding the key in it would prove nothing.
        QVERIFY(test::await(settings().flush()));
        QFile f(settings().path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("abc123"));
        // Blanks alone trim to nothing, which removes the stored key. The note goes away and the
        // state line returns to the hint.
        m_page->edited("tvOmdbKey", "   ");
        press("tvOmdbSave");
        QCOMPARE(settings().omdbKey(), QString());
        QVERIFY(!m_page->keyNote());
        QVERIFY(text("tvOmdbState").startsWith("Optional. You can get a free key at "));
    }

    void languagesAndEncoding() {
        startApp({});
        openPage();
        QCOMPARE(button(row("tvLangButtons"), "tvLangAudioWanted").value("label").toString(),
                 QString("Audio Languages I Want: None"));
        // Keeps the callback the page hands to the picker, so the test can report a choice after
        // the picker's task has already ended.
        std::function<void(QStringList)> changed;
        // Starts with a marker, so that an empty list later proves the page really passed its
        // empty set instead of never calling the picker.
        QStringList given{"<unset>"};
        TvSettingsServices s;
        s.pickLanguages = [&](QQuickItem *, QString, QStringList codes, std::function<void(QStringList)> c) -> QCoro::Task<> {
            given = codes;
            changed = c;
            co_return;
        };
        s.pickEncoding = [](QQuickItem *, QString current) -> QCoro::Task<std::optional<QString>> {
            // Answers only when the page passes "auto" as the current encoding, so the press below
            // also checks what was handed over. No value means that nothing was picked.
            co_return current == "auto" ? std::optional<QString>("cp1254") : std::nullopt;
        };
        // The old page is stopped before a new one with other services replaces it. The settings
        // belong to the state, so both pages work on the same store.
        m_page->stop();
        m_page = std::make_unique<TvSettingsScreenModel>();
        m_page->setState(state());
        m_page->setServices(s);
        m_page->start();
        press("tvLangSubs");
        QVERIFY(changed);
        QVERIFY(given.isEmpty());
        changed({"en", "tr"});
        // Stored at once under "langPrefs" as "sr", the other sets kept.
        const Json prefs = settings().rawValues()["langPrefs"];
        // The record keeps the codes in the order the picker gave them, while the button's label
        // below lists the names in the picker's own order.
        QCOMPARE(QString::fromStdString(prefs.dump()).contains("\"sr\":[\"en\",\"tr\"]"), true);
        QCOMPARE(button(row("tvLangButtons"), "tvLangSubs").value("label").toString(),
                 QString("Required Subtitles: Turkish, English"));
        // Flips one flag in the same record; the subtitle languages stored just before must
        // survive the rewrite.
        press("tvNativeOk");
        QCOMPARE(LangPrefs::fromJson(settings().langPrefsJson())->nativeOk, false);
        QCOMPARE(LangPrefs::fromJson(settings().langPrefsJson())->subsRequired, (QStringList{"en", "tr"}));
        QCOMPARE(button(row("tvSubEncodingRow"), "tvSubEncoding").value("label").toString(),
                 QString("Character Encoding: Automatic"));
        press("tvSubEncoding");
        QCOMPARE(settings().subtitleEncoding(), QString("cp1254"));
        QCOMPARE(button(row("tvSubEncodingRow"), "tvSubEncoding").value("label").toString(),
                 QString("Character Encoding: Windows-1254 (Turkish)"));
    }

    void encodingRows() {
        // An id that isn't in the list selects "Automatic", the first row, so the picker still
        // opens with a choice marked.
        const QVariantList rows = tvSettingsEncodingRows("never-set");
        QCOMPARE(rows.size(), 15);
        QCOMPARE(rows.first().toMap().value("label").toString(), QString("Automatic"));
        QVERIFY(rows.first().toMap().value("selected").toBool());
        QCOMPARE(rows.at(2).toMap().value("id").toString(), QString("cp1254"));
    }

    void langPickerHandsOnEveryToggle() {
        QList<QStringList> got;
        // Starts with German ticked. The callback gets the complete selection after each toggle,
        // not just the change: adding "tr" gives {de, tr}, then removing "de" leaves {tr}. New
        // codes go to the end.
        TvSettingsLangPicker picker("Audio", {"de"}, [&](QStringList s) { got << s; });
        QCOMPARE(picker.rowCount(), 20);
        const QModelIndex first = picker.index(0);
        QCOMPARE(picker.data(first, TvSettingsLangPicker::CodeRole).toString(), QString("tr"));
        QCOMPARE(picker.data(first, TvSettingsLangPicker::LabelRole).toString(), QString("Turkish"));
        QSignalSpy rowsChanged(&picker, &QAbstractItemModel::dataChanged);
        picker.toggle("tr");
        picker.toggle("de");
        QCOMPARE(got, (QList<QStringList>{{"de", "tr"}, {"tr"}}));
        QVERIFY(picker.data(first, TvSettingsLangPicker::TickedRole).toBool());
        // Row 2 is German, ticked at the start and cleared by the second toggle.
        QVERIFY(!picker.data(picker.index(2), TvSettingsLangPicker::TickedRole).toBool());
        // Each toggle redraws its own row only.
        QCOMPARE(rowsChanged.size(), 2);
        QCOMPARE(rowsChanged.at(0).at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(rowsChanged.at(1).at(0).value<QModelIndex>().row(), 2);
    }

    void platformCards_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("subtitles");
        QTest::addColumn<bool>("androidTv");
        QTest::newRow("android-tv") << "android-tv" << true << true;
        QTest::newRow("tizen") << "tizen" << false << false;
        QTest::newRow("desktop") << "desktop" << true << false;
    }
    void platformCards() {
        QFETCH(QString, tag);
        QFETCH(bool, subtitles);
        QFETCH(bool, androidTv);
        // Replaces the tag init() set. It has to happen before the page is built, since the tag
        // decides which cards the build contains.
        setPlatformTag(tag);
        startApp({});
        openPage();
        QCOMPARE(row("tvSubtitlesTitle") != nullptr, subtitles);
        QCOMPARE(row("tvStorageTitle") != nullptr, androidTv);
        QCOMPARE(row("tvAutostartTitle") != nullptr, androidTv);
        // The multiview card is everywhere but on "tizen", after "Auto-Play Next" and before
        // the storage and downloads cards.
        QCOMPARE(row("tvMvChips") != nullptr, tag != "tizen");
        if (tag != "tizen") {
            // The title, its subtitle and the chips are three rows in a run, so the chips sit two
            // below the title.
            QCOMPARE(m_page->rowOf("tvMvChips"), m_page->rowOf("tvMvSettingsTitle") + 2);
            QVERIFY(m_page->rowOf("tvMvSettingsTitle") > m_page->rowOf("tvAutoPlayNext"));
            // Only Android TV has the storage card. On the desktop the next fixed point is the
            // shortcuts title, so that one is used to check the order.
            QVERIFY(m_page->rowOf("tvMvChips") < m_page->rowOf(androidTv ? "tvStorageTitle" : "tvShortcutsTitle"));
            QCOMPARE(row("tvMvSettingsTitle")->data.value("text").toString(), QString("Multiview Layout"));
        }
        QVERIFY(row("tvAdultTitle"));
        QVERIFY(row("tvPrivacyPolicy"));
        QVERIFY(text("tvAppVersion").startsWith("Vexo Player · Version "));
        // The version line comes last.
        QCOMPARE(m_page->rows()->rows().last().key, QString("tvAppVersion"));
    }

    // What Up and Down walk: each row's controls in reading order, none for texts.
    void controlsPerRow() {
        startApp({});
        openPage();
        // rowOf() also accepts the key of a single button and finds the row that holds it. Asking
        // for "tvSkipUp" therefore returns all three controls of the skip row.
        auto controls = [&](const QString &key) { return m_page->controlsAt(m_page->rowOf(key)); };
        QCOMPARE(controls("tvAddAccount"), (QStringList{"tvAddAccount", "tvSettingsFromPhone"}));
        QCOMPARE(controls("tvMiniPlayer"), QStringList{"tvMiniPlayer"});
        QCOMPARE(controls("tvMiniSize-25"),
                 (QStringList{"tvMiniSize-25", "tvMiniSize-33", "tvMiniSize-40", "tvMiniSize-50", "tvMiniSize-66"}));
        QCOMPARE(controls("tvSkipUp"), (QStringList{"tvSkipDown", "tvSkipField", "tvSkipUp"}));
        QVERIFY(controls("tvSettingsHeader").isEmpty());
        QVERIFY(controls("tvMvSettingsSub").isEmpty());
        QCOMPARE(controls("tvMvChips"), (QStringList{"tvMvCount2", "tvMvCount3", "tvMvCount4", "tvMvLayout-sideBySide",
                                                     "tvMvLayout-stacked"}));
        // Changed in the store with no rebuild() call, so the page has to follow the setting by
        // itself. The first three chips choose the count and stay; mid(3) skips them to compare
        // the layouts, which are now those for four.
        settings().setMultiviewCount(4);
        QCOMPARE(controls("tvMvChips").mid(3),
                 (QStringList{"tvMvLayout-grid", "tvMvLayout-bigLeft", "tvMvLayout-bigTop"}));
        // Indexes just outside the list, at -1 and at the row count, give no controls, so a walk
        // can step past either end without checking first.
        QVERIFY(m_page->controlsAt(-1).isEmpty());
        QVERIFY(m_page->controlsAt(m_page->rowCount()).isEmpty());
    }

    // "More Info" of the storage card opens "Where Recordings Go".
    void moreInfoOpensWhereRecordingsGo() {
        startApp({});
        m_page = std::make_unique<TvSettingsScreenModel>();
        m_page->setState(state());
        m_page->setIdentity(nullptr);
        // A bare item takes the place of the page's view. What matters is that the service
        // receives this same pointer.
        QQuickItem view;
        m_page->setView(&view);
        QList<QQuickItem *> infos;
        TvSettingsServices s;
        s.storageInfo = [&](QQuickItem *at) -> QCoro::Task<> {
            infos << at;
            co_return;
        };
        m_page->setServices(std::move(s));
        m_page->start();
        press("tvStorageMoreInfo");
        QCOMPARE(infos, QList<QQuickItem *>{&view});
    }

    void autostartAndAutoPlay() {
        startApp({});
        openPage();
        // Two effects are expected: the setting is stored, and the platform is told the new value
        // through the service.
        press("tvAutostart");
        QVERIFY(settings().autostartOnBoot());
        QCOMPARE(m_autostarts, QList<bool>{true});
        QCOMPARE(button(row("tvAutostartRow"), "tvAutostart").value("label").toString(), QString("On — opens automatically"));
        press("tvAutoPlayNext");
        QVERIFY(!settings().autoPlayNext());
        QCOMPARE(button(row("tvAutoPlayRow"), "tvAutoPlayNext").value("label").toString(), en().tvAutoPlayNextOff());
        press("tvShowHidden");
        QVERIFY(settings().showHiddenFiles());
    }

    // Without a PIN "Ask for PIN at Start" reads off and only sets the note; hide-in-history
    // changes without a prompt (the ask passes at once, as the real one does without a PIN).
    void adultCardWithoutPin() {
        startApp({});
        test::MemoryPinStore store;
        // The stored settings say to ask at start, yet no PIN exists. The switch must read off all
        // the same, and pressing it must leave the stored flag as it is.
        test::MemoryLockSettings lockSettings(false, true, false);
        AdultLock lock(&store, &lockSettings);
        QVERIFY(test::await(lock.load()));
        m_page = std::make_unique<TvSettingsScreenModel>();
        m_page->setState(state());
        m_page->setLock(&lock);
        TvSettingsServices s;
        s.askPin = [this, &lock](QQuickItem *, QString m, bool) -> QCoro::Task<bool> {
            // Only an ask made while a PIN exists counts as a prompt, so an empty m_pins at the
            // end means the user would have seen none.
            if (lock.hasPin())
                m_pins << m;
            co_return true;
        };
        m_page->setServices(s);
        m_page->start();
        QVERIFY(!on("tvAdultPinAtLaunch"));
        QCOMPARE(row("tvAdultPinAtLaunch")->data.value("hint").toString(), QString("Set a PIN first to use this."));
        QCOMPARE(buttonKeys(row("tvAdultPinButtons")), QStringList{"tvAdultPinSet"});
        press("tvAdultPinAtLaunch");
        QCOMPARE(m_page->adultNote().value_or(QString()), QString("Set a PIN first to use this."));
        QVERIFY(lockSettings.atLaunch);
        const bool hide = settings().hideAdultWatched();
        press("tvHideAdultWatched");
        QCOMPARE(settings().hideAdultWatched(), !hide);
        QVERIFY(m_pins.isEmpty());
        // The lock is a local of this test and the page points to it, so the page has to go here.
        // cleanup() runs after the lock has been destroyed.
        m_page.reset();
    }
};

QTEST_MAIN(TestTvSettings)
#include "tst_tv_settings.moc"
