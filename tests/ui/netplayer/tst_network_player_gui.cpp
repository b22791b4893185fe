// The network player in the real app window with real libmpv: a local file plays and takes the
// keys; an MKV on a real Samba server plays through the relay address the media service gives,
// and an app resume after the relay's port was closed brings the relay back; a file that does
// not decode shows the error card, and Try again opens it again. A queue on the Samba server moves
// on by itself: the end card counts down past a file that cannot be played to the third one, and a
// file with an end-credits chapter offers the next one at the chapter. A WebDAV folder's subtitle
// is drawn by itself and comes back after Try again; the subtitle sheet's server picker starts at
// the video's folder. Screenshots of the picture, the error card in the theme variants, both
// cards, the folder subtitle, the subtitle sheet and the picker.
#include "../../player/media_fixture.h"
#include "../real_app.h"
#include "features/media/auth_proxy.h"
#include "features/media/media_source_service.h"
#include "features/media/tv_media_resume.h"
#include "platform/lifecycle.h"
#include "player/mpv_engine.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "support/server_harness.h"
#include "ui/media/network_subtitle_picker.h"
#include "ui/media/picker_test_files.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/player/player_seeking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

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

    // The Samba server of the queue tests, its connection and the files put on it.
    std::unique_ptr<test::SambaServer> m_smb;
    std::optional<MediaConnection> m_conn;
    bool sambaWith(const QStringList &names, const QList<QString> &sources) {
        if (!m_smb) {
            m_smb = std::make_unique<test::SambaServer>();
            if (!m_smb->start())
                return false;
            MediaConnection::Fields f;
            f.id = MediaConnection::newId();
            f.type = MediaSourceType::smb;
            f.host = m_smb->host();
            f.port = m_smb->port();
            f.username = QStringLiteral("vexo");
            f.share = QStringLiteral("media");
            m_conn = MediaConnection(std::move(f));
        }
        for (int i = 0; i < names.size(); ++i)
            writeFile(m_smb->root() + "/Queue/" + names[i], readAll(sources[i]));
        return true;
    }
    // A queue entry that asks the media service for a playable address; `none` answers none as
    // the browser does for a file that would have to be fetched first.
    QueuedFile smbEntry(const QString &name, bool none = false) {
        QueuedFile f;
        f.id = QStringLiteral("Queue/") + name;
        f.title = name;
        const MediaConnection conn = *m_conn;
        f.resolve = [conn, name, none](std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
            if (none)
                co_return std::nullopt;
            MediaEntry entry;
            entry.id = QStringLiteral("Queue/") + name;
            entry.name = name;
            const Playback p = co_await MediaSourceService::instance()->playbackFor(conn, entry, QStringLiteral("vexo-pass"));
            co_return p.url;
        };
        return f;
    }
    QString resolved(const QueuedFile &f) {
        const std::optional<std::optional<QString>> url = test::await(f.resolve([] { return false; }));
        return url && *url ? **url : QString();
    }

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

    // The folder at `path` on the WebDAV server as the folder browser hands it to the player, and
    // the player's page opened on its video "Show.S01E02.mkv" with Turkish wished for.
    void openFromDav(const test::WebdavServer &dav, const QStringList &path, SubtitleFolder &folder) {
        const MediaConnection conn = test::savedServer(MediaSourceType::webdav, "Attic", "127.0.0.1", dav.port());
        MediaSourceService *service = MediaSourceService::instance();
        std::optional<MediaEntry> at;
        for (const QString &name : path) {
            const auto listed = test::await(service->browse(conn, at ? std::optional<QString>(at->id) : std::nullopt, std::nullopt));
            QVERIFY(listed);
            at.reset();
            for (const MediaEntry &e : *listed)
                if (e.isDir && e.name == name)
                    at = e;
            QVERIFY2(at, qPrintable(name));
        }
        const auto listed = test::await(service->browse(conn, at->id, std::nullopt));
        QVERIFY(listed);
        folder.connection = conn;
        folder.folderId = at->id;
        folder.folderTitle = at->name;
        folder.path = path;
        folder.entries = std::make_shared<const QList<MediaEntry>>(*listed);
        const std::optional<MediaEntry> video = SubtitleFolder::videoIn(*listed, "Show.S01E02.mkv");
        QVERIFY(video);
        const std::optional<Playback> p = test::await(service->playbackFor(conn, *video, std::nullopt));
        QVERIFY(p && p->url);
        SettingsStore &settings = AppState::instance()->settings();
        LangPrefs prefs;
        prefs.subsRequired = {"tr"};
        settings.setLangPrefsJson(prefs.toJson());
        settings.setAutoOnlineSubtitles(false);
        NetworkPlayerScreen in;
        in.url = *p->url;
        in.title = video->name;
        in.subtitleFolder = folder;
        open(in);
        QVERIFY(playsPast(1500));
    }
    void forgetWishes() {
        SettingsStore &settings = AppState::instance()->settings();
        settings.setLangPrefsJson(Json::object());
        settings.setAutoOnlineSubtitles(true);
    }
    static QStringList subtitleTitles(EnginePlayer *p) {
        QStringList out;
        for (const PlayerTrack &t : PlayerTracks::fromTrackList(p->tracks()).subtitles)
            out << t.title + (t.selected ? "*" : "");
        return out;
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
        m_smb.reset();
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

    // The keys as a user presses them on the real window: presses, repeats and modifiers.
    void theKeysOnTheRealWindow() {
        auto list = std::make_shared<std::vector<QueuedFile>>();
        for (const QString &name : {QStringLiteral("clip.mp4"), QStringLiteral("film.mkv")}) {
            QueuedFile f;
            f.id = f.title = name;
            const QString path = m_media.filePath(name);
            f.resolve = [path](std::function<bool()>) -> QCoro::Task<std::optional<QString>> { co_return path; };
            list->push_back(std::move(f));
        }
        NetworkPlayerScreen in;
        in.queue = FileQueue(list, 0);
        in.url = m_media.filePath("clip.mp4");
        in.title = "clip.mp4";
        open(in);
        QVERIFY(playsPast(1500));
        QQuickWindow *w = m_app.window();
        auto send = [w](int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
            QKeyEvent press(QEvent::KeyPress, key, mods, QString(), repeat);
            QGuiApplication::sendEvent(w, &press);
            if (!repeat) {
                QKeyEvent release(QEvent::KeyRelease, key, mods);
                QGuiApplication::sendEvent(w, &release);
            }
        };
        auto feedback = [&] { return model()->seeking()->feedbackText(); };
        auto settleBubble = [&] { QTest::qWait(int(PlayerSeeking::kFeedbackMs) + 200); };

        // Skips chain inside the bubble's time and a Left inside it starts again at -5 s.
        send(Qt::Key_Right);
        QCOMPARE(feedback(), QString("+5 s"));
        send(Qt::Key_Right);
        send(Qt::Key_Right);
        QCOMPARE(feedback(), QString("+15 s"));
        send(Qt::Key_Left);
        QCOMPARE(feedback(), QString(QChar(0x2212)) + "5 s");
        settleBubble();
        // Shift takes the long step; a repeat of a held key keeps skipping.
        send(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(feedback(), QString("+30 s"));
        settleBubble();
        send(Qt::Key_L);
        send(Qt::Key_L, Qt::NoModifier, true);
        QCOMPARE(feedback(), QString("+10 s"));
        settleBubble();
        // Control, Alt and Meta chords belong to the desktop: nothing happens.
        const qint64 before = position();
        send(Qt::Key_Right, Qt::ControlModifier);
        send(Qt::Key_Right, Qt::AltModifier);
        QVERIFY(!model()->seeking()->feedbackVisible());
        QVERIFY(qAbs(position() - before) < 3000);
        // Up and Down step the volume by 5; M mutes and gives the same volume back.
        model()->setVolume(50);
        send(Qt::Key_Up);
        QCOMPARE(model()->volume(), 55.0);
        send(Qt::Key_Down, Qt::NoModifier);
        send(Qt::Key_Down, Qt::NoModifier, true);
        QCOMPARE(model()->volume(), 45.0);
        send(Qt::Key_M);
        QVERIFY(test::waitFor([&] { return model()->volume() == 0; }, test::kHangMs));
        send(Qt::Key_M);
        QVERIFY(test::waitFor([&] { return model()->volume() == 45; }, test::kHangMs));
        // Space held: the press toggles, its repeats do not.
        QVERIFY(model()->playing());
        send(Qt::Key_Space);
        send(Qt::Key_Space, Qt::NoModifier, true);
        send(Qt::Key_Space, Qt::NoModifier, true);
        QVERIFY(test::waitFor([&] { return !model()->playing(); }, test::kHangMs));
        QTest::qWait(300);
        QVERIFY(!model()->playing());
        send(Qt::Key_K);
        QVERIFY(test::waitFor([&] { return model()->playing(); }, test::kHangMs));
        // The Escape order: the open queue first, then the screen.
        send(Qt::Key_C);
        QVERIFY(test::waitFor([&] { return model()->queueOpen(); }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return m_app.find("playerQueuePanel") != nullptr; }, test::kHangMs));
        m_app.shots().grabAllLooks("netplayer-queue-panel");
        send(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !model()->queueOpen(); }, test::kHangMs));
        QCOMPARE(m_app.nav()->depth(), 2);
        send(Qt::Key_Escape, Qt::NoModifier, true);
        QCOMPARE(m_app.nav()->depth(), 2);
        send(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }, test::kHangMs));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, test::kHangMs));
    }

    // The chrome as a user sees it: the bars and the skip bubble, and the drag preview.
    void theBarsTheBubbleAndTheDragPreview() {
        NetworkPlayerScreen in;
        in.url = m_media.filePath("clip.mp4");
        in.title = "clip.mp4";
        open(in);
        QVERIFY(playsPast(1500));
        model()->showControls();
        QTest::keyClick(m_app.window(), Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return model()->controlsVisible(); }, test::kHangMs));
        m_app.shots().grabAllLooks("netplayer-bars-bubble");
        PlayerSeeking *seeking = model()->seeking();
        seeking->scrubStart(20000);
        seeking->scrubTo(60000);
        QVERIFY(test::waitFor([&] { return m_app.find("netSeekPreview") != nullptr; }, test::kHangMs));
        QTest::qWait(300);
        m_app.shots().grabAllLooks("netplayer-drag-preview");
        // While the drag is held the video plays on under it; the box changes only when the
        // preview's counter moves, never with the playing position.
        QQuickItem *box = m_app.find("netSeekPreview");
        QSignalSpy moved(box, SIGNAL(positionChanged()));
        QSignalSpy framed(box, SIGNAL(frameChanged()));
        const int rev = seeking->previewRev();
        const qint64 playedFrom = position();
        QTest::qWait(1200);
        QVERIFY(position() > playedFrom + 500);
        const int bumps = seeking->previewRev() - rev;
        QVERIFY2(moved.count() <= bumps && framed.count() <= bumps,
                 qPrintable(QString("%1 moves, %2 frames, %3 bumps").arg(moved.count()).arg(framed.count()).arg(bumps)));
        seeking->scrubTo(80000);
        QVERIFY(test::waitFor([&] { return box->property("position").toDouble() == 80000; }, test::kHangMs));
        QVERIFY(seeking->previewRev() > rev + bumps);
        seeking->scrubEnd(60000);
        leave();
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

    // A WebDAV folder with the video and its subtitles: the Turkish one is drawn over the
    // picture by itself, the English one is a track; both come back after Try again; the sheet
    // offers the server, the internet and a device file, and the English track is picked there.
    void theFolderSubtitleShowsAndComesBackAfterTryAgain() {
        test::WebdavServer dav;
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        const QByteArray cue = "1\n00:00:00,000 --> 00:05:00,000\n";
        QVERIFY(test::writeTree(dav.root(), {{"Shows/Show/Show.S01E02.mkv", readAll(m_media.filePath("film.mkv"))},
                                             {"Shows/Show/Show.S01E02.en.srt", cue + "Hello there\n"},
                                             {"Shows/Show/Show.S01E02.tr.srt", cue + "Merhaba d\xc3\xbcnya\n"}}));
        SubtitleFolder folder;
        openFromDav(dav, {"Shows", "Show"}, folder);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *overlay = m_app.find("netSubtitleOverlay");
        QVERIFY(overlay);
        QVERIFY(test::waitFor([&] { return overlay->property("text").toString() == QString::fromUtf8("Merhaba d\xc3\xbcnya"); },
                              test::kHangMs));
        // Drawn once, by our overlay: the engine's own subtitle view is off for a text track.
        QVERIFY(test::waitFor([&] {
            const auto v = test::await(engine()->getEngineProperty("sub-visibility"));
            return v && *v && **v == "no";
        }, test::kHangMs));
        QVERIFY(test::waitFor([&] {
            return subtitleTitles(engine()) == QStringList({"Show.S01E02.en.srt", "Show.S01E02.tr.srt*"});
        }, test::kHangMs));
        QTest::qWait(300);
        m_app.shots().grab("netplayer-folder-subtitle");

        // Try again opens the file in a new player: the same subtitle and the same track come back.
        EnginePlayer *before = engine();
        model()->retry();
        QVERIFY(test::waitFor([&] { return engine() && engine() != before; }, test::kHangMs));
        QVERIFY(test::waitFor([&] {
            return subtitleTitles(engine()) == QStringList({"Show.S01E02.en.srt", "Show.S01E02.tr.srt*"});
        }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return overlay->property("text").toString() == QString::fromUtf8("Merhaba d\xc3\xbcnya"); },
                              test::kHangMs));

        model()->openSubtitles();
        QVERIFY(test::waitFor([&] { return m_app.find("subtitleSheet") != nullptr; }, test::kHangMs));
        QTest::qWait(400);
        for (const char *row : {"subtitleFromNetwork", "subtitleFromOnline", "subtitleFromFile"})
            QVERIFY2(m_app.find(row) && m_app.find(row)->isVisible(), row);
        QString englishRow;
        for (const PlayerTrack &t : PlayerTracks::fromTrackList(engine()->tracks()).subtitles)
            if (t.title == "Show.S01E02.en.srt")
                englishRow = "subtitleRow_track_" + t.id;
        QVERIFY(m_app.find(englishRow) && m_app.find(englishRow)->isVisible());
        m_app.shots().grab("netplayer-subtitle-sheet");
        QVERIFY(m_app.click(englishRow));
        QVERIFY(test::waitFor([&] { return overlay->property("text").toString() == "Hello there"; }, test::kHangMs));
        forgetWishes();
        leave();
    }

    // The picker opened from the player's sheet, for a video two folders down: the crumbs are
    // the server's root and the video's folder, the folder's subtitle files in the order of
    // their match (the server's own order among equals) with the first marked when it can
    // load, the video not listed; up reaches the root, then the saved servers, then out.
    void thePickerFromThePlayerStartsAtTheVideosFolder() {
        // The server lists in the order of its file system. A memory file system lists in the
        // order of creation (one way or the other), so the server's folder lives there and is
        // made in the order that lets it list as in the example; elsewhere it keeps its own.
        const QByteArray tmp = qgetenv("TMPDIR");
        const bool memory = QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable();
        if (memory)
            qputenv("TMPDIR", "/dev/shm");
        test::WebdavServer dav;
        if (memory && tmp.isNull())
            qunsetenv("TMPDIR");
        else if (memory)
            qputenv("TMPDIR", tmp);
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        const QByteArray cue = "1\n00:00:00,000 --> 00:05:00,000\n";
        const QList<QPair<QString, QByteArray>> files{{"Show.S01E02.mkv", readAll(m_media.filePath("film.mkv"))},
                                                      {"Show.S01E02.en.srt", cue + "Hello there\n"},
                                                      {"Show.S01E03.srt", cue + "Next one\n"},
                                                      {"notes.txt", "notes"},
                                                      {"Show.S01E02.idx", "index"}};
        QStringList exampleOrder;
        for (const auto &f : files)
            exampleOrder << f.first;
        const QString show = dav.root() + "/Shows/Show";
        QVERIFY(QDir().mkpath(show));
        bool asInTheExample = false;
        for (const bool reversed : {false, true}) {
            QList<QPair<QString, QByteArray>> made = files;
            if (reversed)
                std::reverse(made.begin(), made.end());
            for (const auto &f : made)
                QFile::remove(show + "/" + f.first);
            QVERIFY(test::writeTree(show, made));
            QStringList listed;
            for (const QString &name : QDir(show).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted))
                listed << name;
            if (listed == exampleOrder) {
                asInTheExample = true;
                break;
            }
        }
        SubtitleFolder folder;
        openFromDav(dav, {"Shows", "Show"}, folder);
        if (QTest::currentTestFailed())
            return;
        QStringList served;
        for (const MediaEntry &e : *folder.entries)
            served << e.name;
        if (asInTheExample)
            QCOMPARE(served, exampleOrder);
        // The server's own order: the two that match the video in it, then the two that do not.
        QStringList matching;
        QStringList others;
        for (const MediaEntry &e : *folder.entries) {
            if (e.name.startsWith("Show.S01E02.") && !e.name.endsWith(".mkv"))
                matching << e.name;
            else if (!e.name.endsWith(".mkv"))
                others << e.name;
        }
        QCOMPARE(matching.size() + others.size(), 4);
        model()->openSubtitles();
        QVERIFY(test::waitFor([&] { return m_app.find("subtitleFromNetwork") != nullptr; }, test::kHangMs));
        QTest::qWait(300);
        QVERIFY(m_app.click("subtitleFromNetwork"));
        QVERIFY(m_app.settledOn("networkSubtitlePicker"));
        QQuickItem *page = m_app.find("networkSubtitlePicker");
        auto *picker = page->property("picker").value<NetworkSubtitlePicker *>();
        QVERIFY(picker && test::waitFor([&] { return !picker->loading(); }, test::kHangMs));
        QCOMPARE(picker->crumbNames(), (QStringList{"Attic", "Show"}));
        QStringList names;
        QList<bool> best;
        for (const QVariant &v : picker->items()) {
            names << v.toMap()["name"].toString();
            best << v.toMap()["best"].toBool();
        }
        QCOMPARE(names, matching + others);
        QCOMPARE(best.value(0), names.first() == "Show.S01E02.en.srt");
        if (asInTheExample) {
            QCOMPARE(names, (QStringList{"Show.S01E02.en.srt", "Show.S01E02.idx", "Show.S01E03.srt", "notes.txt"}));
            QVERIFY(best.value(0));
        }
        QVERIFY(!best.mid(1).contains(true));
        QVERIFY(m_app.find("subFileShow.S01E02.en.srt"));
        QVERIFY(!m_app.find("subFileShow.S01E02.idx")->isEnabled());
        QTest::qWait(300);
        m_app.shots().grab("netplayer-subtitle-picker");
        picker->back();
        QVERIFY(test::waitFor([&] { return !picker->loading(); }, test::kHangMs));
        QCOMPARE(picker->crumbNames(), QStringList{"Attic"});
        picker->back();
        QVERIFY(test::waitFor([&] { return !picker->loading(); }, test::kHangMs));
        QCOMPARE(picker->mode(), QString("servers"));
        picker->back();
        QVERIFY(test::waitFor([&] { return m_app.find("networkSubtitlePicker") == nullptr; }, test::kHangMs));
        forgetWishes();
        leave();
    }

    void theEndCardCountsDownPastAFileThatCannotPlayToTheThird() {
        QVERIFY(test::makeMedia(m_media.filePath("short.mp4"), 12));
        QVERIFY2(sambaWith({"a short.mp4", "b fetch.mkv", "c film.mkv"},
                           {m_media.filePath("short.mp4"), m_media.filePath("film.mkv"), m_media.filePath("film.mkv")}),
                 qPrintable(m_smb ? m_smb->error() : QString()));
        auto list = std::make_shared<std::vector<QueuedFile>>();
        list->push_back(smbEntry("a short.mp4"));
        list->push_back(smbEntry("b fetch.mkv", true));
        list->push_back(smbEntry("c film.mkv"));
        NetworkPlayerScreen in;
        in.queue = FileQueue(list, 0);
        in.url = resolved(list->front());
        QVERIFY(AuthProxy::instance()->isRelayUrl(in.url));
        in.title = "a short.mp4";
        open(in);
        QVERIFY(playsPast(500));
        model()->seekTo(10500);
        // A file of 20 s or less has no early card: the end card comes at its end and counts down.
        QVERIFY(test::waitFor([&] { return model()->nextUpShown(); }, test::kHangMs));
        QVERIFY(!model()->nextUpEarly());
        QCOMPARE(model()->nextUpTitle(), QString("b fetch.mkv"));
        QVERIFY(test::waitFor([&] { return model()->nextUpLeft() <= 8; }, test::kHangMs));
        m_app.shots().grab("netplayer-end-card");
        QVERIFY(test::waitFor([&] { return model()->title() == "c film.mkv"; }, test::kHangMs));
        QVERIFY(playsPast(1000));
        QCOMPARE(model()->queue()->index(), 2);
        QVERIFY(AuthProxy::instance()->isRelayUrl(model()->url()));
        leave();
    }

    void anEndCreditsChapterOffersTheNextFileAtItsStart() {
        QVERIFY(test::makeMedia(m_media.filePath("minute.mp4"), 60));
        QVERIFY(test::withChapters(m_media.filePath("minute.mp4"), m_media.filePath("credits.mkv"),
                                   {{0, "Film"}, {30000, "End Credits"}}, 60000));
        QVERIFY2(sambaWith({"d credits.mkv", "e next.mkv"}, {m_media.filePath("credits.mkv"), m_media.filePath("film.mkv")}),
                 qPrintable(m_smb ? m_smb->error() : QString()));
        auto list = std::make_shared<std::vector<QueuedFile>>();
        list->push_back(smbEntry("d credits.mkv"));
        list->push_back(smbEntry("e next.mkv"));
        NetworkPlayerScreen in;
        in.queue = FileQueue(list, 0);
        in.url = resolved(list->front());
        in.title = "d credits.mkv";
        open(in);
        QVERIFY(playsPast(500));
        model()->seekTo(27000);
        QVERIFY(test::waitFor([&] { return position() >= 27000; }, test::kHangMs));
        QVERIFY(!model()->nextUpShown());
        // Offered at the credits (30 s), long before the 10 s before the end (50 s).
        QVERIFY(test::waitFor([&] { return model()->nextUpShown(); }, test::kHangMs));
        QVERIFY(model()->nextUpEarly());
        QVERIFY2(position() >= 29500 && position() < 45000, qPrintable(QString::number(position())));
        QCOMPARE(model()->nextUpTitle(), QString("e next.mkv"));
        m_app.shots().grab("netplayer-early-card");
        leave();
    }

    // A Samba file watched to its end is saved at its whole length: watched, and no resume
    // offered, also after a progress save at the end (the length, 22 s, is no multiple of the
    // 5 s between saves).
    void aFileWatchedToItsEndIsWatchedWithNoResume() {
        QVERIFY(test::makeMedia(m_media.filePath("whole.mp4"), 22));
        QVERIFY2(sambaWith({"whole.mp4"}, {m_media.filePath("whole.mp4")}), qPrintable(m_smb ? m_smb->error() : QString()));
        const QString key = QStringLiteral("whole-test");
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        QVERIFY(resume);
        // A file of a Samba server, played through the relay as the folder browser hands it over.
        auto list = std::make_shared<std::vector<QueuedFile>>();
        list->push_back(smbEntry("whole.mp4"));
        list->back().resumeKey = key;
        NetworkPlayerScreen in;
        in.queue = FileQueue(list, 0);
        in.url = resolved(list->front());
        QVERIFY(AuthProxy::instance()->isRelayUrl(in.url));
        in.title = "whole.mp4";
        open(in);
        QVERIFY(playsPast(500));
        QVERIFY(test::waitFor([&] { return engine()->duration() > 20000; }, test::kHangMs));
        // Right after the first progress save (with the length known, a file this short reads as
        // watched from then on) on to its last 2 s: it ends before the next save, so what is
        // saved after the end is what the store keeps. At the end the engine has let the file go
        // and reports no length.
        QVERIFY(test::waitFor([&] { return resume->isWatched(key); }, 3 * int(NetworkPlayerModel::kProgressMs)));
        model()->seekTo(20000);
        QVERIFY(test::waitFor([&] { return engine()->completed(); }, test::kHangMs));
        // The user looks at the end a while (a progress save passes), then leaves.
        test::settle(int(NetworkPlayerModel::kProgressMs) + 1500);
        QTest::keyClick(m_app.window(), Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }, test::kHangMs));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, test::kHangMs));
        QVERIFY2(!resume->resumeAt(key), qPrintable(QString::number(resume->resumeAt(key).value_or(-1))));
        QVERIFY(resume->isWatched(key));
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
