// The record controls in the real TV program under Xvfb, with the real recorder, relay and
// libmpv against a live stream of the provider fixture (a clip made by ffmpeg, paced): ⏺ with no
// disk asks "Recording to This TV", "More Info" shows "Where Recordings Go" and Close comes back
// to the question; with two disks ⏺ lists both and this TV, the first disk records while the
// engine plays the relay and the file in "Vexo Player Kayıtlar/<channel>" grows, with the badge
// over the picture; ⏺ again says where it was saved; rolling recording on one disk, ⏺ saves a
// clip that is listed as a recording; rolling while another video records is refused; a disk that
// refuses the folder or, later, the file's writes says so, not that it is full. Shots of the
// dialogs and the badge in the three theme variants.
#include "../player/media_fixture.h"
#include "data/stores/app_theme_variant.h"
#include "features/adult_lock.h"
#include "features/recording/live_tee.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/saved_servers.h"
#include "support/test_support.h"
#include "support/tv_disk_fixture.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "tv_live_page.h"
#include "ui/ui_shots.h"
#include "core/app_paths.h"

#include <QJsonArray>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace vexo;


class TestTvRecordUiGui : public QObject {
    Q_OBJECT
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<test::TvDiskFixture> m_disks;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    QTemporaryDir m_media, m_diskA, m_diskB, m_diskC, m_diskD;
    QString m_live;

    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    QString textOf(const QString &name) const {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    void shots(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    // The disks the TV reports, taken by the process's disk list.
    bool showDisks(QVariantList volumes) {
        if (!m_disks->show(volumes))
            return false;
        return test::await(TvStorage::instance()->refresh());
    }
    TvPlayerController *openLive() {
        TvPlayerScreen screen;
        auto c = std::make_shared<Channel>();
        c->key = "live:101";
        c->groupKey = "101";
        c->name = "News 24";
        c->variants.push_back(LiveVariant{101, "News 24", "HD", 1, std::nullopt});
        screen.channel = c;
        screen.channels = {c};
        TvPlayerServices services = TvPlayerServices::standard();
        auto source = std::make_shared<test::OneLiveSource>(m_live);
        services.source = [source] { return source; };
        return tvOpenPlayer(nullptr, screen, services);
    }
    // Whether Back leaves the player now (what the navigator asks the page before it pops it).
    static bool backLeaves(TvPlayerController *page) {
        bool leaves = false;
        QMetaObject::invokeMethod(page, "mayPop", Qt::DirectConnection, Q_RETURN_ARG(bool, leaves));
        return leaves;
    }
    // Back to the home as the remote does it: a Back while the overlay is up (or just went) only
    // hides it, and the player leaves at a Back once the overlay has been gone a second. A Back
    // more than that would reach the home and its small window.
    void leavePlayer(TvPlayerController *page) {
        QPointer<TvPlayerController> alive(page);
        QVERIFY(alive);
        if (!backLeaves(alive)) {
            m_tv.key(Qt::Key_Escape);
            QVERIFY(test::waitFor([&] { return alive && !alive->overlayVisible() && backLeaves(alive); }));
        }
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && find("tvHomeScreen") && settled(); }));
    }
    // A frame of the window drawn from now on, so what changed is laid out.
    bool drawn() const {
        QSignalSpy swapped(m_app->window(), &QQuickWindow::frameSwapped);
        m_app->window()->update();
        return test::waitFor([&] { return swapped.count() > 0; });
    }
    // The focused tile lies on the home page.
    bool focusOnHome() const {
        QQuickItem *home = find("tvHomeScreen");
        for (QQuickItem *p = TvFocusEngine::instance()->focusedTile(m_app->window()); p; p = p->parentItem())
            if (p == home)
                return true;
        return false;
    }
    bool dialogTitled(const QString &title) const {
        return find("tvOptionsDialog") && textOf("tvOptionsTitle") == title && settled();
    }

    // A live channel opened and recorded to FILL220 by the remote: Record, then OK on the disk when asked.
    void recordLiveTo(const QString &option, TvPlayerController *&page) {
        page = openLive();
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->video()->position() > 1000; }));
        m_tv.key(Qt::Key_MediaRecord);
        QVERIFY(test::waitFor([&] { return dialogTitled("Record to") || page->statusChip().startsWith("Recording to FILL220"); }));
        if (find("tvOptionsDialog")) {
            QCOMPARE(m_tv.focused(), "tvOption." + option);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return page->statusChip().startsWith("Recording to FILL220 ("); }));
    }

