// The player screen in the real app window with real libmpv: a live channel of the provider
// fixture plays, zapping swaps without a black frame, the key map works, the side list asks the
// PIN for a guarded category, Escape leaves. Screenshots land in $VEXO_SHOTS_DIR/player.
#include "../fixtures/provider_fixture.h"
#include "../player/media_fixture.h"
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "host_app.h"
#include "platform/window_fullscreen.h"
#include "player/mpv_engine.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "ui/desktop_root_model.h"
#include "state/nav/navigator.h"
#include "ui/player/player_screen_model.h"
#include "ui/player/player_side_list_model.h"
#include "ui/shell/page_routes.h"
#include "ui/ui_shots.h"
#include "ui/widgets/feedback.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// The same values as the hex colours given to makeStream in initTestCase (0xd02020, 0x2050d0,
// 0xc020c0). The pixel checks compare the window with these, so a clip's colour and its constant
// must change together.
const QColor kRed(0xd0, 0x20, 0x20);
const QColor kBlue(0x20, 0x50, 0xd0);
const QColor kMagenta(0xc0, 0x20, 0xc0);

// Allows each component to be off by up to 39, which absorbs colour shifts from encoding and
// rendering but still tells the clips apart: red and magenta are close in red and green, yet their
// blues, 0x20 and 0xc0, lie 160 apart.
bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}
// A default QColor has components of 0, so a grab that returned no image also counts as blackish.
bool blackish(const QColor &c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; }

}  // namespace

