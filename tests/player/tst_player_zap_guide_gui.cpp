// The live player in the real app over an account of the provider fixture, with real libmpv:
// the controls show now and next from the channel's short guide, the side list opens on the
// playing channel, a pick from it switches the channel, and the guide sheet lists the
// channel's programmes. Screenshots land in $VEXO_SHOTS_DIR/player-guide.
#include "fixtures/provider_fixture.h"
#include "media_fixture.h"
#include "player/mpv_engine.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/player/player_screen_model.h"
#include "ui/player/player_side_list_model.h"
#include "ui/real_app.h"
#include "ui/shell/page_routes.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

namespace {

// Guide titles go into the fixture as base64, while the test later expects plain text such as
// "Morning News" from nowTitle(), so the app has to decode them on the way.
std::string b64(const char *text) { return QByteArray(text).toBase64().toStdString(); }

// Start and end are seconds since the epoch, sent as decimal strings rather than numbers.
Json programme(const char *title, qint64 start, qint64 end) {
    return Json{{"title", b64(title)}, {"start_timestamp", std::to_string(start)}, {"stop_timestamp", std::to_string(end)}};
}

}  // namespace

// The test slots share one running app and depend on their order, which Qt Test takes from the
// declarations: the first leaves the player open on the channel Blue, and the second starts from
// that live screen. A new slot between them has to leave a live player on top.
class TestPlayerZapGuide : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    // Declared before m_app, so it is destroyed after it: the app's account points at this
    // fixture's address until the end.
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;
    // Borrowed from m_app and set once the app has started; it is not owned here.
    test::UiShots *m_shots = nullptr;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    Navigator *nav() const { return m_app.nav(); }
    // Looks the screen up anew at each call, so the result follows whichever player screen is on
    // top. It is null while there is no such screen, and the second test relies on this to notice
    // the replacement.
    PlayerScreenModel *model() const {
        QQuickItem *screen = find("playerScreen");
        return screen ? screen->property("model").value<PlayerScreenModel *>() : nullptr;
    }
    // Takes the first channel with this exact name, or null if there is none. The catalogue has
    // the fixture's channels only after initTestCase() has opened the account.
    ChannelPtr channelNamed(const QString &name) const {
        for (const ChannelPtr &c : AppState::instance()->catalog()->channels())
            if (c->name == name)
                return c;
        return nullptr;
    }
    // Makes a clip of one plain colour, then hands its bytes to the fixture under the file name.
    // The name has to be the stream id plus ".ts", as in "101.ts" for Red. False means the clip
    // could not be made or read back, and then nothing is registered.
    bool makeStream(const QString &file, const QString &colour) {
        const QString path = m_media.filePath(file);
        if (!test::makeMedia(path, 30, colour))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        m_fixture->setStreamBodyFor(file, f.readAll());
        return true;
    }
    // Moves to two different points, so the pointer really changes place even if it already rests
    // on one of them, as it does at the second call.
    void showChrome() {
        QTest::mouseMove(window(), QPoint(640, 300));
        QTest::mouseMove(window(), QPoint(660, 320));
        QVERIFY(test::waitFor([&] { return model()->controlsVisible(); }));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // The profile opened at the end of this function has to carry the same user name and
        // password.
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        const Json cats = Json::array({{{"category_id", "1"}, {"category_name", "News"}, {"parent_id", 0}}});
        Json streams = Json::array();
        int num = 0;
        // The ids tie the fixture together: 101 is Red here, the stream body "101.ts" and the key
        // of Red's short guide. The channels are numbered 1 to 3 in this order.
        for (const auto &[id, name] : std::vector<std::pair<int, std::string>>{{101, "Red"}, {102, "Blue"}, {103, "Green"}})
            streams.push_back({{"num", ++num}, {"name", name}, {"stream_type", "live"}, {"stream_id", id},
                               {"stream_icon", ""}, {"epg_channel_id", nullptr}, {"added", "1767225600"},
                               {"category_id", "1"}, {"tv_archive", 0}});
        m_fixture->setActionJson("get_live_categories", cats);
        m_fixture->setActionJson("get_live_streams", streams);
        m_fixture->setActionJson("get_vod_categories", Json::array({{{"category_id", "5"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        // The id 501 comes back in the second test as the side list row "movie:501".
        m_fixture->setActionJson("get_vod_streams",
                                 Json::array({{{"num", 1}, {"name", "Harbour Lights"}, {"stream_type", "movie"},
                                               {"stream_id", 501}, {"stream_icon", ""}, {"rating", "7.1"},
                                               {"added", "1767225600"}, {"category_id", "5"},
                                               {"container_extension", "mp4"}}}));
        m_fixture->setActionJson("get_series_categories", Json::array());
        m_fixture->setActionJson("get_series", Json::array());
        // The colours follow the channel names, so a screenshot shows which stream is playing.
        QVERIFY(makeStream("101.ts", "0xd02020"));
        QVERIFY(makeStream("102.ts", "0x2050d0"));
        QVERIFY(makeStream("103.ts", "0x20b040"));
        // The guide around the real time of the run: one programme on, two to come.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Each programme starts where the one before it ends. Morning News began 1800 s ago and
        // runs 1800 s more, so it stays the current one for half an hour of test run.
        m_fixture->setShortEpg(101, Json::array({programme("Morning News", now - 1800, now + 1800),
                                                 programme("Weather", now + 1800, now + 2700),
                                                 programme("Harbour Talk", now + 2700, now + 6300)}));
        // Blue gets four programmes, more than now and next need, so the guide sheet has a row 3
        // to wait for.
        m_fixture->setShortEpg(102, Json::array({programme("Blue Planet", now - 600, now + 3000),
                                                 programme("Ocean Live", now + 3000, now + 6600),
                                                 programme("Deep Sea Night", now + 6600, now + 10200),
                                                 programme("Reef Stories", now + 10200, now + 12000)}));

        QString error;
        QVERIFY2(m_app.start(QStringLiteral("player-guide"), &error), qPrintable(error));
        m_shots = &m_app.shots();
        // The points used in showChrome() lie inside this size.
        window()->resize(1280, 800);
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));
        const Profile profile("p1700000000002", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass",
                              ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
        // Shows that the catalogue is loaded; the tests below use the result of channelNamed()
        // without a null check.
        QVERIFY(channelNamed("Blue"));
    }

    // Goes back to the root page, which takes the player screens off the stack, then waits until
    // no engine instance is left, as an engine may end later than its page. The null check covers
    // a start that failed before there was a navigator.
    void cleanupTestCase() {
        if (nav())
            while (nav()->depth() > 1)
                nav()->popWith();
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
        m_app.removeProfiles();
    }

    void theSideListPicksAChannelAndTheGuideShowsItsProgrammes() {
        // The route names the channel to play, and its list is what the side list offers: three
        // entries, with Red first.
        PageRoute r{QString::fromLatin1(route::player), channelNamed("Red"), {}, std::nullopt, false};
        for (const QString &n : {"Red", "Blue", "Green"})
            r.list.push_back(channelNamed(n));
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(page);
        QVERIFY(nav()->pushUrl(page->url, page->properties));
        QVERIFY(m_app.settledOn("playerScreen"));
        // The same pointer serves for the whole test, since a pick of another live channel keeps
        // this screen and its model. Only the movie pick in the next test replaces them.
        PlayerScreenModel *m = model();
        QVERIFY(m);
        // Waits that depend on the stream or the fixture's answers get the long limit; most waits
        // for plain interface changes use the default.
        QVERIFY(test::waitFor([&] { return m->started(); }, vexo::test::kHangMs));
        // Now and next from the short guide, decoded.
        QVERIFY(test::waitFor([&] { return m->nowTitle() == "Morning News"; }, vexo::test::kHangMs));
        // Checked without a wait: the next title has to be there as soon as the current one is.
        QCOMPARE(m->nextTitle(), QString("Weather"));
        showChrome();
        QVERIFY(test::waitFor([&] { return find("playerNowNext") != nullptr; }));
        QCOMPARE(find("playerNowNext")->property("text").toString(), QString::fromUtf8("Now: Morning News  •  Next: Weather"));
        test::settle(300);
        m_shots->grab("01-now-next");

        // The side list opens on the playing channel.
        QTest::keyClick(window(), Qt::Key_C);
        QVERIFY(test::waitFor([&] { return m->listOpen() && find("playerSideList"); }));
        const QString blue = channelNamed("Blue")->key;
        QVERIFY(test::waitFor([&] { return find("sideRow_" + blue) != nullptr; }));
        test::settle(400);
        // The model is found as a QObject child somewhere below the list item.
        auto *sideModel = find("playerSideList")->findChild<PlayerSideListModel *>();
        QVERIFY(sideModel);
        QCOMPARE(sideModel->tab(), SideTab::live);
        QCOMPARE(sideModel->listKeys().size(), 3);
        // Row 0 is Red, the first in the route's list and the channel now playing.
        QVERIFY(sideModel->data(sideModel->index(0), PlayerSideListModel::CurrentRole).toBool());
        // Tab items are named after the number of their enum value, so the test builds the name
        // the same way.
        QVERIFY(find("sideTab_" + QString::number(int(SideTab::movies))));
        m_shots->grab("02-side-list");

        // A pick switches the channel and closes the list; the new channel's guide follows.
        QQuickItem *row = find("sideRow_" + blue);
        // The click needs window coordinates, so the middle of the row is mapped from the row to
        // the scene.
        QTest::mouseClick(window(), Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QVERIFY(test::waitFor([&] { return !m->listOpen(); }));
        // The title alone is not enough: the switch is over only when no channel is pending any
        // more.
        QVERIFY(test::waitFor([&] { return m->title() == "Blue" && !m->road()->pendingChannel(); }, vexo::test::kHangMs));
        QCOMPARE(m->currentKey(), blue);
        QVERIFY(test::waitFor([&] { return m->nowTitle() == "Blue Planet"; }, vexo::test::kHangMs));
        QCOMPARE(m->nextTitle(), QString("Ocean Live"));

        // The guide sheet from the chrome's button.
        showChrome();
        QVERIFY(m_app.click("playerGuide"));
        // Rows count from 0, so row 3 is Reef Stories, the last of Blue's four programmes. Waiting
        // for it makes sure that the full list is in.
        QVERIFY(test::waitFor([&] { return find("guideSheet") != nullptr && find("guideRow_3") != nullptr; }, vexo::test::kHangMs));
        QCOMPARE(find("guideTitle")->property("text").toString(), QString::fromUtf8("Blue · Schedule"));
        QVERIFY(find("guideNow"));          // the one that runs
        QVERIFY(find("guideBell_1"));       // the ones to come
        // Row 0 is Blue Planet, which began 600 s ago, so it carries no bell.
        QVERIFY(!find("guideBell_0"));
        test::settle(500);
        m_shots->grab("03-guide-sheet");
        // Escape closes the sheet only; the player page below it has to stay.
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("guideSheet") == nullptr; }));
        QVERIFY(m_app.settledOn("playerScreen"));
    }

    void aMoviePickReplacesTheLiveScreenKeepingFullScreen() {
        // After the pick this pointer is used only for comparison, because the old screen and its
        // model may be gone by then.
        PlayerScreenModel *live = model();
        QVERIFY(live && live->live());
        live->toggleFullscreen();
        QVERIFY(live->windowFullscreen());
        // Kept to show that the movie's page replaces the live one: a push would make the stack
        // one deeper.
        const int depth = nav()->depth();
        QTest::keyClick(window(), Qt::Key_C);
        QVERIFY(test::waitFor([&] { return live->listOpen() && find("playerSideList"); }));
        test::settle(400);  // the panel has slid in
        QVERIFY(m_app.click("sideTab_" + QString::number(int(SideTab::movies))));
        QVERIFY(test::waitFor([&] { return find("sideRow_movie:501") != nullptr; }));
        test::settle(300);
        m_shots->grab("04-side-list-movies");
        QVERIFY(m_app.click("sideRow_movie:501"));
        // A new player screen for the movie takes the place of the live one.
        QVERIFY(test::waitFor([&] { return model() && model() != live; }, vexo::test::kHangMs));
        QVERIFY(m_app.settledOn("playerScreen"));
        // A QPointer turns null if the model is destroyed, so it cannot be left pointing at a dead
        // screen.
        QPointer<PlayerScreenModel> next = model();
        QVERIFY(!next->live());
        QCOMPARE(nav()->depth(), depth);
        QVERIFY(next->windowFullscreen());
        // The window state alone does not show how it was kept; this checks that the flag came
        // over in the handoff map.
        QVERIFY(next->handoff().value("wasFullscreen").toBool());
        // Leaves full screen, so cleanupTestCase() starts with a normal window.
        next->toggleFullscreen();
    }
};

QTEST_MAIN(TestPlayerZapGuide)
#include "tst_player_zap_guide_gui.moc"
