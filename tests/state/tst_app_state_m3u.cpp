/*
 * Runs a playlist profile through the app state twice on the same data folder, with a local
 * fixture serving the playlist and its guide. The first pass loads everything from the fixture and
 * checks the split into channels and movies, the stream URLs and how guide programmes are matched
 * to channels. The second pass builds a new app state, so what it shows must come from disk or
 * from a fresh request, and checks that the request is conditional. Both passes share the data
 * folder and the fixture, so the first must finish before the second starts.
 */
#include "core/clock.h"
#include "core/telemetry.h"
#include "data/catalog/catalog.h"
#include "data/iptv_source.h"
#include "data/m3u/m3u_source.h"
#include "data/stores/profile_store.h"
#include "fixtures/provider_fixture.h"
#include "platform/host_link.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

namespace {

QString xmltvTime(const QDateTime &t) { return t.toUTC().toString("yyyyMMddHHmmss") + " +0000"; }

// Both programmes start 600 seconds before now and stop 3000 seconds after it, a one-hour slot
// that covers the present while the test runs. One guide channel shares its id with a playlist
// entry, the other shares just the display name.
QByteArray guideNow() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray from = xmltvTime(now.addSecs(-600)).toUtf8(), to = xmltvTime(now.addSecs(3000)).toUtf8();
    return "<tv><channel id=\"a.tv\"><display-name>A TV</display-name></channel>"
           "<channel id=\"guide.one\"><display-name>Kanal Bir</display-name></channel>"
           "<programme start=\"" + from + "\" stop=\"" + to + "\" channel=\"a.tv\"><title>By Id</title></programme>"
           "<programme start=\"" + from + "\" stop=\"" + to + "\" channel=\"guide.one\"><title>By Name</title></programme>"
           "</tv>";
}

}  // namespace

// An M3U profile opened through the app state, with the real source against our provider.
class TestAppStateM3u : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;

    // QVERIFY returns from this helper, not from the test that called it, so callers check
    // currentTestFailed() before going on. The profile is stored before it is opened, and the
    // channel count is awaited separately from the open call's future.
    static void openWithTwoChannels(AppState &state, const Profile &profile) {
        QVERIFY(test::await(state.init()));
        QVERIFY(!test::await(state.profiles().upsert(profile)).value());
        QFuture<void> opened = state.openProfile(profile);
        QVERIFY(test::waitFor([&] { return opened.isFinished(); }));
        QVERIFY(test::waitFor([&] { return state.catalog()->channels().size() == 2; }, vexo::test::kHangMs));
    }

private Q_SLOTS:
    void init() {
        // The old object has to go first: with a plain assignment make_unique would build the new
        // folder before the old one's destructor ran.
        m_data.reset();
        m_data = std::make_unique<test::DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("appstate-m3u"));
        Telemetry::reset();
    }
    void cleanup() {
        m_secure.reset();
    }

    void anM3uProfileOpensAndPublishesItsCatalog() {
        ProviderFixture fx;
        // Three entries give two channels and one movie. "A TV" carries a tvg-id, "Kanal Bir" has
        // none and can be matched by name alone. The last argument is the entity tag that the
        // second pass expects to see sent back.
        fx.setFile("/get.php",
                   "#EXTM3U url-tvg=\"" + fx.baseUrl().toUtf8() + "/guide.xml\"\n"
                   "#EXTINF:-1 tvg-id=\"a.tv\" group-title=\"News\",A TV\nhttp://127.0.0.1:9/live/1.ts\n"
                   "#EXTINF:-1 group-title=\"Turkish\",Kanal Bir\nhttp://127.0.0.1:9/live/2.ts\n"
                   "#EXTINF:-1 group-title=\"Movies\",Great Movie (2020)\nhttp://127.0.0.1:9/movie/3.mp4\n",
                   "audio/x-mpegurl", "\"one\"");
        fx.setFile("/guide.xml", guideNow(), "application/xml");
        const Profile profile("pm", "Playlist", fx.baseUrl() + "/get.php?type=m3u_plus", QString(), QString(),
                              ProfileKind::m3u);
        {
            AppState state;
            openWithTwoChannels(state, profile);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(test::waitFor([&] { return state.phase() == LoadPhase::idle; }));
            QCOMPARE(int(state.catalog()->movies().size()), 1);
            auto *source = dynamic_cast<M3uSource *>(state.source().get());
            QVERIFY(source);
            // The guide is awaited on its own, after the phase is idle, because shortEpg below
            // needs its programmes.
            QVERIFY(test::waitFor([&] { return source->hasGuide() && !source->guideRunning(); }, vexo::test::kHangMs));
            QStringList titles;
            for (const auto &c : state.catalog()->channels()) {
                const qint64 id = c->variants.front().streamId;
                QVERIFY(!source->liveUrl(id).isEmpty());
                const auto listings = test::await(source->shortEpg(id));
                QVERIFY(listings && listings->size() == 1);
                // Titles arrive as base64. A missing title decodes to an empty string and fails
                // the comparison below.
                titles << QString::fromUtf8(
                    QByteArray::fromBase64(QByteArray::fromStdString((*listings)[0].value("title", std::string()))));
            }
            // Sorting makes the check independent of channel order.
            titles.sort();
            QCOMPARE(titles, (QStringList{"By Id", "By Name"}));
            test::await(state.profiles().remove(profile.id()));
        }
        // Checked after the profile was removed and its state destroyed, so the index has to
        // outlive both for the next start.
        QVERIFY(QFile::exists(m_data->path() + "/catalog/pm/m3u_index.json"));
        // The next start shows the cached lists and gets a 304 for the unchanged playlist.
        fx.clearRequests();
        {
            AppState state;
            openWithTwoChannels(state, profile);
            if (QTest::currentTestFailed())
                return;
            const QFuture<RefreshOutcome> refresh = state.refresh();
            QVERIFY(test::waitFor([&] { return refresh.isFinished(); }, vexo::test::kHangMs));
            QCOMPARE(refresh.result().kind, RefreshOutcomeKind::ok);
            QCOMPARE(int(state.catalog()->channels().size()), 2);
            // Looks at the requests since clearRequests(), whether opening the profile or the
            // explicit refresh sent them.
            bool conditional = false;
            for (const auto &s : fx.requests())
                conditional = conditional || s.header("if-none-match") == "\"one\"";
            QVERIFY(conditional);
            // A 304 has no body, so the stream URL has to be available without downloading the
            // playlist again.
            QVERIFY(!state.source()->liveUrl(state.catalog()->channels().front()->variants.front().streamId).isEmpty());
            test::await(state.profiles().remove(profile.id()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAppStateM3u)
#include "tst_app_state_m3u.moc"
