// The TV browser's file actions against real servers through the TV media adapter: marking
// everything inside a Samba tree of 1 500 videos in five levels (the first 1 000 found, three
// levels of subfolders and not the fourth, one write of the resume file); deleting on a
// read-only share (the permission sentence, the listing kept); moves on lighttpd WebDAV (to the
// top with its resume point following it, into a folder that holds the name already); and the
// move dialog walking the WebDAV folders.
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_resume.h"
#include "features/storage/tv_storage.h"
#include "features/storage/tv_usb_media_backend.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_move_target.h"
#include "tv/media/tv_server_actions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace vexo;

namespace {

// What the dialogs answer and what the notes said.
struct Script {
    // Every note in the order it came. The tests compare the whole list, so an extra or missing
    // note fails them too.
    QStringList notes;
    // The id given back by every menu, whether or not that menu offered it; unset means no option
    // was picked.
    std::optional<QString> choose;
    // Starts as true, so a scripted delete gets past its confirmation unless a test says
    // otherwise.
    bool yes = true;
    // Two kinds of empty: an unset target means the dialog gave no answer, while a TvMoveTarget
    // holding no id means the top of the server.
    std::optional<TvMoveTarget> target;
    QList<QStringList> menus;  // the option ids offered, per menu
};

// Leaves an empty file at the path, cutting an existing one to nothing. The folder must be there
// already, and the QFile closes itself when it goes out of scope.
bool touch(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

}  // namespace

// Each test gets its own secure store, service, resume store and posters from init(), while the
// data folder is shared by the whole run. The helpers below turn server settings into saved
// connections and join a local browser to these stores.
class TestTvServerActionsServers : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<MediaSourceService> m_svc;
    std::unique_ptr<TvMediaResume> m_resume;
    std::unique_ptr<MediaPosters> m_posters;

    // Dereferences m_svc, so it may only be called between init() and the reset in cleanup().
    MediaSourceStore &store() { return *m_svc->store(); }

