// The desktop's media controls: a client of our MPRIS player on the test's session bus sees
// what a real engine plays from 127.0.0.1 and controls it through the media session bridge.
#include "core/http_server.h"
#include "platform/host_link.h"
#include "platform/mpris_service.h"
#include "player/media_session_link.h"
#include "player/mpv_engine.h"
#include "player/player_slot.h"
#include "../player/media_fixture.h"
#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Names a second connection to the session bus, apart from the default one, so the client is a
// peer of its own there.
const char *kClient = "vexo-test-mpris-client";
const QString kPlayerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A media-controls client on a connection of its own; calls go out asynchronously, since the
// player answers on this same thread.
class Controls {
public:
    // Looks up the connection by name and does not open one, so initTestCase must have connected
    // it before.
    explicit Controls(QString service) : m_service(std::move(service)), m_bus(QDBusConnection(kClient)) {}

    // Reads one property through the standard Properties interface. The wait keeps this thread's
    // event loop running so that the player can answer. Nothing comes back on a timeout or an
    // error reply, and a value has its D-Bus variant wrapper taken off.
    std::optional<QVariant> property(const QString &iface, const QString &name) {
        QDBusMessage m = QDBusMessage::createMethodCall(m_service, MprisService::kPath,
                                                        "org.freedesktop.DBus.Properties", "Get");
        m << iface << name;
        QDBusPendingCall call = m_bus.asyncCall(m);
        if (!test::waitFor([&] { return call.isFinished(); }) || call.isError())
            return std::nullopt;
        return call.reply().arguments().value(0).value<QDBusVariant>().variant();
    }
    QVariantMap metadata() {
        const auto v = property(kPlayerIface, "Metadata");
        if (!v)
            return {};
        QVariantMap map;
        // A map inside a variant arrives still marshalled as a QDBusArgument and has to be read
        // out with the stream operator.
        v->value<QDBusArgument>() >> map;
        return map;
    }
    // A failed read gives an empty string, so the waits that poll for a status simply try again.
    QString status() {
        const auto v = property(kPlayerIface, "PlaybackStatus");
        return v ? v->toString() : QString();
    }
    // True means that the player replied without an error, not that the engine has acted yet; the
    // tests wait for the effect separately.
    bool call(const QString &method, const QVariantList &args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(m_service, MprisService::kPath, kPlayerIface, method);
        m.setArguments(args);
        QDBusPendingCall c = m_bus.asyncCall(m);
        return test::waitFor([&] { return c.isFinished(); }) && !c.isError();
    }

private:
    QString m_service;
    QDBusConnection m_bus;
};

}  // namespace

class TestMpris : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_mp4;
    HttpServer m_server;

