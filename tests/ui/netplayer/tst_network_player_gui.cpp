// The network player in the real app window with real libmpv: a local file plays and takes the
// keys; an MKV on a real Samba server plays through the relay address the media service gives,
// and an app resume after the relay's port was closed brings the relay back; a file that does
// not decode shows the error card, and Try again opens it again. Screenshots of the picture and
// of the error card in the theme variants.
#include "../../player/media_fixture.h"
#include "../real_app.h"
#include "features/media/auth_proxy.h"
#include "features/media/media_source_service.h"
#include "platform/lifecycle.h"
#include "player/mpv_engine.h"
#include "support/server_harness.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/player/player_seeking.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool answers(const QUrl &url) {
    QTcpSocket s;
    s.connectToHost(url.host(), quint16(url.port()));
    return s.waitForConnected(2000);
}

}  // namespace

class TestNetworkPlayerGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    test::RealApp m_app;

    NetworkPlayerModel *model() const {
        QQuickItem *screen = m_app.find("networkPlayerScreen");
        return screen ? screen->property("model").value<NetworkPlayerModel *>() : nullptr;
    }
    EnginePlayer *engine() const { return model() ? model()->enginePlayer() : nullptr; }
    qint64 position() const { return engine() ? engine()->position() : -1; }

    void open(NetworkPlayerScreen in) {
        PageRoute r;
        r.name = QString::fromLatin1(route::networkPlayer);
        r.payload = QVariant::fromValue(std::make_shared<const NetworkPlayerScreen>(std::move(in)));
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(page);
        QVERIFY(m_app.nav()->pushUrl(page->url, page->properties));
        QVERIFY(test::waitFor([&] { return model() != nullptr; }));
        QVERIFY(m_app.settledOn("networkPlayerScreen"));
    }
    void leave() {
        while (m_app.nav()->depth() > 1)
            m_app.nav()->popWith();
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, test::kHangMs));
    }
    bool playsPast(qint64 ms) const {
        return test::waitFor([&] { return model() && model()->firstFrame() && position() > ms; }, test::kHangMs);
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::makeMedia(m_media.filePath("clip.mp4"), 120));
        QVERIFY(test::withChapters(m_media.filePath("clip.mp4"), m_media.filePath("film.mkv"), {{0, "Film"}}, 120000));
        writeFile(m_media.filePath("broken.mkv"), QByteArray(64 * 1024, 'x'));
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("netplayer"), &error), qPrintable(error));
    }

    void cleanupTestCase() {
        if (m_app.nav())
            leave();
    }

    void aLocalFilePlaysAndTakesTheKeys() {
        NetworkPlayerScreen in;
        in.url = m_media.filePath("clip.mp4");
        in.title = "clip.mp4";
        open(in);
        QVERIFY(playsPast(1500));
        m_app.shots().grab("netplayer-local-picture");
        // Space pauses and the controls come up and stay.
        QTest::keyClick(m_app.window(), Qt::Key_Space);
        QVERIFY(test::waitFor([&] { return !model()->playing(); }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return model()->controlsVisible(); }, test::kHangMs));
        m_app.shots().grab("netplayer-local-paused");
        // Right skips 5 s ahead from where it stood.
        const qint64 before = position();
        QTest::keyClick(m_app.window(), Qt::Key_Right);
        QCOMPARE(model()->seeking()->feedbackText(), QString("+5 s"));
        QVERIFY(test::waitFor([&] { return position() >= before + 4000; }, test::kHangMs));
        // Escape leaves the screen.
        QTest::keyClick(m_app.window(), Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }, test::kHangMs));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, test::kHangMs));
    }

    void aSambaFilePlaysThroughTheRelayWhichAResumeBringsBack() {
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        writeFile(smb.root() + "/Films/film one.mkv", readAll(m_media.filePath("film.mkv")));
        MediaConnection::Fields f;
        f.id = MediaConnection::newId();
        f.type = MediaSourceType::smb;
        f.host = smb.host();
        f.port = smb.port();
        f.username = QStringLiteral("vexo");
        f.share = QStringLiteral("media");
        const MediaConnection conn{std::move(f)};
        MediaEntry entry;
        entry.id = QStringLiteral("Films/film one.mkv");
        entry.name = QStringLiteral("film one.mkv");
        const std::optional<Playback> p =
            test::await(MediaSourceService::instance()->playbackFor(conn, entry, QStringLiteral("vexo-pass")));
        QVERIFY(p && p->url && AuthProxy::instance()->isRelayUrl(*p->url));
        NetworkPlayerScreen in;
        in.url = *p->url;
        in.title = entry.name;
        open(in);
        QVERIFY(playsPast(2000));
        m_app.shots().grab("netplayer-samba-picture");

        // The relay's port goes; an app resume starts it again.
        const QUrl relay(*p->url);
        AuthProxy::instance()->stopListeningForTest();
        QVERIFY(test::waitFor([&] { return !answers(relay); }, test::kHangMs));
        AppLifecycle *life = AppLifecycle::instance();
        life->setApplicationState(Qt::ApplicationHidden);
        life->setApplicationState(Qt::ApplicationActive);
        QVERIFY(test::waitFor([&] { return answers(relay); }, test::kHangMs));
        leave();
    }

    void aFileThatDoesNotDecodeShowsTheErrorCardAndTryAgainOpensItAgain() {
        NetworkPlayerScreen in;
        in.url = m_media.filePath("broken.mkv");
        in.title = "broken.mkv";
        open(in);
        QVERIFY(test::waitFor([&] { return model()->failed(); }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return m_app.find("playerErrorAction_retry") != nullptr; }, test::kHangMs));
        QQuickItem *retry = m_app.find("playerErrorAction_retry");
        QVERIFY(retry->hasActiveFocus());
        m_app.shots().grabAllLooks("netplayer-error");
        // Try again with the file mended in the meantime: it plays.
        QFile::remove(m_media.filePath("broken.mkv"));
        QVERIFY(QFile::copy(m_media.filePath("clip.mp4"), m_media.filePath("broken.mkv")));
        QVERIFY(m_app.click("playerErrorAction_retry"));
        QVERIFY(playsPast(1000));
        QVERIFY(!model()->failed());
        leave();
    }
};

QTEST_MAIN(TestNetworkPlayerGui)
#include "tst_network_player_gui.moc"
