// The TV folder browser over the TV media adapter against real servers: a Samba folder of 800
// entries in the listing order with sizes on the rows; MiniDLNA in a namespace of the test with
// ffmpeg-made clips whose rows show their duration and album art, and a poster stored for one
// of them that replaces its thumbnail at the next build.
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_media_browser.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

using namespace vexo;

namespace {

// Draws a test pattern of the given length into path and blocks until ffmpeg is done. An existing
// file is overwritten without a prompt, and why is written only on failure.
bool makeClip(const QString &path, int seconds, QString *why) {
    QProcess p;
    // Merged so that the text read on failure also holds what ffmpeg wrote to its error stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", QString("testsrc=size=64x48:rate=5:duration=%1").arg(seconds),
                       "-c:v", "mpeg4", path});
    // An ffmpeg that cannot be started ends up here as well, because waitForFinished() returns
    // false when no process is running.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

}  // namespace

// The data directory lasts for the whole class, while the secure store session, the service, the
// resume store and the posters are rebuilt around each test by init() and cleanup().
class TestTvMediaBrowserServers : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<MediaSourceService> m_svc;
    std::unique_ptr<TvMediaResume> m_resume;
    std::unique_ptr<MediaPosters> m_posters;

    // Dereferences m_svc, so it may be called only between the point in init() where the service
    // is made and its reset in cleanup().
    MediaSourceStore &store() { return *m_svc->store(); }

    // Hands the browser plain pointers to the backend and to the two stores. The backend has to
    // outlive the browser, which is why the tests declare the adapter before the browser: locals
    // are destroyed in reverse order.
    void attach(TvMediaBrowser &b, TvMediaBackend *backend) {
        TvMediaBrowser::Host host;
        host.backend = [backend] { return backend; };
        host.shown = [] { return true; };
        b.setHost(std::move(host));
        b.setStores(m_resume.get(), m_posters.get());
    }