private Q_SLOTS:
    // A page left playing goes on in the small window; every test starts without one.
    void init() { TvMiniPlayer::instance()->close(); }
    // A failed case leaves the next one on the home: its recording stopped, Back until only the
    // home is left (the player leaves at the second Back when the first hid its overlay).
    void cleanup() {
        if (!QTest::currentTestFailed())
            return;
        if (TvRecorder::instance()->currentRecording())
            QVERIFY(test::await(TvRecorder::instance()->stop()));
        for (int i = 0; i < 12 && nav()->depth() > 1; ++i) {
            const int depth = nav()->depth();
            m_tv.key(Qt::Key_Escape);
            test::waitFor([&] { return nav()->depth() < depth; }, 3000);
        }
        QVERIFY2(nav()->depth() == 1, "Back does not lead back to the home");
    }
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // 90 s so the stream lasts the whole test; paced a little faster than it plays.
        const QString clip = m_media.filePath("news.ts");
        QVERIFY(test::makeMedia(clip, 90, {}, "320x240"));
        m_provider = std::make_unique<test::ProviderFixture>();
        QFile file(clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        m_provider->setStreamBody(bytes);
        m_provider->setFault("/live/", test::Fault::slow(qint64(bytes.size() / 90.0 / 25.0 * 1.2) / 188 * 188, 40));
        m_live = m_provider->baseUrl() + "/live/" + m_provider->username() + "/" + m_provider->password() + "/101.ts";
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        m_disks = std::make_unique<test::TvDiskFixture>(*m_app->messenger());
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-record"));
        m_shots->attach(m_app->window());
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);
    }

    void recordFromThePlayer() {
        TvRecorder *rec = TvRecorder::instance();
        QVERIFY(showDisks({}));
        test::removeSavedServers();  // none left by an earlier test: the question is about this TV
        TvPlayerController *page = openLive();
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->video()->position() > 1000; }));

        // No disk and no server: the question about this TV, its information and back to it.
        m_tv.key(Qt::Key_MediaRecord);
        QVERIFY(test::waitFor([&] { return dialogTitled("Recording to This TV"); }));
        QCOMPARE(m_tv.focused(), QString("tvOption.tv"));
        QVERIFY(textOf("tvOptionsNote").startsWith("This TV has "));
        QVERIFY(textOf("tvOptionsNote").endsWith("otherwise the TV fills up and can't record."));
        shots("this-tv");
        m_tv.key(Qt::Key_Down);
        QCOMPARE(m_tv.focused(), QString("tvOption.info"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvStorageInfo") && settled(); }));
        QCOMPARE(textOf("tvStorageInfoTitle"), QString("Where Recordings Go"));
        QVERIFY(textOf("tvStorageInfoBody").contains("\"Android/data/tv.vexo.player/files/Vexo Player Kayıtlar\""));
        QCOMPARE(m_tv.focused(), QString("tvStorageInfoClose"));
        QVERIFY(find("tvRecordOpenHome"));
        shots("info");
        m_tv.key(Qt::Key_Down);  // scrolls the text; the focus stays
        QCOMPARE(m_tv.focused(), QString("tvStorageInfoClose"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return dialogTitled("Recording to This TV"); }));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvOptionsDialog") && settled(); }));
        QVERIFY(!rec->currentRecording());

        // Two disks: both and this TV, the first focused; the first records.
        QVERIFY(QDir().mkpath(m_diskA.path() + "/Vexo Player"));
        QVERIFY(QDir().mkpath(m_diskB.path() + "/Vexo Player"));
        QVERIFY(showDisks({test::TvDiskFixture::volume(m_diskA.path(), "1111-AAAA", "KINGSTON", "exfat"),
                           test::TvDiskFixture::volume(m_diskB.path(), "2222-BBBB", "SAMSUNG", "exfat")}));
        m_tv.key(Qt::Key_MediaRecord);
        QVERIFY(test::waitFor([&] { return dialogTitled("Record to"); }));
        QVERIFY(find("tvOption.usb:1111-AAAA") && find("tvOption.usb:2222-BBBB") && find("tvOption.tv"));
        QVERIFY(textOf("tvOption.usb:1111-AAAA").startsWith("KINGSTON · "));
        QVERIFY(textOf("tvOption.tv").startsWith("This TV · "));
        QVERIFY(find("tvOption.usb:1111-AAAA")->y() < find("tvOption.usb:2222-BBBB")->y());
        QVERIFY(find("tvOption.usb:2222-BBBB")->y() < find("tvOption.tv")->y());
        QCOMPARE(m_tv.focused(), QString("tvOption.usb:1111-AAAA"));
        shots("targets");
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return page->statusChip().startsWith("Recording to KINGSTON ("); }));
        QVERIFY(rec->recordingVideo() == page->video());
        const QString folder = m_diskA.path() + "/Vexo Player/Vexo Player Kayıtlar/News 24";
        // The engine plays the relay while the file grows.
        const std::optional<QString> relay = rec->relayOf(page->video());
        QVERIFY(relay && LiveTee::shared()->owns(*relay));
        QVERIFY(test::waitFor([&] { return test::bytesUnder(folder) > 0; }));
        const qint64 early = test::bytesUnder(folder);
        QVERIFY(test::waitFor([&] { return page->video()->playing() && page->video()->position() > 1500; }));
        QVERIFY(test::waitFor([&] { return test::bytesUnder(folder) > early; }));
        QVERIFY(test::waitFor([&] { return find("tvRecordingBadge") != nullptr; }));
        QQuickItem *badge = find("tvRecordingBadge");
        QVERIFY(badge);
        // The recording's length, however long the machine took to get here.
        QVERIFY2(QRegularExpression("^REC \\d\\d:\\d\\d$").match(badge->property("label").toString()).hasMatch(),
                 qPrintable(badge->property("label").toString()));
        // Top right over the picture.
        const QPointF corner = badge->mapToItem(nullptr, QPointF(badge->width(), 0));
        QVERIFY(corner.x() > m_app->window()->width() * 0.9 && corner.y() < m_app->window()->height() * 0.15);
        QCOMPARE(rec->targets().first().id, QString("usb:1111-AAAA"));
        shots("badge");
        m_tv.key(Qt::Key_MediaRecord);
        QVERIFY(test::waitFor([&] { return page->statusChip() == "Recording stopped: saved on KINGSTON."; }));
        QVERIFY(!rec->currentRecording());
        const QString recorded = rec->recordings().first().id;

        // One disk: rolling recording goes there at once; ⏺ saves a clip, listed as a recording.
        QVERIFY(showDisks({test::TvDiskFixture::volume(m_diskB.path(), "2222-BBBB", "SAMSUNG", "exfat")}));
        page->livePart().toggleBuffer();
        QVERIFY(test::waitFor([&] { return dialogTitled("How Far Back to Keep?"); }));
        QCOMPARE(m_tv.focused(), QString("tvOption.120"));
        // Up or down the list to 15 s, each key once the one before has moved the focus.
        const int toward = find("tvOption.15")->mapToScene({}).y() < find("tvOption.120")->mapToScene({}).y() ? Qt::Key_Up : Qt::Key_Down;
        for (int i = 0; i < 5 && m_tv.focused() != "tvOption.15"; ++i) {
            const QString was = m_tv.focused();
            m_tv.key(toward);
            QVERIFY2(test::waitFor([&] { return m_tv.focused() != was; }), qPrintable(was));
        }
        QCOMPARE(m_tv.focused(), QString("tvOption.15"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return page->statusChip() == "Rolling recording on: ⏺ saves the last 15 s"; }));
        QVERIFY(rec->isBuffering(page->video()));
        QVERIFY(test::waitFor([&] { return find("tvBufferBadge") != nullptr; }));
        QCOMPARE(find("tvBufferBadge")->property("label").toString(), QString("REPLAY 15 s"));
        // Three seconds of the channel kept before the press.
        QVERIFY(test::waitFor([&] {
            const TvRecorder::Buffer *b = rec->rollingBuffer();
            return b && !b->segments.isEmpty() && Clock::nowMs() - b->segments.first().start.toMSecsSinceEpoch() > 3000 &&
                   test::bytesUnder(b->folder + "/buffer") > 0;
        }));
        const int before = rec->recordings().size();
        m_tv.key(Qt::Key_MediaRecord);
        QVERIFY(test::waitFor([&] { return page->statusChip().startsWith("Saving the last "); }));
        QVERIFY(page->statusChip().endsWith(" s…"));
        QVERIFY(rec->isBuffering(page->video()));
        QVERIFY(test::waitFor([&] { return rec->recordings().size() == before + 1; }));
        const TvRecording clip = rec->recordings().first();
        QVERIFY(clip.clipSeconds && *clip.clipSeconds >= 1);
        QCOMPARE(clip.target, QString("usb:2222-BBBB"));
        QVERIFY(QFileInfo(*clip.parts[0].local).size() > 0);
        page->livePart().toggleBuffer();
        QVERIFY(test::waitFor([&] { return page->statusChip() == "Rolling recording off"; }));
        QVERIFY(!rec->isBuffering(page->video()));

        // Another video records: rolling recording is refused, nothing else changes.
        MediaKitVideo other;
        QVERIFY(test::await(rec->start(&other, "Other", QString("live:102"), rec->targets().last(), m_live)));
        page->livePart().toggleBuffer();
        QVERIFY(test::waitFor([&] { return dialogTitled("How Far Back to Keep?"); }));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return page->statusChip() == "A recording is running; stop it first."; }));
        QVERIFY(!rec->isBuffering(page->video()));
        QVERIFY(rec->recordingVideo() == &other);
        const QString otherId = rec->currentRecording()->id;
        QVERIFY(test::await(rec->stop()));

        leavePlayer(page);
        if (QTest::currentTestFailed())
            return;
        for (const QString &id : {recorded, clip.id, otherId})
            QVERIFY(test::await(rec->remove(id)));
        QVERIFY(showDisks({}));
    }

    // A disk with room whose recordings folder cannot be made: the note says the write failed,
    // not that the disk is full.
    void aFolderThatCannotBeWritten() {
        TvRecorder *rec = TvRecorder::instance();
        test::removeSavedServers();
        // A file where the recordings folder goes: the folder cannot be made, even by root.
        QVERIFY(QDir().mkpath(m_diskC.path() + "/Vexo Player"));
        QFile blocker(m_diskC.path() + "/Vexo Player/Vexo Player Kayıtlar");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(showDisks({test::TvDiskFixture::volume(m_diskC.path(), "3333-CCCC", "FILL220", "exfat")}));
        TvPlayerController *page = nullptr;
        recordLiveTo("usb:3333-CCCC", page);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(test::waitFor([&] { return !rec->currentRecording(); }));
        const QString note("Write error on FILL220: the recording stopped; what could be written so far is saved.");
        QVERIFY2(test::waitFor([&] { return page->statusChip() == note; }), qPrintable(page->statusChip()));
        QVERIFY(test::waitFor([&] { return find("tvPlayerStatusChip") != nullptr; }));
        shots("write-error");
        leavePlayer(page);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(showDisks({}));
    }

    // A disk that refuses more once the file has bytes: the note says the write failed, and the
    // recording stays listed, on the Downloads screen and in "recordings.json", with what was written.
    void aWriteThatFailsAfterSomeBytes() {
        if (::geteuid() != 0)
            QSKIP("marking a file immutable needs root");
        TvRecorder *rec = TvRecorder::instance();
        test::removeSavedServers();
        QVERIFY(QDir().mkpath(m_diskD.path() + "/Vexo Player"));
        QVERIFY(showDisks({test::TvDiskFixture::volume(m_diskD.path(), "4444-DDDD", "FILL220", "exfat")}));
        TvPlayerController *page = nullptr;
        recordLiveTo("usb:4444-DDDD", page);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(rec->currentRecording());
        const QString id = rec->currentRecording()->id;
        const QString folder = m_diskD.path() + "/Vexo Player/Vexo Player Kayıtlar/News 24";
        QVERIFY(test::waitFor([&] { return test::bytesUnder(folder) > 100 * 1024; }));

        // The file system refuses further writes to the open files (immutable: even root is refused).
        QStringList files;
        for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
            files << f.absoluteFilePath();
        QVERIFY(!files.isEmpty());
        const auto unlockFiles = [&] {
            for (const QString &f : files)
                QProcess::execute("chattr", {"-i", f});
        };
        auto unlock = qScopeGuard(unlockFiles);
        for (const QString &f : files)
            QCOMPARE(QProcess::execute("chattr", {"+i", f}), 0);
        const qint64 written = test::bytesUnder(folder);

        QVERIFY(test::waitFor([&] { return !rec->currentRecording(); }));
        const QString note("Write error on FILL220: the recording stopped; what could be written so far is saved.");
        QVERIFY2(test::waitFor([&] { return page->statusChip() == note; }), qPrintable(page->statusChip()));

        // Still listed once the recorder has looked at its part, with the bytes it has.
        std::optional<TvRecording> listed;
        const bool done = test::waitFor([&] {
            listed.reset();
            for (const TvRecording &r : rec->recordings())
                if (r.id == id)
                    listed = r;
            return !listed || listed->state() == TvRecordingState::done;
        });
        QVERIFY2(listed, "the recording left the list");
        QVERIFY(done);
        QVERIFY(!listed->parts.isEmpty() && listed->parts.first().local);
        QVERIFY(QFileInfo(*listed->parts.first().local).size() >= written);
        QVERIFY(listed->ended);
        QFile file(appDataDir() + "/recordings/recordings.json");
        QVERIFY(test::waitFor([&] {
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
            file.close();
            for (const QJsonValue &v : list) {
                const QJsonObject r = v.toObject();
                if (r["id"].toString() != id)
                    continue;
                const QJsonArray parts = r["parts"].toArray();
                return !parts.isEmpty() && QFileInfo(parts[0].toObject()["local"].toString()).size() >= written &&
                       r["ended"].isDouble();
            }
            return false;
        }));

        // And on the TV's Downloads screen, reached from the home's menu.
        leavePlayer(page);
        if (QTest::currentTestFailed())
            return;
        // The home as leaving the player makes it: the live picture goes on in the small window and
        // the menu, built anew, gains its two entries at the top; a key before the menu is laid
        // out again would be judged on the old places. Then each key waits for the move of the
        // one before (a Left more from the menu would go to the small window).
        QVERIFY(test::waitFor([&] { return find("tvMiniBack") && find("tvMiniClose"); }));
        QVERIFY(drawn());
        QVERIFY2(test::waitFor([&] { return focusOnHome(); }), qPrintable(m_tv.focused()));
        for (int i = 0; i < 4 && !m_tv.focused().startsWith("menu."); ++i) {
            const QString was = m_tv.focused();
            m_tv.key(Qt::Key_Left);
            QVERIFY2(test::waitFor([&] { return m_tv.focused() != was; }), qPrintable(was));
        }
        QVERIFY2(m_tv.focused().startsWith("menu."), qPrintable(m_tv.focused()));
        for (int i = 0; i < 12 && m_tv.focused() != "menu.downloads"; ++i) {
            const QString was = m_tv.focused();
            m_tv.key(Qt::Key_Down);
            QVERIFY2(test::waitFor([&] { return m_tv.focused() != was; }), qPrintable(was));
        }
        QCOMPARE(m_tv.focused(), QString("menu.downloads"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDownloadsScreen") != nullptr && settled(); }));
        QVERIFY(test::waitFor([&] { return find("tvRecordingRow-" + id) != nullptr; }));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));

        unlockFiles();
        unlock.dismiss();
        QVERIFY(test::await(rec->remove(id)));
        QVERIFY(showDisks({}));
    }

    void cleanupTestCase() {
        m_shots.reset();
        m_disks.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvRecordUiGui)
#include "tst_tv_record_ui_gui.moc"