// The test methods run in the order they are declared and share one app and one open player. The
// first opens Red, the second zaps to Blue, the third starts on Blue and ends on Red, the fourth
// ends on Hot Night and the last leaves. A method run alone finds no player, and a new one must
// hand on the channel that the next one expects.
class TestPlayerScreenGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    // The lock is built on a pointer to this store, so the store is declared first and is
    // destroyed after it.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    // Borrowed from the desktop root model and null until the home page has come up, which
    // cleanupTestCase checks in case the set-up stopped earlier.
    Navigator *m_nav = nullptr;
    std::optional<Profile> m_profile;

    QQuickWindow *window() const { return m_app->window(); }
    QQuickItem *find(const QString &name) const { return findIn(window()->contentItem(), name); }
    // Depth first, parent before children, and an invisible item ends the search of its whole
    // subtree. A null result therefore means absent or hidden, which is what the waits for a
    // closed dialog or player rely on. With duplicate names the first visible one in child order
    // wins.
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }
    // Looked up afresh at each call, so it turns null once the screen is gone. That makes
    // QVERIFY(model()) the check that a key has not left the player.
    PlayerScreenModel *model() const {
        QQuickItem *screen = find("playerScreen");
        return screen ? screen->property("model").value<PlayerScreenModel *>() : nullptr;
    }
    // Reads the picture as the window shows it, not what the engine reports. A failed grab gives
    // an invalid colour, which near() matches with none of the three constants.
    QColor centre() const {
        const QImage shot = window()->grabWindow();
        return shot.isNull() ? QColor() : shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }
    bool waitColour(const QColor &c, int ms = 20000) {
        return test::waitFor([&] { return near(centre(), c); }, ms);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(window(), Qt::Key(k), mods); }
    // Matches the catalog's name, not the provider's: Red FHD and Red HD are both found under Red.
    // Null when there is no such channel.
    ChannelPtr channelNamed(const QString &name) const {
        for (const ChannelPtr &c : AppState::instance()->catalog()->channels())
            if (c->name == name)
                return c;
        return nullptr;
    }
    // Opens the player through its route with the channel and the zap list.
    void openPlayer(const QString &name, const QStringList &list) {
        PageRoute r{QString::fromLatin1(route::player), channelNamed(name), {}, std::nullopt, false};
        QVERIFY(r.item);
        for (const QString &n : list)
            r.list.push_back(channelNamed(n));
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(page);
        QVERIFY(m_nav->pushUrl(page->url, page->properties));
        QVERIFY(test::waitFor([&] { return model() != nullptr; }));
    }
    // Makes a clip in the temporary folder and has the provider serve its bytes under the same
    // file name. The name is the stream id plus .ts, so it must match a stream_id in initTestCase.
    // False means that making or reading the clip failed.
    bool makeStream(const QString &file, const QString &colour) {
        const QString path = m_media.filePath(file);
        if (!test::makeMedia(path, 30, colour))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        m_provider->setStreamBodyFor(file, f.readAll());
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        // Makes a Qt warning that mentions QML fail the test, so a broken binding during the app's
        // start cannot pass unseen.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        const Json cats = Json::array({{{"category_id", "1"}, {"category_name", "News"}, {"parent_id", 0}},
                                       {{"category_id", "2"}, {"category_name", "XXX Adult"}, {"parent_id", 0}}});
        Json streams = Json::array();
        int num = 0;
        for (const auto &[id, name, cat] : std::vector<std::tuple<int, std::string, std::string>>{
                 {101, "Red FHD", "1"}, {102, "Red HD", "1"}, {103, "Blue", "1"}, {104, "Green", "1"}, {105, "Hot Night", "2"}})
            streams.push_back({{"num", ++num}, {"name", name}, {"stream_type", "live"}, {"stream_id", id},
                               {"stream_icon", ""}, {"epg_channel_id", nullptr}, {"added", "1767225600"},
                               {"category_id", cat}, {"tv_archive", 0}});
        m_provider->setActionJson("get_live_categories", cats);
        m_provider->setActionJson("get_live_streams", streams);
        m_provider->setActionJson("get_vod_categories", Json::array());
        m_provider->setActionJson("get_vod_streams", Json::array());
        m_provider->setActionJson("get_series_categories", Json::array());
        m_provider->setActionJson("get_series", Json::array());
        // Both Red variants get the same colour, so the checks for red hold whichever variant the
        // player picks.
        QVERIFY(makeStream("101.ts", "0xd02020"));
        QVERIFY(makeStream("102.ts", "0xd02020"));
        QVERIFY(makeStream("103.ts", "0x2050d0"));
        QVERIFY(makeStream("104.ts", "0x20b040"));
        QVERIFY(makeStream("105.ts", "0xc020c0"));

        // A PIN guards adult content; the app's start-up joins the lock to its settings.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        const QString salt = "00112233445566778899aabbccddeeff";
        // The hash in this record covers the PIN that the side list test types, and the salt and
        // rounds beside it are the ones used to compute it. A change to one of them alone would
        // make the right PIN fail.
        m_pins.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                 .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        m_lock = std::make_unique<AdultLock>(&m_pins, nullptr);
        // Set before startApp, since start-up expects to find the lock here.
        AdultLock::setInstance(m_lock.get());

        m_app = std::make_unique<host::HostApp>();
        m_app->setUp();
        m_app->window()->setQuitFunction([] {});
        QString error;
        QVERIFY2(m_app->startApp(host::HostApp::Interface::Desktop, &error, vexo::test::binaryDir() + QStringLiteral("/libApp.so")),
                 qPrintable(error));
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QVERIFY(test::waitFor([&] { return find("analyticsConsentDeny") != nullptr; }, vexo::test::kHangMs));
        // Emits the button's signal directly, so it does not matter where the button lies or
        // whether it is still moving.
        QMetaObject::invokeMethod(find("analyticsConsentDeny"), "clicked");
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));
        m_nav = DesktopRootModel::instance()->navigator();
        QVERIFY(m_nav);

        AppState *state = AppState::instance();
        state->settings().setShowAdult(true);
        m_profile = Profile("player", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                            ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(*m_profile));
        QVERIFY(written && !written->has_value());
        QFuture<void> opened = state->openProfile(*m_profile);
        // A finished future is not enough; the count of four shows that the catalog is loaded, the
        // two Red streams are merged and the adult channel is included.
        QVERIFY(test::waitFor([&] { return opened.isFinished() && state->catalog()->channels().size() == 4; }, vexo::test::kHangMs));
        QVERIFY(channelNamed("Red"));
        QCOMPARE(channelNamed("Red")->variants.size(), size_t(2));
        QVERIFY(m_lock->guarding());
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("player"));
        m_shots->attach(window());
    }

    void cleanupTestCase() {
        if (m_nav)
            while (m_nav->depth() > 1)
                m_nav->popWith();
        // Engines can go away some time after their page, and they must be gone before the app is
        // taken down.
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
        if (m_profile)
            test::await(AppState::instance()->profiles().remove(m_profile->id()));
        m_shots.reset();
        m_app.reset();
        // The instance is a plain pointer to m_lock. It is cleared once the app is gone, so it
        // cannot outlive the lock.
        AdultLock::setInstance(nullptr);
    }

    void aLiveChannelShowsItsFirstFrameInThePlayerScreen() {
        QElapsedTimer clock;
        clock.start();
        openPlayer("Red", {"Red", "Blue", "Green"});
        QVERIFY(test::waitFor([&] { return model()->started(); }, vexo::test::kHangMs));
        QVERIFY(waitColour(kRed));
        qInfo().noquote() << "first frame on screen after" << clock.elapsed() << "ms";
        m_shots->grab("player-first-frame");
        QCOMPARE(model()->title(), QString("Red"));
        QVERIFY(!model()->failed());
        // The request went to the fixture's live path with the account in it.
        QVERIFY(m_provider->last(QString()).has_value());
        QCOMPARE(AppState::instance()->user()->recent().first().key, channelNamed("Red")->key);
        // The chrome comes with the mouse.
        QTest::mouseMove(window(), QPoint(640, 400));
        QTest::mouseMove(window(), QPoint(650, 410));
        QVERIFY(test::waitFor([&] { return model()->controlsVisible(); }));
        QTest::qWait(300);
        m_shots->grab("player-chrome");
        QVERIFY(find("playerQuality"));  // two variants: the quality choice is offered
        QCOMPARE(find("playerTitle")->property("text").toString(), QString("Red"));
    }

    void zappingSwapsWithoutABlackFrame() {
        QVERIFY(model() && model()->started());
        QVERIFY(!DualPlayer::sequentialOnly);
        key(Qt::Key_Down);
        // whilePending and sawOpening guard the test itself: without them, a run that never
        // sampled a frame during the change would pass and prove nothing.
        int grabs = 0, whilePending = 0;
        bool blue = false, sawOpening = false;
        QElapsedTimer t;
        t.start();
        while (!blue && t.elapsed() < 20000) {
            const QColor c = centre();
            ++grabs;
            if (model()->pendingOutput())
                ++whilePending;
            if (blackish(c)) {
                window()->grabWindow().save(m_shots->dir() + "/zap-black.png");
                LiveRoad *r = model()->road();
                QFAIL(qPrintable(QString("black frame after %1 ms: channel %2, pending %3, switching %4, active %5, toast '%6', error '%7'")
                                     .arg(t.elapsed())
                                     .arg(r->channel() ? r->channel()->name : "-", r->pendingChannel() ? r->pendingChannel()->name : "-")
                                     .arg(model()->dualPlayer()->switching())
                                     .arg(model()->dualPlayer()->active() ? model()->dualPlayer()->active()->url : "-",
                                          Feedback::instance()->toastText(), model()->dualPlayer()->lastError())));
            }
            blue = near(c, kBlue);
            // Meanwhile the old picture (dimmed while the chrome shows) plays on under the chip
            // naming the new channel.
            if (!sawOpening && model()->pendingOutput() && c.red() > c.blue() + 40 &&
                model()->openingText() == QString::fromUtf8("Opening Blue…") && find("playerOpeningChip")) {
                // Red is compared with blue rather than with kRed because dimming shifts the
                // components. At half brightness the red clip is about (104, 16, 16): 104 is above
                // 16 + 40, while near() would miss 208 by 104. The blue clip, (32, 80, 208),
                // cannot pass.
                sawOpening = true;
                m_shots->grab("zap-opening");
            }
            // Runs the event loop while waiting; without it the scene and the model would not move
            // on with the swap.
            QTest::qWait(10);
        }
        QVERIFY(blue);
        QVERIFY(whilePending > 0);
        QVERIFY(sawOpening);
        m_shots->grab("zap-done");
        qInfo().noquote() << "zap:" << grabs << "frames looked at," << whilePending << "while the new slot prepared";
        LiveRoad *road = model()->road();
        // Blue can be on screen a little before the road has moved it from pending to current.
        QVERIFY(test::waitFor([&] { return road->channel() && road->channel()->name == "Blue" && !road->pendingChannel(); }));
        QStringList keys;
        for (const RecentEntry &e : AppState::instance()->user()->recent())
            keys << e.key;
        QCOMPARE(keys.value(0), channelNamed("Blue")->key);
    }

    void theKeyMapOnTheRealWindow() {
        PlayerScreenModel *m = model();
        QVERIFY(m);
        // C opens the side list, Escape closes it and leaves the player open.
        key(Qt::Key_C);
        QVERIFY(test::waitFor([&] { return m->listOpen() && find("playerSideList"); }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !m->listOpen(); }));
        QVERIFY(model());
        // M mutes and unmutes.
        const double volume = m->volume();
        key(Qt::Key_M);
        // Read without a wait: mute has to take effect within the key handling itself.
        QCOMPARE(m->volume(), 0.0);
        key(Qt::Key_M);
        QCOMPARE(m->volume(), volume);
        // Space pauses the engine and plays it again.
        key(Qt::Key_Space);
        // Waited for, unlike the volume, because the engine takes its time to answer.
        QVERIFY(test::waitFor([&] { return !m->playing(); }));
        key(Qt::Key_Space);
        QVERIFY(test::waitFor([&] { return m->playing(); }));
        // A cycles the fit.
        key(Qt::Key_A);
        QCOMPARE(m->aspect(), VideoAspect::fill);
        key(Qt::Key_A);
        key(Qt::Key_A);
        QCOMPARE(m->aspect(), VideoAspect::fit);
        // Keys with Control pass on; Left does nothing on a live channel.
        key(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!m->windowFullscreen());
        key(Qt::Key_Left);
        QCOMPARE(m->title(), QString("Blue"));
        // F puts the window in full screen; Escape then leaves full screen, not the player.
        key(Qt::Key_F);
        QVERIFY(test::waitFor([&] { return isWindowFullscreen(); }, vexo::test::kHangMs));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !isWindowFullscreen(); }, vexo::test::kHangMs));
        QVERIFY(model());
        // Up goes back to the previous channel.
        key(Qt::Key_Up);
        QVERIFY(test::waitFor([&] { return m->title() == "Red"; }));
        QVERIFY(waitColour(kRed));
    }

    void theSideListAsksThePinForAGuardedCategory() {
        PlayerScreenModel *m = model();
        QVERIFY(m);
        QTest::mouseMove(window(), QPoint(700, 300));
        key(Qt::Key_C);
        QVERIFY(test::waitFor([&] { return find("sideRow_" + channelNamed("Red")->key) != nullptr; }));
        QTest::qWait(400);
        m_shots->grab("player-side-list");
        auto *list = find("playerSideList");
        auto *sideModel = list->findChild<PlayerSideListModel *>();
        QVERIFY(sideModel);
        // Guarded: the adult channel is hidden and no favourites are offered.
        QCOMPARE(sideModel->categoryId(), QString("1"));  // the playing channel's category
        QStringList ids;
        for (const QVariant &c : sideModel->categories())
            ids << c.toMap().value("id").toString();
        // The guarded category stays in the list so that it can be picked and unlocked; a
        // favourites entry would show here as a further id.
        QCOMPARE(ids, QStringList({"__all", "1", "2"}));
        sideModel->selectCategory("__all");
        // Three of the catalog's four channels: Red, Blue and Green, with Hot Night held back.
        QVERIFY(test::waitFor([&] { return sideModel->rowCount() == 3; }));
        // The adult category asks the PIN first; a cancel keeps the list as it was.
        sideModel->selectCategory("2");
        QVERIFY(test::waitFor([&] { return find("pinDialog") != nullptr; }));
        m_shots->grab("player-side-list-pin");
        QMetaObject::invokeMethod(find("adultPinCancel"), "clicked");
        QVERIFY(test::waitFor([&] { return !find("pinDialog") && !sideModel->asking(); }));
        QCOMPARE(sideModel->categoryId(), QString("__all"));
        sideModel->selectCategory("2");
        QVERIFY(test::waitFor([&] { return find("adultPinField") != nullptr; }));
        {
            QQuickItem *field = find("adultPinField");
            QTest::mouseClick(window(), Qt::LeftButton, {},
                              field->mapToScene(QPointF(field->width() / 2, field->height() / 2)).toPoint());
            // Digits typed before the field has focus would go elsewhere in the window.
            QVERIFY(test::waitFor([&] { return field->hasActiveFocus(); }));
        }
        for (const char ch : {'1', '2', '3', '4'})
            QTest::keyClick(window(), ch);
        QMetaObject::invokeMethod(find("adultPinOk"), "clicked");
        // The category changes only after the PIN is accepted; its one row is Hot Night.
        QVERIFY(test::waitFor([&] { return sideModel->categoryId() == "2" && sideModel->rowCount() == 1; }));
        // Depth 2 is the home page with the player on top; Escape in the next test counts on it.
        QVERIFY(test::waitFor([&] { return !find("pinDialog") && m_nav->depth() == 2; }));
        QTest::qWait(300);
        // A pick plays it and closes the list.
        const QString hot = channelNamed("Hot Night")->key;
        QVERIFY(test::waitFor([&] { return find("sideRow_" + hot) != nullptr; }));
        QQuickItem *row = find("sideRow_" + hot);
        QTest::mouseClick(window(), Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QVERIFY(test::waitFor([&] { return !m->listOpen(); }));
        QVERIFY(waitColour(kMagenta));
        QCOMPARE(m->title(), QString("Hot Night"));
    }

    void escapeLeavesThePlayer() {
        QVERIFY(model());
        QCOMPARE(m_nav->depth(), 2);
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_nav->depth() == 1; }));
        QVERIFY(test::waitFor([&] { return !find("playerScreen"); }));
        // The engine may be freed after the page has gone, so this is waited for separately; a
        // count above zero would mean that a player still exists in the background.
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
        QVERIFY(OpenPlaybacks::isEmpty());
    }
};

QTEST_MAIN(TestPlayerScreenGui)
#include "tst_player_screen_gui.moc"
