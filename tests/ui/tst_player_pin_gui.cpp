// The real app on Xvfb playing a guarded channel: hidden for more than 300 s (on the manual
// clock) the adult lock closes again, the picture is covered, the stream stops and the PIN is
// asked; the right PIN plays the same channel again, a cancel closes the player.
#include "../fixtures/provider_fixture.h"
#include "../player/media_fixture.h"
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "platform/mpris_service.h"
#include "player/pip_window.h"
#include "player/mpv_engine.h"
#include "player/player_pip.h"
#include "support/adult_lock_fakes.h"
#include "ui/player/player_background.h"
#include "ui/player/player_screen_background.h"
#include "ui/player/player_screen_model.h"
#include "ui/real_app.h"
#include "ui/shell/page_routes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using Json = nlohmann::ordered_json;

namespace {

// The same colour as the generated clip, so finding it in the window means the video is drawn and
// not covered.
const QColor kMagenta(0xc0, 0x20, 0xc0);

// Encoding and scaling shift colours a little, so each channel may differ by up to 29. For a red
// of 192 that accepts 163 to 221.
bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) < 30 && qAbs(a.green() - b.green()) < 30 && qAbs(a.blue() - b.blue()) < 30;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and these tests depend on it: the first
// opens the player, the second goes on with the one left playing, and the third closes it. One
// failure can therefore bring down those after it.
class TestPlayerPinGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    // Declared before the lock, which is given its address, so that it is destroyed after it.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::RealApp m_app;
    std::optional<Profile> m_profile;

    QQuickWindow *window() const { return m_app.window(); }
    // Looked up afresh on each call, because the screen comes and goes during the tests. It is
    // null while no player is open, which the waits that can run into that case test first.
    PlayerScreenModel *model() const {
        QQuickItem *screen = m_app.find("playerScreen");
        return screen ? screen->property("model").value<PlayerScreenModel *>() : nullptr;
    }
    // Samples one pixel, at half the width and two fifths of the height: row 288 of a 720 high
    // window, where the centre is row 360. A failed grab counts as not showing, so a wait around
    // this simply tries again.
    bool showsColour(const QColor &c) const {
        const QImage shot = window()->grabWindow();
        // Above the centre row (the play button sits at the centre while the chrome shows) and
        // inside the band the scrim leaves clear.
        return !shot.isNull() && near(shot.pixelColor(shot.width() / 2, shot.height() * 2 / 5), c);
    }
    // Null when the catalog lacks the channel; initTestCase checks for that once.
    ChannelPtr hotNight() const {
        for (const ChannelPtr &c : AppState::instance()->catalog()->channels())
            if (c->name == "Hot Night")
                return c;
        return nullptr;
    }
    // Types the PIN and presses OK, but does not wait for the verdict. True means only that it was
    // entered, so callers go on to wait for the dialog to close. False means that the field never
    // appeared or never took the focus.
    bool enterPin(const QString &pin) {
        if (!test::waitFor([&] { return m_app.find("adultPinField") != nullptr; }))
            return false;
        // The field as a user reaches it: a click on it.
        if (!m_app.click("adultPinField") ||
            !test::waitFor([&] { return m_app.find("adultPinField")->hasActiveFocus(); }))
            return false;
        // The keys go to the window, which passes them to the focused item; typed before the focus
        // wait is over they would miss the field.
        for (const QChar ch : pin)
            QTest::keyClick(window(), ch.toLatin1());
        QMetaObject::invokeMethod(m_app.find("adultPinOk"), "clicked");
        return true;
    }
    // Opens the guarded channel as the browse screens do, after the PIN was given there.
    void openGuarded() {
        // The correct PIN opens the lock beforehand, so the player starts without asking.
        QCOMPARE(*test::await(m_lock->check("1234", true)), PinCheck::ok);
        PageRoute r{QString::fromLatin1(route::player), hotNight(), {}, std::nullopt, false};
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(r.item && page);
        QVERIFY(m_app.nav()->pushUrl(page->url, page->properties));
        QVERIFY(test::waitFor([&] { return model() && model()->started(); }, vexo::test::kHangMs));
        const bool shown = test::waitFor([&] { return showsColour(kMagenta); }, 20000);
        // The result is kept in a variable so that the screenshot is taken before QVERIFY leaves
        // the function.
        if (!shown)
            m_app.shots().grab("player-pin-no-picture");
        QVERIFY(shown);
    }
    // Hidden for that long on the manual clock, then shown: the lock looks at the time away.
    void awayFor(qint64 ms) {
        // The manual clock is in place only for this absence; on return the scope ends.
        ManualClockScope clock;
        window()->hide();
        QVERIFY(test::waitFor([&] { return !window()->isVisible(); }));
        // Lets the hide be handled while the clock still stands at its old time. Handled after the
        // jump, the time away would come out as zero.
        test::settle(50);
        clock.clock.advance(ms);
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        test::settle(50);
    }

