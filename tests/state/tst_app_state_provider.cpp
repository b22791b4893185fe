// The app state against our provider fixture on 127.0.0.1, through the real Xtream source: the
// cached catalog first, then the provider's lists, and a failed refresh that keeps what was shown.
#include "core/telemetry.h"
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "fixtures/provider_fixture.h"
#include "platform/host_link.h"
#include "state/app_state.h"
#include "support/fake_iptv_source.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QLocale>
#include <QtTest>

using namespace vexo;
using test::Fault;
using test::ProviderFixture;

// Qt Test runs all functions and data rows on one instance of this class, so the members carry
// over unless init() and cleanup() reset them. The signal handlers set up in openWithCache() fill
// m_phases and m_published, which the tests then compare with the expected sequences.
class TestAppStateProvider : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<ProviderFixture> m_fixture;
    std::unique_ptr<AppState> m_state;
    QList<LoadPhase> m_phases;
    QStringList m_published;  // the channel names of every published catalog

    static QString channelNames(const CatalogPtr &c) {
        QStringList names;
        for (const auto &ch : c->channels())
            names << ch->name;
        return names.join(",");
    }

    // Reads the address and login from the running fixture, so m_fixture must exist before this is
    // called.
    Profile profile() const {
        return Profile("px", "Fixture", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                       ProfileKind::xtream);
    }

    // A saved profile at the fixture with a cached list of one channel, opened.
    void openWithCache() {
        // The list is written under the profile's id before the state exists, so the cache is in
        // place when the profile opens.
        test::writeLists(m_data->path() + "/catalog/px", {"Cached One"});
        m_state = std::make_unique<AppState>();
        QVERIFY(test::await(m_state->init()));
        QVERIFY(!test::await(m_state->profiles().upsert(profile())).value());
        // Connected before openProfile(), otherwise the first phases could be missed and
        // settledIdle() would wait for a count that is never reached.
        connect(m_state.get(), &AppState::phaseChanged, this, [this] { m_phases << m_state->phase(); });
        // Empty catalogs are skipped, so the first recorded entry is the first catalog with
        // something to show.
        connect(m_state.get(), &AppState::catalogChanged, this, [this] {
            if (!m_state->catalog()->isEmpty())
                m_published << channelNames(m_state->catalog());
        });
        // The returned future is not awaited here; callers wait with settledIdle().
        m_state->openProfile(profile());
    }

    // Idle alone is not enough, since the phase is already idle once between the cache and the
    // refresh. The fourth change marks the end: loadingCache, idle, refreshing, idle.
    bool settledIdle() {
        return test::waitFor([&] { return m_phases.size() >= 4 && m_state->phase() == LoadPhase::idle; }, 10000);
    }

