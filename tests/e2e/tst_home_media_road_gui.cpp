// The Home Media road of a new user in the real program (host, App library, the real secure
// store and libmpv) on a fresh data folder, driven through the window with the mouse and keys:
// the empty tab, a Samba server added by address (Test fills the share), its tile, its folders,
// a video playing in the network player with a skip and a pause, Escape back, the edit form's
// password mask, and the delete question. Then the same road in a window under 600 px, where
// Home Media is a page pushed over Home. Screenshots land in $VEXO_SHOTS_DIR/home-media.
#include "../player/media_fixture.h"
#include "features/media/media_source_service.h"
#include "player/mpv_engine.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/player/player_seeking.h"
#include "ui/real_app.h"
#include "ui/servers/server_browser.h"
#include "ui/shell/shell_nav.h"
#include "ui/widgets/feedback.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

#define ROAD_STEP(call)                 \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

class TestHomeMediaRoad : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    std::unique_ptr<test::SambaServer> m_smb;
    test::RealApp m_app;
    int m_shot = 0;
    QString m_prefix;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    bool click(const QString &name) const { return m_app.click(name); }
    MediaSourceStore *store() const { return MediaSourceService::instance()->store(); }
    NetworkPlayerModel *player() const {
        QQuickItem *screen = find("networkPlayerScreen");
        return screen ? screen->property("model").value<NetworkPlayerModel *>() : nullptr;
    }
    qint64 position() const {
        NetworkPlayerModel *m = player();
        return m && m->enginePlayer() ? m->enginePlayer()->position() : -1;
    }
    void shot(const QString &name) {
        test::settle(300);
        m_app.shots().grab(QStringLiteral("%1-%2-%3").arg(m_prefix).arg(++m_shot, 2, 10, QLatin1Char('0')).arg(name));
    }
    QString text(const QString &name) const {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Scrolls with the mouse wheel over the list that holds the item until the item is in view.
    void reveal(const QString &name) const {
        QQuickItem *item = find(name);
        QVERIFY(item);
        QQuickItem *flick = item->parentItem();
        while (flick && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        QVERIFY(flick);
        const auto inView = [&] {
            const QRectF box = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
            return box.top() >= 0 && box.bottom() <= flick->height();
        };
        for (int i = 0; i < 40 && !inView(); ++i) {
            const QRectF box = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
            // Over the margin beside the fields, which take no wheel.
            const QPointF at = flick->mapToScene(QPointF(8, flick->height() / 2));
            QWheelEvent wheel(at, m_app.window()->mapToGlobal(at), QPoint(), QPoint(0, box.top() < 0 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(m_app.window(), &wheel);
            test::settle(60);
        }
        if (!inView()) {
            // As a drag of the scroll bar would: the wheel's flick can stop short of the end.
            const double y = item->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF()).y();
            flick->setProperty("contentY", std::max(0.0, y + item->height() + 16 - flick->height()));
            test::settle(100);
        }
        QVERIFY2(inView(), qPrintable(name + " stays out of view: at " +
                                      QString::number(item->mapToItem(flick, QPointF()).y()) + " of " +
                                      QString::number(flick->height()) + ", content " +
                                      flick->property("contentHeight").toString() + " at " +
                                      flick->property("contentY").toString()));
        test::settle(300);
    }
    // A message shown after the one that was showing when `serial` was read.
    bool toasted(const QString &message, int serial) const {
        return test::waitFor([&] {
            return Feedback::instance()->toastSerial() != serial && Feedback::instance()->toastText() == message;
        }, test::kHangMs);
    }
    int serial() const { return Feedback::instance()->toastSerial(); }
    // Shell → Home Media: a new user's Home offers it beside adding an account.
    void openHomeMedia() {
        QVERIFY(test::waitFor([&] { return find("homeScreen") != nullptr; }, test::kHangMs));
        QVERIFY(click("emptyStateSecondary"));
        QVERIFY(test::waitFor([&] { return find("serverScreen") != nullptr; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return find("serverListEmpty") != nullptr; }, test::kHangMs));
        QQuickItem *title = test::RealApp::findIn(find("serverListEmpty"), "emptyStateTitle");
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QString("No Home Media sources yet"));
    }
    void addSamba() {
        QVERIFY(click("serverAdd"));
        QVERIFY(test::waitFor([&] { return find("serverFormSheet") != nullptr; }, test::kHangMs));
        test::settle(300);
        QVERIFY(click("serverType-SMB"));
        QVERIFY(m_app.typeInto("serverNameInput", "Attic"));
        QVERIFY(m_app.typeInto("serverHostInput", m_smb->host()));
        QVERIFY(m_app.typeInto("serverUserInput", "vexo"));
        QVERIFY(m_app.typeInto("serverPassInput", "vexo-pass"));
        QVERIFY(click("serverAdvanced"));
        QVERIFY(m_app.typeInto("serverPortInput", QString::number(m_smb->port())));
        shot("form-typed");
        ROAD_STEP(reveal("serverTest"));
        QVERIFY(click("serverTest"));
        QVERIFY2(test::waitFor([&] { return text("serverTest") == "Connected"; }, test::kHangMs),
                 qPrintable(text("serverError")));
        // The test found the one share.
        QCOMPARE(text("serverShareInput"), QString("media"));
        shot("form-connected");
        ROAD_STEP(reveal("serverSave"));
        const int before = serial();
        QVERIFY(click("serverSave"));
        QVERIFY(toasted("Server saved", before));
        QVERIFY(test::waitFor([&] { return !find("serverFormSheet"); }, test::kHangMs));
        QCOMPARE(store()->servers().size(), 1);
        QCOMPARE(store()->servers().first().share().value_or(""), QString("media"));
    }
    QString serverId() const { return store()->servers().isEmpty() ? QString() : store()->servers().first().id(); }
    // The tile's folder, the video in it, the network player, and back to the list.
    void browseAndPlay(qint64 *firstFrameMs) {
        const QString id = serverId();
        QVERIFY(test::waitFor([&] { return find("serverTile-" + id) != nullptr; }));
        QCOMPARE(text("serverTileNote"), QString("Files from this server are downloaded before they play."));
        shot("list");
        QElapsedTimer fromTile;
        fromTile.start();
        QVERIFY(click("serverTile-" + id));
        QVERIFY(m_app.settledOn("serverBrowserScreen"));
        QVERIFY(test::waitFor([&] { return find("serverEntry-Films") != nullptr; }, test::kHangMs));
        shot("top-folder");
        if (m_prefix == "wide")
            ROAD_STEP(aFolderAfterPhotos());
        QVERIFY(click("serverEntry-Films"));
        QVERIFY(test::waitFor([&] { return find("serverEntry-clip one.mp4") != nullptr; }, test::kHangMs));
        QCOMPARE(text("serverBrowserTitle"), QString("Films"));
        // The video's card shows a frame of it, grabbed through the relay (SMB has no address of
        // its own for the engine).
        QVERIFY(test::waitFor([&] {
            QQuickItem *card = find("serverEntry-clip one.mp4");
            QQuickItem *preview = card ? test::RealApp::findIn(card, "mediaPreview") : nullptr;
            return preview && preview->property("showsPicture").toBool();
        }, test::kHangMs));
        shot("films-grid");
        if (m_prefix == "wide") {
            // The list view and back (the setting stays for the next folder).
            QVERIFY(click("serverBrowserViewSwitch"));
            QVERIFY(test::waitFor([&] { return find("serverBrowserList") != nullptr; }, test::kHangMs));
            QVERIFY(find("serverMore-clip one.mp4"));
            shot("films-list");
            QVERIFY(click("serverBrowserViewSwitch"));
            QVERIFY(test::waitFor([&] { return find("serverBrowserGrid") != nullptr; }, test::kHangMs));
            ROAD_STEP(fileActions());
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(click("serverEntry-clip one.mp4"));
        QVERIFY(test::waitFor([&] { return player() && player()->firstFrame(); }, test::kHangMs));
        *firstFrameMs = clock.elapsed();
        // With the two folder taps of this road (and, in the wide window, its file actions).
        qInfo().noquote() << "tile tap to first frame:" << fromTile.elapsed() << "ms";
        QVERIFY(m_app.settledOn("networkPlayerScreen"));
        QVERIFY(test::waitFor([&] { return position() > 1500; }, test::kHangMs));
        // A pause, then a skip of 5 s from where it stood.
        QTest::keyClick(m_app.window(), Qt::Key_Space);
        QVERIFY(test::waitFor([&] { return !player()->playing(); }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return player()->controlsVisible(); }, test::kHangMs));
        const qint64 before = position();
        QTest::keyClick(m_app.window(), Qt::Key_Right);
        QCOMPARE(player()->seeking()->feedbackText(), QString("+5 s"));
        QVERIFY(test::waitFor([&] { return position() >= before + 4000; }, test::kHangMs));
        shot("playing-paused");
        QTest::keyClick(m_app.window(), Qt::Key_Escape);
        QVERIFY(m_app.settledOn("serverBrowserScreen"));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, test::kHangMs));
        // Back climbs to the top of the server, then closes the browser.
        QVERIFY(click("serverBrowserBack"));
        QVERIFY(test::waitFor([&] { return text("serverBrowserTitle") == "Attic"; }, test::kHangMs));
        QVERIFY(click("serverBrowserBack"));
        QVERIFY(test::waitFor([&] { return find("serverTile-" + id) != nullptr && !find("serverBrowserScreen"); }, test::kHangMs));
    }
    // The grid's columns and card height as the folder on screen asks for them.
    void gridFits(bool photo) {
        QQuickItem *grid = find("serverBrowserGrid");
        QVERIFY(grid);
        auto *browser = find("serverBrowserScreen")->property("browser").value<ServerBrowser *>();
        QVERIFY(browser);
        QCOMPARE(browser->photoFolder(), photo);
        const double width = grid->width() + 24;
        QTRY_COMPARE(grid->property("columns").toInt(), ServerBrowser::gridColumns(width, photo));
        QCOMPARE(grid->property("cellHeight").toDouble(), browser->cardHeightFor(width, 1.0, photo));
    }
    // A photo folder's wide grid, then the folder above it: its cards are laid out as its own
    // grid again, not as the photos were, and a tap on one opens it.
    void aFolderAfterPhotos() {
        ROAD_STEP(gridFits(false));
        QVERIFY(click("serverEntry-Photos"));
        QVERIFY(test::waitFor([&] { return find("serverEntry-hills.png") != nullptr; }, test::kHangMs));
        ROAD_STEP(gridFits(true));
        shot("photos");
        QVERIFY(click("serverBrowserBack"));
        QVERIFY(test::waitFor([&] { return text("serverBrowserTitle") == "Attic" && find("serverEntry-Films"); }, test::kHangMs));
        ROAD_STEP(gridFits(false));
        shot("grid-after-photos");
    }
    // The file menu on a right click, pick mode with its bar, and the move picker: refused where
    // the file lies, then "Move Here" at the top of the server.
    void fileActions() {
        QQuickItem *card = find("serverEntry-zz extra.mkv");
        QVERIFY(card);
        const QPoint at = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
        QTest::mouseClick(m_app.window(), Qt::RightButton, {}, at);
        QVERIFY(test::waitFor([&] { return find("fileMenu-watched") != nullptr; }, test::kHangMs));
        QVERIFY(find("fileMenu-move") && find("fileMenu-delete") && find("fileMenu-upTo"));
        shot("file-menu");
        QVERIFY(click("fileMenu-pick"));
        QVERIFY(test::waitFor([&] { return text("serverBrowserTitle") == "1 selected"; }, test::kHangMs));
        QVERIFY(find("serverPickBar") && find("pickMove"));
        shot("pick-mode");
        QVERIFY(click("pickMove"));
        QVERIFY(m_app.settledOn("moveTargetScreen"));
        QVERIFY(test::waitFor([&] { return find("moveFolder-Films") != nullptr; }, test::kHangMs));
        QCOMPARE(text("moveTargetSubtitle"), QString("zz extra.mkv"));
        QVERIFY(find("moveTargetHere")->isEnabled());
        QVERIFY(click("moveFolder-Films"));
        QVERIFY(test::waitFor([&] { return text("moveTargetReason") == "It's already in this folder."; }, test::kHangMs));
        QVERIFY(!find("moveTargetHere")->isEnabled());
        shot("move-picker-refused");
        // Back climbs to the top, where the move is allowed.
        QVERIFY(click("moveTargetBack"));
        QVERIFY(test::waitFor([&] { return find("moveFolder-Films") != nullptr && find("moveTargetHere")->isEnabled(); },
                              test::kHangMs));
        const int before = serial();
        QVERIFY(click("moveTargetHere"));
        QVERIFY(toasted("Moved to Attic", before));
        QVERIFY(m_app.settledOn("serverBrowserScreen"));
        // The folder is read again: the file is gone from it.
        QVERIFY(test::waitFor([&] {
            return text("serverBrowserTitle") == "Films" && find("serverEntry-clip one.mp4") && !find("serverEntry-zz extra.mkv");
        }, test::kHangMs));
        QVERIFY(QFileInfo::exists(m_smb->root() + "/zz extra.mkv"));
        shot("moved");
    }
    void chooseFromMenu(const QString &id, const QString &entry) {
        QVERIFY(click("serverMenu-" + id));
        QVERIFY(click("serverMenu_" + entry));
    }
    void editKeepsThePassword() {
        const QString id = serverId();
        ROAD_STEP(chooseFromMenu(id, "edit"));
        QVERIFY(test::waitFor([&] { return find("serverFormSheet") != nullptr; }, test::kHangMs));
        QCOMPARE(text("serverPassInput"), QString(8, QChar(0x2022)));
        shot("edit-mask");
        ROAD_STEP(reveal("serverSave"));
        const int before = serial();
        QVERIFY(click("serverSave"));
        QVERIFY(toasted("Server saved", before));
        QVERIFY(test::waitFor([&] { return !find("serverFormSheet"); }, test::kHangMs));
        const auto kept = test::await(store()->password(store()->servers().first()));
        QVERIFY(kept);
        QCOMPARE(kept->value_or(""), QString("vexo-pass"));
    }
    void deleteAsks() {
        const QString id = serverId();
        ROAD_STEP(chooseFromMenu(id, "delete"));
        QVERIFY(test::waitFor([&] { return find("confirmYes") != nullptr; }, test::kHangMs));
        QCOMPARE(text("confirmMessage"), QString::fromUtf8("Remove \u201CAttic\u201D from your servers?"));
        shot("delete-question");
        QVERIFY(click("confirmYes"));
        QVERIFY(test::waitFor([&] { return find("serverListEmpty") != nullptr; }, test::kHangMs));
        QVERIFY(store()->servers().isEmpty());
    }
    void road(qint64 *firstFrameMs) {
        ROAD_STEP(openHomeMedia());
        shot("empty");
        ROAD_STEP(addSamba());
        ROAD_STEP(browseAndPlay(firstFrameMs));
        ROAD_STEP(editKeepsThePassword());
        ROAD_STEP(deleteAsks());
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:|Polish loop"));
        const QString clip = m_media.filePath("clip.mp4");
        QVERIFY(test::makeMedia(clip, 60));
        m_smb = std::make_unique<test::SambaServer>();
        QVERIFY2(m_smb->start(), qPrintable(m_smb->error()));
        QFile in(clip);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray png;
        {
            QImage img(320, 180, QImage::Format_RGB32);
            img.fill(QColor(40, 110, 180));
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            img.save(&b, "PNG");
        }
        QVERIFY(test::writeTree(m_smb->root(), {{"Films/", {}}, {"Films/clip one.mp4", in.readAll()}, {"Films/zz extra.mkv", "x"},
                                                {"notes.txt", "n"}, {"Photos/", {}}, {"Photos/beach.png", png},
                                                {"Photos/hills.png", png}}));
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("home-media"), &error), qPrintable(error));
    }

    void cleanupTestCase() {
        // A copy: each removal rewrites the store's list under the loop.
        const QList<MediaConnection> saved = store()->servers();
        for (const MediaConnection &s : saved)
            test::await(store()->remove(s.id()));
    }

    void wideWindow() {
        m_prefix = "wide";
        m_app.window()->resize(1280, 800);
        qint64 firstFrame = -1;
        road(&firstFrame);
        qInfo().noquote() << "video tap to first frame (wide):" << firstFrame << "ms";
    }

    void narrowWindow() {
        m_prefix = "narrow";
        ShellNav::instance()->setTab(ShellNav::home);
        m_app.window()->resize(500, 800);
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }, test::kHangMs));
        qint64 firstFrame = -1;
        road(&firstFrame);
        // Here Home Media is a page over Home with its own back button.
        qInfo().noquote() << "video tap to first frame (narrow):" << firstFrame << "ms";
        QVERIFY(find("serverScreenBack") != nullptr);
        QVERIFY(m_app.nav()->depth() == 2);
    }
};

QTEST_MAIN(TestHomeMediaRoad)
#include "tst_home_media_road_gui.moc"