private Q_SLOTS:
    void initTestCase() {
        // A skip here, before the first test, skips the whole class.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kClient).isConnected());
        // Null outputs let the real engine play without a window or a sound device. They are
        // global options, so they are set before an engine is created.
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        m_mp4 = m_dir.filePath("film.mp4");
        // The film lasts 20 seconds, which the length check and the jump to 12 s rely on.
        if (!test::makeMedia(m_mp4, 20))
            QFAIL("ffmpeg could not make the test media");
        QVERIFY(m_server.listen());
        m_server.route("/", [this](HttpExchange *ex) {
            if (ex->request().path == "/film.mp4")
                ex->respondFile(m_mp4, "video/mp4");
            else
                ex->respond(404);
        });
    }
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(kClient); }

    void controlsSeeAndPauseAPlayingClip() {
        abi::Messenger messenger;
        HostLink::attachMessenger(&messenger);
        // Detaches also when a failed check returns early. It was declared after the messenger, so
        // it runs before the messenger is destroyed.
        auto detach = qScopeGuard([] { HostLink::detach(); });
        MprisService mpris(&messenger);
        PlayerMediaSession session;
        session.listen();

        auto engine = createEngine(PlayerSlot::configFor(false));
        QVERIFY(test::await(engine->open(EngineMedia{m_server.baseUrl() + "/film.mp4", std::nullopt, std::nullopt})));
        QObject screen;
        MediaSessionLink link(&screen, &session);
        QList<int> zaps;
        link.onZap = [&](int step) { zaps << step; };
        // The link gets a plain pointer and the test keeps ownership, which is why the link is
        // released before the engine is disposed of at the end.
        link.setPlayer(engine.get());
        // The closing flags false and true give a clip that can seek and zap; the live channel
        // below passes true and false and can do neither. The poster address is only compared as
        // text.
        link.describe({"Night Film", "Channel 7", "http://127.0.0.1:1/poster.jpg", false, true});

        // The name stays empty until the session has reached the service and the player is on the
        // bus.
        QVERIFY(test::waitFor([&] { return !mpris.serviceName().isEmpty(); }));
        // Another player on the test bus (a test running alongside) already holds the plain name.
        const QString plain("org.mpris.MediaPlayer2.vexoplayer");
        QVERIFY2(mpris.serviceName() == plain ||
                     mpris.serviceName() == plain + ".instance" + QString::number(QCoreApplication::applicationPid()),
                 qPrintable(mpris.serviceName()));
        Controls controls(mpris.serviceName());
        QVERIFY(test::waitFor([&] { return controls.status() == "Playing"; }, vexo::test::kHangMs));
        // The engine learns the length only after loading the file, so the key is awaited before
        // the metadata is copied for the checks.
        QVERIFY(test::waitFor([&] { return controls.metadata().contains("mpris:length"); }, vexo::test::kHangMs));
        const QVariantMap meta = controls.metadata();
        QCOMPARE(meta.value("xesam:title").toString(), QString("Night Film"));
        QCOMPARE(meta.value("xesam:artist").toStringList(), QStringList{"Channel 7"});
        QCOMPARE(meta.value("mpris:artUrl").toString(), QString("http://127.0.0.1:1/poster.jpg"));
        // MPRIS counts in microseconds: 20 s is 20'000'000, with half a second allowed for how the
        // file was encoded.
        QVERIFY(qAbs(meta.value("mpris:length").toLongLong() - 20'000'000) < 500'000);
        QCOMPARE(controls.property("org.mpris.MediaPlayer2", "Identity")->toString(), QString("Vexo Player"));
        QVERIFY(controls.property(kPlayerIface, "CanSeek")->toBool());

        QVERIFY(controls.call("Pause"));
        // Two steps are awaited: the command reaching the engine, then the engine's new state
        // coming back to the bus.
        QVERIFY(test::waitFor([&] { return !engine->playing(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return controls.status() == "Paused"; }, vexo::test::kHangMs));
        // The position stands still while paused.
        const qint64 paused = controls.property(kPlayerIface, "Position")->toLongLong();
        test::settle(300);
        QCOMPARE(controls.property(kPlayerIface, "Position")->toLongLong(), paused);

        // A jump to 12 s for the current track; a stale track id is ignored.
        const auto track = meta.value("mpris:trackid").value<QDBusObjectPath>();
        QVERIFY(controls.call("SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/vexo/player/track/0")),
                                              qlonglong(2'000'000)}));
        QVERIFY(controls.call("SetPosition", {QVariant::fromValue(track), qlonglong(12'000'000)}));
        // The bus takes microseconds and the engine counts in milliseconds, so 12'000'000 there is
        // 12'000 here, within half a second.
        QVERIFY(test::waitFor([&] { return qAbs(engine->position() - 12'000) < 500; }, vexo::test::kHangMs));

        QVERIFY(controls.call("PlayPause"));
        QVERIFY(test::waitFor([&] { return engine->playing() && controls.status() == "Playing"; }, vexo::test::kHangMs));
        QVERIFY(controls.call("Next"));
        QVERIFY(controls.call("Previous"));
        QVERIFY(test::waitFor([&] { return zaps.size() == 2; }));
        // Next is a step of 1 and Previous one of -1, in the order of the calls.
        QCOMPARE(zaps, (QList<int>{1, -1}));

        // Letting go of the session takes the player off the bus (its own name: the plain one
        // may belong to another app on the test bus).
        const QString name = mpris.serviceName();
        // The name was saved beforehand, since the service's own copy is empty after the release.
        link.release();
        QVERIFY(test::waitFor([&] { return mpris.serviceName().isEmpty(); }));
        // Asks the bus itself through the client's connection, so the name is really given up and
        // not just cleared in the service.
        QVERIFY(test::waitFor([&] { return !QDBusConnection(kClient).interface()->isServiceRegistered(name); }));
        test::await(engine->dispose());
    }

    // No engine is set here: the description alone is enough to put a player on the bus.
    void aLiveChannelCannotSeekAndNeedsAListToZap() {
        abi::Messenger messenger;
        HostLink::attachMessenger(&messenger);
        auto detach = qScopeGuard([] { HostLink::detach(); });
        MprisService mpris(&messenger);
        PlayerMediaSession session;
        session.listen();
        QObject screen;
        MediaSessionLink link(&screen, &session);
        QList<int> zaps;
        link.onZap = [&](int step) { zaps << step; };
        link.describe({"News 24", "", "", true, false});
        QVERIFY(test::waitFor([&] { return !mpris.serviceName().isEmpty(); }));
        Controls controls(mpris.serviceName());
        // The name can appear before the description has arrived, so the title is awaited first.
        QVERIFY(test::waitFor([&] { return controls.metadata().value("xesam:title") == "News 24"; }));
        // An empty address leaves the key out altogether; it is not sent as an empty string.
        QVERIFY(!controls.metadata().contains("mpris:artUrl"));
        QVERIFY(!controls.property(kPlayerIface, "CanSeek")->toBool());
        QVERIFY(!controls.property(kPlayerIface, "CanGoNext")->toBool());
        // The call is still answered without an error although CanGoNext is false; it just has no
        // effect.
        QVERIFY(controls.call("Next"));
        // Gives a wrongly forwarded step 100 ms to arrive before the list is checked.
        test::settle(100);
        QVERIFY(zaps.isEmpty());
        link.release();
    }
};

QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"