private Q_SLOTS:
    // The tests compare message texts in English, so the default locale is fixed instead of taken
    // from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English)); }

    void init() {
        m_data.reset();  // restore the variable before the next folder takes it
        m_data = std::make_unique<test::DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("appstate-provider"));
        // A new fixture for each run keeps request counts and faults of one test out of the next.
        m_fixture = std::make_unique<ProviderFixture>();
        m_phases.clear();
        m_published.clear();
        Telemetry::reset();
    }

    void cleanup() {
        if (m_state) {
            // Iterates over a copy, because remove() changes the stored profiles during the loop.
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                test::await(m_state->profiles().remove(p.id()));
        }
        // The state goes before the fixture, so the server is still there while the state shuts
        // down. The secure store session is released last, after the profile removals above.
        m_state.reset();
        test::settle(20);
        m_fixture.reset();
        m_secure.reset();
    }

    void theCacheShowsFirstThenTheProvidersLists() {
        openWithCache();
        QVERIFY(settledIdle());
        QCOMPARE(m_phases, (QList<LoadPhase>{LoadPhase::loadingCache, LoadPhase::idle, LoadPhase::refreshing,
                                              LoadPhase::idle}));
        // The cache was published before the provider's lists replaced it.
        QCOMPARE(m_published.value(0), QString("Cached One"));
        // Checks the last entry, not the number of entries, so catalogs published in between are
        // allowed.
        QCOMPARE(m_published.last(), QString("Channel 1,Channel 2,Channel 3"));
        const CatalogPtr c = m_state->catalog();
        QCOMPARE(c->movies().size(), size_t(2));
        QCOMPARE(c->series().size(), size_t(2));
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::ready);
        QVERIFY(m_state->account().has_value());
        QCOMPARE(m_state->account()->status, QString("Active"));
        QVERIFY(!m_state->accountIssue());
        QVERIFY(QFile::exists(m_data->path() + "/catalog/px/account.json"));
        // Opening a profile costs one login and one live list request; an extra refresh would
        // raise these counts.
        QCOMPARE(m_fixture->count(ProviderFixture::kLogin), 1);
        QCOMPARE(m_fixture->count("get_live_streams"), 1);
        QCOMPARE(m_state->statusLine(), QString());
    }

    void aFailedRefreshKeepsTheCatalog_data() {
        QTest::addColumn<QString>("key");
        // The number is an index into the faults array in the test, so both must keep the same
        // order. Row "login page" has 2, which picks Fault::html() for the login request.
        QTest::addColumn<int>("fault");  // 0: status 500, 1: 401, 2: a web page, 3: dropped
        QTest::addColumn<QString>("text");
        QTest::newRow("list 500") << "get_live_streams" << 0 << "Server error: HTTP 500";
        QTest::newRow("login 401") << ProviderFixture::kLogin << 1 << "Wrong username or password (401).";
        QTest::newRow("login page") << ProviderFixture::kLogin << 2
                                    << "The server didn't return a valid Xtream response. Check the URL.";
        QTest::newRow("dropped") << "*" << 3 << "Couldn't connect to the server. Check your internet connection and the URL.";
    }
    void aFailedRefreshKeepsTheCatalog() {
        QFETCH(QString, key);
        QFETCH(int, fault);
        QFETCH(QString, text);
        openWithCache();
        QVERIFY(settledIdle());
        const CatalogPtr before = m_state->catalog();
        QCOMPARE(channelNames(before), QString("Channel 1,Channel 2,Channel 3"));

        const Fault faults[] = {Fault::status_(500), Fault::status_(401), Fault::html(), Fault::drop()};
        m_fixture->setFault(key, faults[fault]);
        // Drops the four phases of the opening, so the comparison below starts with this refresh.
        m_phases.clear();
        QFuture<RefreshOutcome> f = m_state->refresh();
        QVERIFY(test::waitFor([&] { return f.isFinished(); }, vexo::test::kHangMs));
        QCOMPARE(f.result().kind, RefreshOutcomeKind::failed);
        // The fallback makes a missing message show up as a readable mismatch.
        QCOMPARE(f.result().message.value_or("(none)"), text);
        QCOMPARE(m_phases, (QList<LoadPhase>{LoadPhase::refreshing, LoadPhase::error}));
        QCOMPARE(m_state->catalog(), before);  // the very catalog shown before
        // With a list still on screen, the failure text is reported as the reason the list is
        // stale, while the catalog status stays ready and the status line stays empty.
        QCOMPARE(m_state->staleListReason(), std::optional<QString>(text));
        QCOMPARE(m_state->catalogStatus(), CatalogStatus::ready);
        QCOMPARE(m_state->statusLine(), QString());
        // Nothing of the failed download replaced the cached lists.
        QCOMPARE(QDir(m_data->path() + "/catalog/px").entryList({"*.tmp"}, QDir::Files), QStringList());

        // The provider is back: the next refresh clears the error.
        m_fixture->clearFaults();
        // Uses the same state object, which shows that a failed refresh does not block a later
        // one.
        QFuture<RefreshOutcome> again = m_state->refresh();
        QVERIFY(test::waitFor([&] { return again.isFinished(); }, vexo::test::kHangMs));
        QCOMPARE(again.result().kind, RefreshOutcomeKind::ok);
        QCOMPARE(m_state->phase(), LoadPhase::idle);
        QVERIFY(!m_state->staleListReason());
    }
};

QTEST_GUILESS_MAIN(TestAppStateProvider)
#include "tst_app_state_provider.moc"