private Q_SLOTS:
    void initTestCase() {
        m_provider = std::make_unique<test::ProviderFixture>();
        // Category id 2 ties the stream below to this category. The stream entry carries no adult
        // mark of its own.
        const Json cats = Json::array({{{"category_id", "2"}, {"category_name", "XXX Adult"}, {"parent_id", 0}}});
        Json streams = Json::array();
        streams.push_back({{"num", 1}, {"name", "Hot Night"}, {"stream_type", "live"}, {"stream_id", 105},
                           {"stream_icon", ""}, {"epg_channel_id", nullptr}, {"added", "1767225600"},
                           {"category_id", "2"}, {"tv_archive", 0}});
        m_provider->setActionJson("get_live_categories", cats);
        m_provider->setActionJson("get_live_streams", streams);
        // Empty lists for films and series leave the live channel as the account's only content.
        for (const char *a : {"get_vod_categories", "get_vod_streams", "get_series_categories", "get_series"})
            m_provider->setActionJson(a, Json::array());
        const QString path = m_media.filePath("105.ts");
        QVERIFY(test::makeMedia(path, 30, "0xc020c0"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Served under the stream id, 105, which is the id given in the stream list above.
        m_provider->setStreamBodyFor("105.ts", f.readAll());

        // Replaces the hashing hook with one that computes in place and never suspends. The
        // arguments are taken by value because a coroutine must not depend on references its
        // caller may drop.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        const QString salt = "00112233445566778899aabbccddeeff";
        // The salt and the 1000 rounds in the record must be the ones used for the hash; if either
        // differed, 1234 would be refused.
        m_pins.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                 .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        m_lock = std::make_unique<AdultLock>(&m_pins, nullptr);
        // Installed before the app starts, so that the app and the test work with the same lock.
        AdultLock::setInstance(m_lock.get());

        QString error;
        QVERIFY2(m_app.start("player-pin", &error), qPrintable(error));
        // Set before the account is opened, so that the guarded channel may appear in the catalog,
        // which is checked below.
        AppState::instance()->settings().setShowAdult(true);
        m_profile = Profile("pin", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                            ProfileKind::xtream);
        QVERIFY(m_app.openAccount(*m_profile));
        QVERIFY(hotNight());
        QVERIFY(m_lock->guarding());
    }

    void cleanupTestCase() {
        // Pops down to the first page, so that a player left open by a failed test is closed as
        // well.
        while (m_app.nav() && m_app.nav()->depth() > 1)
            m_app.nav()->popWith();
        // Engines may go some time after their page, so the count is waited for before the
        // profiles and the lock are taken away.
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
        m_app.removeProfiles();
        // Clears the global pointer before the lock it points to is destroyed with this object.
        AdultLock::setInstance(nullptr);
    }

    void theRightPinPlaysTheSameChannelAgain() {
        openGuarded();
        // A failed check inside a helper returns only from the helper, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_lock->unlocked());
        // Five minutes away: still open.
        awayFor(300'000);
        // Exactly 300 s is still within the limit: the lock closes after more than that, not on
        // reaching it.
        QVERIFY(m_lock->unlocked());
        QVERIFY(!model()->background()->askingPin());
        // A second more: covered, stopped, asked.
        awayFor(301'000);
        QVERIFY(!m_lock->unlocked());
        QVERIFY(test::waitFor([&] { return m_app.find("pinDialog") != nullptr; }));
        QVERIFY(model()->background()->askingPin());
        QVERIFY(m_app.find("playerPinCover"));
        // Stopped can mean that the engine's player is gone or that it exists and does not play;
        // both count.
        QVERIFY(test::waitFor([&] { return !model()->enginePlayer() || !model()->enginePlayer()->playing(); }));
        QTest::qWait(300);
        m_app.shots().grab("player-pin-again");
        QVERIFY(enterPin("1234"));
        QVERIFY(test::waitFor([&] { return !m_app.find("pinDialog") && !model()->background()->askingPin(); }));
        // Playing alone is not enough: the colour shows that the cover is gone too.
        QVERIFY(test::waitFor([&] { return model()->playing() && showsColour(kMagenta); }, vexo::test::kHangMs));
        QCOMPARE(model()->title(), QString("Hot Night"));
    }

    // The small window closed while the app is hidden: the stream stops at once; back after
    // more than 300 s, the PIN comes first and then the same channel plays again.
    void closingThePipWindowAwayStopsUntilThePinIsGiven() {
        // Goes on with the player the test before left open, already unlocked.
        QVERIFY(model());
        QVERIFY(test::waitFor([&] { return model()->playing() && showsColour(kMagenta); }, vexo::test::kHangMs));
        PipWindowHost *host = qApp->findChild<PipWindowHost *>();
        QVERIFY(host);
        // The desktop's media controls show the channel.
        MprisService *mpris = qApp->findChild<MprisService *>();
        QVERIFY(mpris);
        QVERIFY(test::waitFor([&] { return mpris->active(); }));
        QCOMPARE(mpris->metadata().value("xesam:title").toString(), QString("Hot Night"));
        model()->background()->enterPip();
        QVERIFY(test::waitFor([&] { return host->showing() && PlayerPip::instance()->active(); }, vexo::test::kHangMs));
        // The small window must really be on screen before the main one is hidden, or there would
        // be a moment with no window showing the stream.
        QVERIFY(QTest::qWaitForWindowExposed(host->window()));
        {
            // The steps of awayFor are written out here because the small window has to be closed
            // between the hide and the clock's jump.
            ManualClockScope clock;
            window()->hide();
            QVERIFY(test::waitFor([&] { return !window()->isVisible(); }));
            test::settle(50);
            // Still in the small window: the stream plays on.
            QVERIFY(model()->playing());
            // Now no window shows the picture. The three waits after this come before the clock
            // moves, so they show that the stop is due to the closing and not to the time limit.
            host->close(false);
            QVERIFY(test::waitFor([&] { return model()->background()->background()->inBackground(); }));
            QVERIFY(test::waitFor([&] { return !model()->enginePlayer() || !model()->enginePlayer()->playing(); }));
            // The media controls must let go as well, or the guarded channel's title would stay on
            // the desktop.
            QVERIFY(test::waitFor([&] { return !mpris->active() && mpris->serviceName().isEmpty(); }));
            clock.clock.advance(301'000);
            window()->show();
            QVERIFY(QTest::qWaitForWindowExposed(window()));
            test::settle(50);
        }
        QVERIFY(!m_lock->unlocked());
        QVERIFY(test::waitFor([&] { return m_app.find("pinDialog") != nullptr; }));
        QVERIFY(m_app.find("playerPinCover"));
        // Coming back must not start the stream by itself; it waits for the PIN.
        QVERIFY(!model()->playing());
        QVERIFY(enterPin("1234"));
        QVERIFY(test::waitFor([&] { return !m_app.find("pinDialog") && !model()->background()->askingPin(); }));
        QVERIFY(test::waitFor([&] { return model()->playing() && showsColour(kMagenta); }, vexo::test::kHangMs));
        QCOMPARE(model()->title(), QString("Hot Night"));
        QVERIFY(!model()->background()->background()->inBackground());
        QVERIFY(test::waitFor([&] { return mpris->active() && mpris->playbackStatus() == "Playing"; }));
        QCOMPARE(mpris->metadata().value("xesam:title").toString(), QString("Hot Night"));
        m_app.shots().grab("player-pip-closed-away-back");
    }

    void aCancelClosesThePlayer() {
        QVERIFY(model());
        awayFor(301'000);
        QVERIFY(test::waitFor([&] { return m_app.find("adultPinCancel") != nullptr; }));
        QMetaObject::invokeMethod(m_app.find("adultPinCancel"), "clicked");
        // A depth of 1 means that only the first page is left. From here model() gives null.
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1 && !m_app.find("playerScreen"); }));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }
};

QTEST_MAIN(TestPlayerPinGui)
#include "tst_player_pin_gui.moc"