    // Stands in for the dialogs and notes with answers from the script. The lambdas hold plain
    // pointers, so backend and script must outlive the TvServerActions built on them. The script
    // is read at each call, which lets a test change the answer between two actions.
    TvServerActionSteps steps(TvMediaBackend *backend, Script *s) {
        TvServerActionSteps st;
        st.backend = [backend] { return backend; };
        st.shown = [] { return true; };
        st.note = [s](QString text, int) { s->notes << text; };
        // The coroutine never suspends and a QCoro task starts at once, so the script is read
        // before the call returns.
        st.options = [s](QString, QList<TvOption> options) -> QCoro::Task<std::optional<QString>> {
            QStringList ids;
            for (const TvOption &o : options)
                ids << o.id;
            // Recorded because the answer ignores what was offered; a test has to look here to
            // know that its choice was really in the menu.
            s->menus << ids;
            co_return std::optional<QString>(s->choose);
        };
        st.confirm = [s](QString, QString) -> QCoro::Task<bool> { co_return bool(s->yes); };
        st.moveTarget = [s](TvServerConnection, TvServerEntry) -> QCoro::Task<std::optional<TvMoveTarget>> {
            co_return std::optional<TvMoveTarget>(s->target);
        };
        return st;
    }
    // Called before the browser opens a server. The stores stay owned by the fixture, and a
    // browser local to a test is gone before cleanup() resets them.
    void attach(TvMediaBrowser &b, TvMediaBackend *backend) {
        TvMediaBrowser::Host host;
        host.backend = [backend] { return backend; };
        host.shown = [] { return true; };
        b.setHost(std::move(host));
        b.setStores(m_resume.get(), m_posters.get());
    }
    // Stores the connection under a new id, so two saves in one test are two servers. What comes
    // back is built from the stored connection, not from the fields passed in, and is empty when
    // the store refuses it.
    std::optional<TvServerConnection> save(MediaConnection::Fields f, const QString &password) {
        f.id = MediaConnection::newId();
        const auto saved = test::await(store().upsert(MediaConnection(std::move(f)), password));
        if (!saved)
            return std::nullopt;
        return TvMediaAdapter::toConn(*saved);
    }
    // First shown entry with exactly this name. The empty result is also used as proof that an
    // entry has left the listing.
    static std::optional<TvServerEntry> named(const TvMediaBrowser &b, const QString &name) {
        for (const TvServerEntry &e : b.shownEntries())
            if (e.name == name)
                return e;
        return std::nullopt;
    }
    // Keeps the order shown, so comparing against a list checks the order as well as the names.
    static QStringList names(const TvMediaBrowser &b) {
        QStringList out;
        for (const TvServerEntry &e : b.shownEntries())
            out << e.name;
        return out;
    }
    // User and password have to match the options the tests start the server with. The name
    // "Attic" turns up again in the "Moved to" note and in the move dialog's path.
    std::optional<TvServerConnection> davServer(test::WebdavServer &dav) {
        MediaConnection::Fields f;
        f.name = "Attic";
        f.type = MediaSourceType::webdav;
        f.host = dav.host();
        f.port = dav.port();
        f.username = QString("vexo");
        return save(std::move(f), "dav-pass");
    }

private Q_SLOTS:
    // Runs once, before the first init(); the data folder is made before AppState starts up.
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        QVERIFY(test::await(AppState::instance()->init()));
    }
    // The secure store session is in place before the service that saves passwords is made and
    // loaded.
    void init() {
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvactions"));
        m_svc = std::make_unique<MediaSourceService>();
        QVERIFY(test::await(store().load()));
        // The data folder outlives a single test, so the resume file has to go before the new
        // store binds to the folder. Otherwise entries of an earlier test would be loaded and the
        // exact counts below would be off.
        QFile::remove(m_data->file(TvMediaResume::kFileName));
        m_resume = std::make_unique<TvMediaResume>();
        m_resume->bindToFolder(m_data->path());
        m_posters = std::make_unique<MediaPosters>();
        m_posters->setFilePath(m_data->file("media_posters.json"));
    }
    void cleanup() {
        if (m_svc) {
            // A list of its own, so removing servers from the store does not alter what the loop
            // walks over.
            const QList<MediaConnection> left = store().servers();
            for (const MediaConnection &c : left)
                test::await(store().remove(c.id()));
        }
        // Taken down in the reverse of init(), with the secure store session last, after the
        // service that uses it.
        m_posters.reset();
        m_resume.reset();
        m_svc.reset();
        m_secure.reset();
    }

    void whichServersTakeChanges() {
        // Through the TV's own backend (the disks' wrapper around the adapter): a saved SMB
        // server takes moves and deletes, a DLNA server and a disk do not.
        MediaConnection::Fields smb;
        smb.name = "NAS";
        smb.type = MediaSourceType::smb;
        smb.host = QString("127.0.0.1");
        // No server is started in this test and the browser opens none; the address is only saved,
        // never contacted.
        smb.port = 9;
        smb.share = QString("media");
        MediaConnection::Fields dlna;
        dlna.name = "Shelf";
        dlna.type = MediaSourceType::dlna;
        dlna.host = QString("127.0.0.1");
        dlna.port = 9;
        const std::optional<TvServerConnection> nas = save(std::move(smb), QString());
        const std::optional<TvServerConnection> shelf = save(std::move(dlna), QString());
        QVERIFY(nas && shelf);
        TvStorage storage;
        // The wrapper is handed a pointer to storage, so storage is declared first and destroyed
        // after it.
        TvUsbMediaBackend backend(std::make_unique<TvMediaAdapter>(m_svc.get()), &storage);
        // The adapter that can change files must be found through the wrapper, not only when it is
        // the backend itself.
        QVERIFY(tvManagingAdapter(&backend));
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(b.acceptsChanges(*nas));
        QVERIFY(!b.acceptsChanges(*shelf));
        // Differs from the accepted NAS in its kind alone, so the refusal can only come from that.
        TvServerConnection disk = *nas;
        disk.kind = TvServerKind::usb;
        QVERIFY(!b.acceptsChanges(disk));
    }

    void markingInsideATreeOf1500Videos() {
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        // Tree holds 300 videos and a, a holds 300 and b, ... down to d, four levels below Tree.
        const QStringList levels{"Tree", "Tree/a", "Tree/a/b", "Tree/a/b/c", "Tree/a/b/c/d"};
        for (const QString &level : levels) {
            QVERIFY(QDir(smb.root()).mkpath(level));
            // The file name carries its folder: level "Tree/a/b" with i = 7 gives "Tree/a/b/b
            // 7.mkv". The count per level further down relies on this. Five levels of 300 make the
            // 1 500.
            for (int i = 1; i <= 300; ++i)
                QVERIFY(touch(smb.root() + "/" + level + QString("/%1 %2.mkv").arg(level.section('/', -1)).arg(i)));
        }
        QVERIFY(touch(smb.root() + "/Tree/notes.txt"));
        // Opens the tree to all users, whichever one the server reads it as; the capital X adds
        // the execute bit to folders without giving it to plain files.
        QProcess::execute("chmod", {"-R", "a+rwX", smb.root()});
        MediaConnection::Fields f;
        f.name = "NAS";
        f.type = MediaSourceType::smb;
        f.host = smb.host();
        f.port = smb.port();
        f.username = smb.options().user;
        f.share = QString("media");
        const std::optional<TvServerConnection> server = save(std::move(f), smb.options().password);
        QVERIFY(server);
        TvMediaAdapter adapter(m_svc.get());
        TvMediaBrowser b;
        attach(b, &adapter);
        QVERIFY(test::await(b.open(*server), 60000));
        const std::optional<TvServerEntry> tree = named(b, "Tree");
        QVERIFY(tree);
        Script s;
        TvServerActions actions(&b, steps(&adapter, &s));
        // Compared as a difference, so writes made before the marking do not matter.
        const int writes = m_resume->writeCount();
        QVERIFY(test::await(actions.markInside(*server, *tree, true), 120000));
        QCOMPARE(s.notes, (QStringList{"Marking…", "Marked as watched"}));
        QCOMPARE(m_resume->writeCount(), writes + 1);
        // The four levels within reach hold 4 × 300 = 1 200 videos, more than the limit, so this
        // number shows the limit at work and not the end of the tree.
        QCOMPARE(m_resume->count(), 1000);
        QHash<QString, int> byLevel;
        for (const QString &key : m_resume->keys()) {
            QVERIFY(m_resume->isWatched(key));
            // Drops the part of the key up to the first null character, then takes the last path
            // part and its first word: a path ending in "a/b/b 7.mkv" gives "b 7.mkv" and then
            // "b".
            const QString name = key.section(QChar(0), 1).section('/', -1);
            ++byLevel[name.section(' ', 0, 0)];
        }
        // Three levels of subfolders are entered, the fourth is not.
        QVERIFY2(byLevel.value("c") > 0, qPrintable(QString::number(byLevel.value("c"))));
        QCOMPARE(byLevel.value("d"), 0);
        // The second store below reads the file from disk, so pending writes have to be finished
        // first.
        m_resume->waitForWrites();
        TvMediaResume reread;
        reread.bindToFolder(m_data->path());
        QCOMPARE(reread.count(), 1000);

        // And off again, in one write.
        QVERIFY(test::await(actions.markInside(*server, *tree, false), 120000));
        QCOMPARE(s.notes.last(), "Marked as unwatched");
        QCOMPARE(m_resume->writeCount(), writes + 2);
        // Holds whether unmarking drops the entries or keeps them with the mark off.
        for (const QString &key : m_resume->keys())
            QVERIFY(!m_resume->isWatched(key));
    }

    void deletingOnAReadOnlyShareSaysWhy() {
        test::SambaServer::Options o;
        // Only the share is read-only. The files themselves are made writable below, so the
        // refusal comes from the share's setting and not from the file permissions.
        o.shares = {test::SambaServer::Share{.name = "media", .readOnly = true}};
        test::SambaServer smb(o);
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY(QDir(smb.root()).mkpath("Old"));
        QVERIFY(touch(smb.root() + "/Old/clip.mkv"));
        QProcess::execute("chmod", {"-R", "a+rwX", smb.root()});
        MediaConnection::Fields f;
        f.name = "Shelf";
        f.type = MediaSourceType::smb;
        f.host = smb.host();
        f.port = smb.port();
        f.username = smb.options().user;
        f.share = QString("media");
        const std::optional<TvServerConnection> server = save(std::move(f), smb.options().password);
        QVERIFY(server);
        TvMediaAdapter adapter(m_svc.get());
        TvMediaBrowser b;
        attach(b, &adapter);
        QVERIFY(test::await(b.open(*server), 60000));
        const std::optional<TvServerEntry> old = named(b, "Old");
        QVERIFY(old);
        // A read-only share is not known beforehand: the server still counts as one that takes
        // changes, delete is offered, and the refusal shows only when it is tried.
        QVERIFY(b.acceptsChanges(*server));
        Script s;
        s.choose = "delete";
        TvServerActions actions(&b, steps(&adapter, &s));
        const QString key = b.listingKey();
        // This passes although the delete is refused, so the outcome has to be judged by the
        // notes, the listing and the disk.
        QVERIFY(test::await(actions.fileOptions(*old), 60000));
        QVERIFY(s.menus.first().contains("delete"));
        QCOMPARE(s.notes, (QStringList{"Deleting…", "This server lets you watch but not change files. Give this user read & write access on the server."}));
        QCOMPARE(b.listingKey(), key);
        QCOMPARE(names(b), QStringList{"Old"});
        QVERIFY(QFile::exists(smb.root() + "/Old/clip.mkv"));
    }

    void movesOnWebdav() {
        test::WebdavServer dav({.user = "vexo", .password = "dav-pass"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        for (const QString &dir : {"Films", "Other"})
            QVERIFY(QDir(dav.root()).mkpath(dir));
        for (const QString &file : {"Films/Clip.mp4", "Films/Same.mp4", "Other/Same.mp4"})
            QVERIFY(touch(dav.root() + "/" + file));
        QProcess::execute("chmod", {"-R", "a+rwX", dav.root()});
        const std::optional<TvServerConnection> server = davServer(dav);
        QVERIFY(server);
        TvMediaAdapter adapter(m_svc.get());
        TvMediaBrowser b;
        attach(b, &adapter);
        QVERIFY(test::await(b.open(*server), 60000));
        const std::optional<TvServerEntry> films = named(b, "Films");
        const std::optional<TvServerEntry> other = named(b, "Other");
        QVERIFY(films && other);
        QVERIFY(test::await(b.enterFolder(*films)));
        const std::optional<TvServerEntry> clip = named(b, "Clip.mp4");
        QVERIFY(clip);
        // Saved under the key of the old place, before the move, so that there is something to
        // carry over.
        m_resume->save(TvMediaResume::keyFor(server->id, clip->id), 40000, 600000);

        // To the top: "Moved to" names the server, the reloaded listing has lost it, the resume
        // point went with it.
        Script s;
        s.choose = "move";
        // A target without an id is the top of the server; leaving s.target unset would mean no
        // answer from the dialog.
        s.target = TvMoveTarget{std::nullopt};
        TvServerActions actions(&b, steps(&adapter, &s));
        QVERIFY(test::await(actions.fileOptions(*clip), 60000));
        QCOMPARE(s.notes, (QStringList{"Moving…", "Moved to Attic"}));
        // The reload may still be running when the action returns, so both are awaited: a listing
        // on screen, and the clip gone from it.
        QVERIFY(test::waitFor([&] { return b.phase() == "list" && !named(b, "Clip.mp4"); }));
        // The browser stays in Films; it does not follow the file to the top.
        QCOMPARE(names(b), QStringList{"Same.mp4"});
        QVERIFY(QFile::exists(dav.root() + "/Clip.mp4"));
        QVERIFY(!m_resume->resumeAt(TvMediaResume::keyFor(server->id, clip->id)));
        QStringList keys = m_resume->keys();
        // One key in all, so the resume point was moved and not copied.
        QCOMPARE(keys.size(), 1);
        QVERIFY2(keys[0].endsWith("Clip.mp4") && !keys[0].contains("Films"), qPrintable(keys[0]));
        QCOMPARE(m_resume->resumeAt(keys[0]), std::optional<qint64>(40000));

        // Into a folder that holds the name already: the sentence, and nothing changes.
        const std::optional<TvServerEntry> same = named(b, "Same.mp4");
        QVERIFY(same);
        // Notes pile up in the script, and the same actions object goes on using it; the new
        // target below is picked up without building the steps again.
        s.notes.clear();
        s.target = TvMoveTarget{other->id};
        QVERIFY(test::await(actions.fileOptions(*same), 60000));
        QCOMPARE(s.notes, (QStringList{"Moving…", "There's already something with this name there."}));
        QCOMPARE(names(b), QStringList{"Same.mp4"});
        QVERIFY(QFile::exists(dav.root() + "/Films/Same.mp4"));
    }

    void theMoveDialogWalksTheFolders() {
        test::WebdavServer dav({.user = "vexo", .password = "dav-pass"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        for (const QString &dir : {"Films", "Films/Old", "Series", "Archive"})
            QVERIFY(QDir(dav.root()).mkpath(dir));
        QVERIFY(touch(dav.root() + "/Top.mp4"));
        QProcess::execute("chmod", {"-R", "a+rwX", dav.root()});
        const std::optional<TvServerConnection> server = davServer(dav);
        QVERIFY(server);
        TvMediaAdapter adapter(m_svc.get());
        // A failed listing turns into an empty one here, and the check after the loop then stops
        // the test.
        const QList<TvServerEntry> top = test::await(adapter.list(*server, std::nullopt)).value_or(QList<TvServerEntry>{});
        std::optional<TvServerEntry> file, films;
        for (const TvServerEntry &e : top) {
            if (e.name == "Top.mp4")
                file = e;
            if (e.name == "Films")
                films = e;
        }
        QVERIFY(file && films);
        const auto folderNames = [](const TvMoveTargetDialog &d) {
            QStringList out;
            for (const TvServerEntry &e : d.shownFolders())
                out << e.name;
            return out;
        };

        // A file at the top: not into the folder it lies in, until a subfolder is entered.
        TvMoveTargetDialog d(&adapter, *server, *file);
        // The outer optional tells whether onClose ran at all, the inner one what it brought:
        // closed without a choice is set outside and empty inside.
        std::optional<std::optional<TvMoveTarget>> closed;
        d.onClose = [&](std::optional<TvMoveTarget> t) { closed = t; };
        d.start();
        QVERIFY(test::waitFor([&] { return d.phase() == "list"; }));
        QCOMPARE(folderNames(d), (QStringList{"Archive", "Films", "Series"}));
        QVERIFY(!d.canMoveHere());
        QCOMPARE(d.path(), "Attic");
        // While moving here is not allowed the call does nothing, and the dialog stays open.
        d.moveHere();
        QVERIFY(!closed);
        // Index into the folders as shown above: 0 is Archive, 1 is Films.
        d.enter(1);
        // The phase was "list" before entering as well, so the crumb count is what tells the new
        // listing from the old one.
        QVERIFY(test::waitFor([&] { return d.phase() == "list" && d.crumbs().size() == 1; }));
        QCOMPARE(folderNames(d), QStringList{"Old"});
        QVERIFY(d.canMoveHere());
        QCOMPARE(d.path(), QString::fromUtf8("Attic  \u203A  Films"));
        // Back inside goes up; at the start it closes (the route's guard lets it pop).
        QVERIFY(d.up());
        QVERIFY(test::waitFor([&] { return d.phase() == "list" && d.crumbs().isEmpty(); }));
        QVERIFY(!d.here());
        QVERIFY(!d.up());
        d.cancel();
        QVERIFY(closed && !*closed);

        // A folder is not offered as its own target; a sibling takes it.
        TvMoveTargetDialog f(&adapter, *server, *films);
        f.start();
        QVERIFY(test::waitFor([&] { return f.phase() == "list"; }));
        QCOMPARE(folderNames(f), (QStringList{"Archive", "Series"}));
        // Films lies at the top already, so moving it there is refused just as it was for the
        // file.
        QVERIFY(!f.canMoveHere());
        // With Films left out, index 0 is Archive and Series has moved up to 1.
        f.enter(0);
        // Archive has no subfolders, which gives the phase "empty" instead of "list"; it is still
        // a valid target.
        QVERIFY(test::waitFor([&] { return f.phase() == "empty" && f.crumbs().size() == 1; }));
        QVERIFY(f.canMoveHere());
        std::optional<std::optional<TvMoveTarget>> chosen;
        f.onClose = [&](std::optional<TvMoveTarget> t) { chosen = t; };
        f.moveHere();
        QVERIFY(chosen && *chosen);
        // The id handed over is that of the folder the dialog stood in.
        QCOMPARE((*chosen)->id, f.here());
    }
};

// Supplies main() and runs the private slots as tests. As the Q_OBJECT class is defined in this
// source file, its moc output has to be included after it.
QTEST_MAIN(TestTvServerActionsServers)
#include "tst_tv_server_actions_servers.moc"