private Q_SLOTS:
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        QVERIFY(test::await(AppState::instance()->init()));
    }
    // QtTest runs this before each test. The service has to exist before store() is used, and the
    // connections are loaded before a test adds its own.
    void init() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvbrowser"));
        m_svc = std::make_unique<MediaSourceService>();
        QVERIFY(test::await(store().load()));
        m_resume = std::make_unique<TvMediaResume>();
        m_resume->bindToFolder(m_data->path());
        m_posters = std::make_unique<MediaPosters>();
        m_posters->setFilePath(m_data->file("media_posters.json"));
    }
    // Runs after each test, also after a failed one. The saved servers are removed while the
    // service and the secure store session still exist, and the session is dropped last.
    void cleanup() {
        if (m_svc) {
            // A copy of the list, so that the removals do not change what the loop is walking
            // over.
            const QList<MediaConnection> left = store().servers();
            for (const MediaConnection &c : left)
                test::await(store().remove(c.id()));
        }
        m_posters.reset();
        m_resume.reset();
        m_svc.reset();
        m_secure.reset();
    }

    void aSambaFolderOf800Entries() {
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QDir root(smb.root());
        // The numbers carry no leading zeros on purpose: plain text order would put "Season 10"
        // before "Season 2", so the checks below pass only with numeric ordering.
        for (int i = 1; i <= 100; ++i)
            QVERIFY(root.mkpath(QString("Season %1").arg(i)));
        for (int i = 1; i <= 700; ++i) {
            QFile f(root.filePath(QString("Episode %1.mkv").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sets the size without writing any data. The sizes grow from 1 536 bytes for episode
            // 1 to 1 075 200 for episode 700, so the row captions go from KB to MB.
            QVERIFY(f.resize(qint64(i) * 1536));
        }
        // Done once the tree is complete, so that it covers every entry. The capital X adds the
        // execute bit to folders but not to these plain files, which lets a server under another
        // account enter the folders.
        QProcess::execute("chmod", {"-R", "a+rwX", smb.root()});
        MediaConnection::Fields f;
        f.id = MediaConnection::newId();
        f.name = "NAS";
        f.type = MediaSourceType::smb;
        // The address comes from the running server, so this has to follow smb.start().
        f.host = smb.host();
        f.port = smb.port();
        f.username = smb.options().user;
        f.share = QString("media");
        const auto saved = test::await(store().upsert(MediaConnection(std::move(f)), smb.options().password));
        QVERIFY(saved);
        TvMediaAdapter adapter(m_svc.get());
        TvMediaBrowser b;
        attach(b, &adapter);
        QVERIFY(test::await(b.open(TvMediaAdapter::toConn(*saved)), 60000));
        QCOMPARE(b.phase(), "list");
        const QList<TvServerEntry> &shown = b.shownEntries();
        QCOMPARE(shown.size(), 800);
        // Folders come first: rows 0 to 99 are the seasons, and row 100 is episode 1.
        for (int i = 0; i < 100; ++i) {
            QVERIFY(shown[i].isFolder);
            QCOMPARE(shown[i].name, QString("Season %1").arg(i + 1));
        }
        for (int i = 0; i < 700; ++i)
            QCOMPARE(shown[100 + i].name, QString("Episode %1.mkv").arg(i + 1));
        TvMediaEntryModel *model = b.entries();
        const auto caption = [&](int row) { return model->data(model->index(row), TvMediaEntryModel::RowCaptionRole).toString(); };
        // A folder row has an empty caption, as there is no size to show.
        QCOMPARE(caption(0), "");
        QCOMPARE(caption(100), "2 KB");            // 1 536 bytes
        // Row 782 is episode 683, the first one past 1 MiB: 683 × 1 536 is 1 049 088 bytes against
        // 1 048 576, while episode 682 has 1 047 552.
        QCOMPARE(caption(100 + 682), "1 MB");      // 683 × 1 536 bytes
        QCOMPARE(caption(799), "1 MB");
        // The row counts as playable although the file holds no video data.
        QCOMPARE(model->data(model->index(100), TvMediaEntryModel::PlayableRole).toBool(), true);
    }

    void miniDlnaClipsWithDurationsArtAndAPoster() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        // A machine that cannot create the namespaces skips the test with the reason, instead of
        // failing it.
        if (!pair)
            QSKIP(qPrintable(why));
        test::DlnaServer::Options o;
        o.friendlyName = "Shelf";
        o.notifyInterval = 900;
        o.place = test::ServerPlace{&pair->b(), pair->addressB(), 0};
        test::DlnaServer dlna(o);
        QDir root(dlna.root());
        QVERIFY(root.mkpath("Films"));
        QVERIFY2(makeClip(root.filePath("Films/Clip One.mkv"), 3, &why), qPrintable(why));
        // 65 seconds, so that the duration has to carry over into minutes and read 01:05.
        QVERIFY2(makeClip(root.filePath("Films/Clip Two.mkv"), 65, &why), qPrintable(why));
        QImage art(120, 180, QImage::Format_RGB32);
        art.fill(QColor(40, 90, 160));
        // MiniDLNA takes a video's art from "<name>.jpg" beside it, else from the folder's cover.
        QVERIFY(art.save(root.filePath("Films/Clip One.jpg"), "JPG"));
        QVERIFY(art.save(root.filePath("Films/Cover.jpg"), "JPG"));
        QProcess::execute("chmod", {"-R", "a+rwX", dlna.root()});
        // Started only after clips, pictures and access rights are in place, so that MiniDLNA's
        // first scan of the folder finds them all.
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));

        // From here on the test works from side a of the pair and reaches the server at its
        // address on side b. The scope lasts until the function returns.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        MediaConnection::Fields f;
        // A fixed id, because the posters further down are stored and looked up under the same
        // "shelf".
        f.id = "shelf";
        f.name = "Shelf";
        f.type = MediaSourceType::dlna;
        f.host = pair->addressB();
        f.port = dlna.port();
        f.descUrl = dlna.descriptionUrl();
        f.udn = "uuid:" + o.uuid;
        const auto saved = test::await(store().upsert(MediaConnection(f), std::nullopt));
        QVERIFY(saved);
        const TvServerConnection server = TvMediaAdapter::toConn(*saved);
        TvMediaAdapter adapter(m_svc.get());
        TvMediaBrowser b;
        attach(b, &adapter);
        QVERIFY(test::await(b.open(server), 60000));
        // Down MiniDLNA's own folders to the one holding the clips.
        QVERIFY(test::waitFor([&] {
            // A try goes on from the folder the browser is already in, at most six levels further.
            // A false result, for instance while the clips are not listed yet, makes waitFor() ask
            // again.
            for (int depth = 0; depth < 6; ++depth) {
                if (b.phase() != "list")
                    return false;
                const QList<TvServerEntry> &shown = b.shownEntries();
                const auto clip = std::find_if(shown.begin(), shown.end(), [](const TvServerEntry &e) { return e.name.startsWith("Clip"); });
                if (clip != shown.end())
                    return true;
                const auto next = std::find_if(shown.begin(), shown.end(), [](const TvServerEntry &e) {
                    return e.isFolder && (e.name == "Video" || e.name == "Folders" || e.name == "Films" || e.name == "Browse Folders");
                });
                if (next == shown.end())
                    return false;
                if (!test::await(b.enterFolder(*next), 30000))
                    return false;
            }
            return false;
        }, test::kHangMs));
        TvMediaEntryModel *model = b.entries();
        int one = -1, two = -1;
        // Model rows and shownEntries() share their indexes, so a position found in one is used in
        // the other. The names are matched by their start, which leaves room for an extension.
        for (int i = 0; i < model->count(); ++i) {
            if (b.shownEntries()[i].name.startsWith("Clip One"))
                one = i;
            if (b.shownEntries()[i].name.startsWith("Clip Two"))
                two = i;
        }
        QVERIFY(one >= 0 && two >= 0);
        const auto role = [&](int row, int r) { return model->data(model->index(row), r); };
        // Only the start is compared: 3 seconds give "00:03", then the separator. What follows it
        // is left open.
        QVERIFY2(role(one, TvMediaEntryModel::RowCaptionRole).toString().startsWith("00:03 · "),
                 qPrintable(role(one, TvMediaEntryModel::RowCaptionRole).toString()));
        QVERIFY2(role(two, TvMediaEntryModel::RowCaptionRole).toString().startsWith("01:05 · "),
                 qPrintable(role(two, TvMediaEntryModel::RowCaptionRole).toString()));
        // The tile carries the duration alone, without the separator and the second part of the
        // row caption.
        QCOMPARE(role(one, TvMediaEntryModel::TileCaptionRole).toString(), "00:03");
        QVERIFY2(role(one, TvMediaEntryModel::PictureRole).toString() == "thumbnail",
                 qPrintable(b.shownEntries()[one].thumbnail.value_or("no art") + "\n" + dlna.logText()));
        const QString thumb = role(one, TvMediaEntryModel::PictureUrlRole).toString();
        // The picture has to come from the media server itself, which tells it apart from the
        // poster address checked at the end.
        QVERIFY2(thumb.startsWith("http://" + pair->addressB()), qPrintable(thumb));
        QVERIFY(role(one, TvMediaEntryModel::PlayableRole).toBool());

        // A poster stored for the clip: the next build shows it in place of the thumbnail.
        const TvServerEntry clip = b.shownEntries()[one];
        m_posters->gap = 0;
        // Answers on the spot instead of asking a poster service. The title is built into the
        // address, so the final check also shows which title was looked up.
        m_posters->setLookup([](QString title, std::optional<int> year, PosterKind) -> QCoro::Task<std::optional<MediaPoster>> {
            co_return MediaPoster{"http://127.0.0.1:9/" + title + ".jpg", title, year};
        });
        QList<PosterEntry> entries{PosterEntry{clip.id, clip.name, false, true}};
        // The listing callback returns the one clip whatever folder it is asked for, so exactly
        // one poster can be stored.
        const auto stored = test::await(m_posters->scanFolder(
            "shelf", b.currentFolder().value_or(QString()), "Films", PosterKind::movie,
            [entries](QString) -> QCoro::Task<QList<PosterEntry>> { co_return QList<PosterEntry>(entries); },
            MediaPosters::ScanOptions{.recursive = false, .lookupSelf = false}));
        QCOMPARE(stored, std::optional<int>(1));
        QVERIFY(m_posters->posterOf("shelf", clip.id));
        // Storing a poster is not expected to change rows already built, so the list is built
        // again before looking.
        b.retry();
        QVERIFY(test::waitFor([&] { return b.phase() == "list"; }, test::kHangMs));
        // The row is searched for again by id, since the rebuilt list need not keep the old
        // position.
        int again = -1;
        for (int i = 0; i < model->count(); ++i)
            if (b.shownEntries()[i].id == clip.id)
                again = i;
        QVERIFY(again >= 0);
        QCOMPARE(role(again, TvMediaEntryModel::PictureRole).toString(), "poster");
        QCOMPARE(role(again, TvMediaEntryModel::PictureUrlRole).toString(), "http://127.0.0.1:9/Clip One.jpg");
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTvMediaBrowserServers)
#include "tst_tv_media_browser_servers.moc"
