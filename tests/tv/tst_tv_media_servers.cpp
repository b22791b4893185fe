// The TV media adapter against real servers: listings and subtitle listings, the subtitle search
// (a language match, a file over the size limit) and reads on Samba, ProFTPD and lighttpd WebDAV;
// a move without a target; a read-only share; and in a namespace LAN with all four kinds: one
// scan between the hooks, sign-in to a Samba with two shares, and MiniDLNA's own captions.
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "fixtures/provider_fixture.h"
#include "platform/secure_store.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

namespace {

// The Turkish and English texts differ, so comparing bytes shows which file was read. The CRLF
// line ends also have to come through unchanged.
const QByteArray kTr = "1\r\n00:00:01,000 --> 00:00:02,000\r\nMerhaba\r\n\r\n";
const QByteArray kEn = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n";
const QByteArray kCaption = "1\r\n00:00:00,000 --> 00:00:01,000\r\nHello from the caption\r\n\r\n";
// 9 437 184 bytes, chosen to lie over the adapter's size limit for subtitles.
constexpr qint64 kNineMiB = 9 * 1024 * 1024;

// The content put on the Samba, FTP and WebDAV servers. A name ending in a slash is a folder and
// stands before its contents. The text file and the picture must stay out of both kinds of
// listing, the upper-case MP3 must still count as media, and Big pairs an oversized Turkish
// subtitle with a small English one.
QList<QPair<QString, QByteArray>> tree() {
    return {
        {"Films/", {}},
        {"Films/Extras/", {}},
        {"Films/Film.mkv", "video"},
        {"Films/Film.tr.srt", kTr},
        {"Films/Film.en.srt", kEn},
        {"Films/notes.txt", "not a subtitle"},
        {"Films/song.MP3", "audio"},
        {"Films/photo.jpg", "picture"},
        {"Films/Big/", {}},
        {"Films/Big/Film.mkv", "video"},
        {"Films/Big/Film.tr.srt", QByteArray(kNineMiB, 'x')},
        {"Films/Big/Film.en.srt", kEn},
        {"Move/", {}},
        {"Move/a.mkv", "moved"},
    };
}

// Sorts before taking the names, because the adapter hands entries over in the server's order and
// the expected lists need a fixed one.
QStringList namesOf(const QList<TvServerEntry> &list) {
    QStringList out;
    for (const TvServerEntry &e : sortTvEntries(list))
        out << e.name;
    return out;
}

// Returns a copy of the first entry with exactly this name, or nullopt. Many callers dereference
// the result at once, so they may ask only for names the listing is known to hold.
std::optional<TvServerEntry> named(const QList<TvServerEntry> &list, const QString &name) {
    for (const TvServerEntry &e : list)
        if (e.name == name)
            return e;
    return std::nullopt;
}

// Turns the outcome of a task into text that a test can compare: "ok" when it ends without an
// exception, the exception's text when it throws, and "unfinished" when waiting for it gives no
// result.
QString failureOf(QCoro::Task<> task) {
    // The task is passed as a parameter and not captured: parameters live in the coroutine's own
    // frame, while captures would belong to the lambda object.
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QStringLiteral("ok");
        } catch (const TvFileActionException &e) {
            co_return e.text();
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    return test::await(wrapped(std::move(task))).value_or(QStringLiteral("unfinished"));
}

// Puts a one-second clip and a subtitle with the same base name side by side in root. MiniDLNA
// links the two by that name and offers the subtitle as the film's caption, which aNamespaceLan()
// reads back.
bool makeFilm(const QString &root, QString *why) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1", "-c:v", "mpeg4",
                       root + "/Film.mkv"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAll());
        return false;
    }
    QFile srt(root + "/Film.srt");
    // The written length is compared too, since a partly written file would only show up much
    // later as a wrong caption.
    if (!srt.open(QIODevice::WriteOnly) || srt.write(kCaption) != kCaption.size())
        return false;
    srt.close();
    // Comes last so that it covers both files, and lets a server running under another account
    // read them.
    QProcess::execute("chmod", {"-R", "a+rwX", root});
    return true;
}

}  // namespace

// Every test gets a fresh data directory, secure store session and service. The server tests for
// Samba, FTP and WebDAV then share checkFiles(), while the read-only share and the LAN have checks
// of their own.
class TestTvMediaServers : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<MediaSourceService> m_svc;

    MediaSourceStore &store() { return *m_svc->store(); }

    // Stores a connection to a running server and returns it in the adapter's form. The server
    // must have been started, as its host and port are read here. A failed save gives an empty
    // connection instead of a failed check, because QVERIFY returns without a value and cannot
    // stand in a function that returns one.
    TvServerConnection save(MediaSourceType type, const test::ServerProcess &server, std::optional<QString> user,
                            std::optional<QString> password, std::optional<QString> share = std::nullopt) {
        MediaConnection::Fields f;
        f.id = MediaConnection::newId();
        f.name = QStringLiteral("Test");
        f.type = type;
        f.host = server.host();
        f.port = server.port();
        f.username = std::move(user);
        f.share = std::move(share);
        const auto got = test::await(store().upsert(MediaConnection(std::move(f)), std::move(password)));
        return got ? TvMediaAdapter::toConn(*got) : TvServerConnection();
    }

    // The listings, the subtitle search and reads, and a move without a target, on one server.
    void checkFiles(TvMediaAdapter &adapter, const TvServerConnection &c, const QString &root) {
        // A folder of nullopt means the top of the connection, here and in the move below.
        const auto top = test::await(adapter.list(c, std::nullopt));
        QVERIFY(top);
        QCOMPARE(namesOf(*top), (QStringList{"Films", "Move"}));
        const QString films = named(*top, "Films")->id;

        const auto listed = test::await(adapter.list(c, films));
        QVERIFY(listed);
        // Folders, video and audio remain; subtitles, the text file and the picture are left out.
        QCOMPARE(namesOf(*listed), (QStringList{"Big", "Extras", "Film.mkv", "song.MP3"}));
        // In the server's own order: the screens sort.
        const std::optional<MediaConnection> server = store().byId(c.id);
        // Asks the service directly, past the adapter, to learn the server's order. await() wraps
        // the stored password in a second optional, and value_or() turns both "no result" and "no
        // password" into nullopt.
        const auto browsed = test::await(m_svc->browse(*server, films, test::await(store().password(*server)).value_or(std::nullopt)));
        QVERIFY(browsed);
        QStringList serverOrder, adapterOrder;
        // Keeps just the entries the adapter is expected to list, so that the two sequences of ids
        // can be compared one to one.
        for (const MediaEntry &e : *browsed)
            if (e.isDir || e.name == "Film.mkv" || e.name == "song.MP3")
                serverOrder << e.id;
        for (const TvServerEntry &e : *listed)
            adapterOrder << e.id;
        QCOMPARE(adapterOrder, serverOrder);
        const auto subs = test::await(adapter.listSubtitles(c, films));
        QVERIFY(subs);
        // Folders stay in the subtitle listing, so a user can walk on to another folder; the video
        // and audio files are gone.
        QCOMPARE(namesOf(*subs), (QStringList{"Big", "Extras", "Film.en.srt", "Film.tr.srt"}));

        const auto found = test::await(adapter.subtitlesFor(c, films, "Film.mkv", {"tr"}));
        QVERIFY(found && !found->isEmpty());
        // Only the first result is checked: the file in the wanted language has to lead, whatever
        // else follows.
        QCOMPARE(found->first().name, QString("Film.tr.srt"));
        QCOMPARE(found->first().bytes, kTr);
        const QString big = named(*listed, "Big")->id;
        const auto bigFound = test::await(adapter.subtitlesFor(c, big, "Film.mkv", {"tr"}));
        QVERIFY(bigFound);
        QCOMPARE(bigFound->size(), 1);  // the 9 MiB one is skipped
        // The English file is returned although only Turkish was asked for, so the languages set a
        // preference and do not shut out other subtitles.
        QCOMPARE(bigFound->first().name, QString("Film.en.srt"));

        const auto read = test::await(adapter.readSubtitle(c, *named(*subs, "Film.tr.srt")));
        // Two layers: the outer optional says that the call finished, the inner one that there is
        // a subtitle.
        QVERIFY(read && *read);
        QCOMPARE((*read)->bytes, kTr);
        const auto bigSubs = test::await(adapter.listSubtitles(c, big));
        const auto tooBig = test::await(adapter.readSubtitle(c, *named(*bigSubs, "Film.tr.srt")));
        // A file over the limit is no error: the call finishes and its inner result is empty.
        QVERIFY(tooBig && !*tooBig);

        const auto url = test::await(adapter.resolveUrl(c, *named(*listed, "Film.mkv")));
        QVERIFY(url && *url && !(*url)->isEmpty());

        const auto moveDir = test::await(adapter.list(c, named(*top, "Move")->id));
        QVERIFY(moveDir);
        const TvServerEntry a = *named(*moveDir, "a.mkv");
        QVERIFY(adapter.canMoveInto(c, a, std::nullopt));
        // Comes last in this function because it changes the tree the earlier checks rely on.
        Outcome<QString> moved(adapter.moveEntry(c, a, std::nullopt));
        QVERIFY(moved.wait());
        QVERIFY2(moved.ok(), qPrintable(moved.errorText()));
        // The new id follows the path form of the server kind: relative to the share on Samba,
        // with a leading slash on FTP and WebDAV.
        QCOMPARE(moved.value(), c.kind == TvServerKind::smb ? QString("a.mkv") : QString("/a.mkv"));
        // Looks at the server's folder on disk. Both checks are needed, since a copy would pass
        // the first and fail the second.
        QVERIFY(QFile::exists(root + "/a.mkv"));
        QVERIFY(!QFile::exists(root + "/Move/a.mkv"));
    }

private Q_SLOTS:
    void init() {
        // Reset before the new one is made. A plain assignment would construct the new directory
        // object while the old one still exists and destroy the old one afterwards; the same goes
        // for the secure store session below.
        m_data.reset();
        m_data = std::make_unique<test::DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvservers"));
        m_svc = std::make_unique<MediaSourceService>();
        QVERIFY(test::await(store().load()));
    }
    void cleanup() {
        // The hooks are static and outlive a test. Those set in aNamespaceLan() refer to a local
        // list of that function, so a later scan must not find them still in place.
        TvMediaAdapter::beforeScan = {};
        TvMediaAdapter::afterScan = {};
        if (m_svc) {
            // A copy, so that removing servers does not disturb the loop.
            const QList<MediaConnection> left = store().servers();
            for (const MediaConnection &c : left)
                test::await(store().remove(c.id()));
        }
        // The service goes before the secure store session, the reverse of the order in init().
        m_svc.reset();
        m_secure.reset();
    }

    void samba() {
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY(test::writeTree(smb.root(), tree()));
        TvMediaAdapter adapter(m_svc.get());
        checkFiles(adapter, save(MediaSourceType::smb, smb, smb.options().user, smb.options().password, QString("media")), smb.root());
    }

    void proftpd() {
        test::FtpServer ftp;
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY(test::writeTree(ftp.root(), tree()));
        TvMediaAdapter adapter(m_svc.get());
        checkFiles(adapter, save(MediaSourceType::ftp, ftp, ftp.options().user, ftp.options().password), ftp.root());
    }

    void webdav() {
        // The login is given to the server here and repeated in save(), so the two have to stay
        // equal.
        test::WebdavServer dav({.user = "vexo", .password = "dav-pass"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), tree()));
        TvMediaAdapter adapter(m_svc.get());
        checkFiles(adapter, save(MediaSourceType::webdav, dav, QString("vexo"), QString("dav-pass")), dav.root());
    }

    void aReadOnlyShareRefusesMovesAndDeletes() {
        test::SambaServer smb({.shares = {{.name = "media", .readOnly = true}}});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY(test::writeTree(smb.root(), tree()));
        TvMediaAdapter adapter(m_svc.get());
        // The same login as in samba(): only the share is read-only, so the listings still work
        // and the refusal concerns the change alone.
        const TvServerConnection c = save(MediaSourceType::smb, smb, smb.options().user, smb.options().password, QString("media"));
        const auto top = test::await(adapter.list(c, std::nullopt));
        QVERIFY(top);
        const auto moveDir = test::await(adapter.list(c, named(*top, "Move")->id));
        QVERIFY(moveDir);
        const TvServerEntry a = *named(*moveDir, "a.mkv");
        // moveEntry() yields a QString while failureOf() takes a task without a result, so a small
        // coroutine drops the value. It gets everything as parameters, because the lambda itself
        // is a temporary that is gone before the task is awaited.
        QCOMPARE(failureOf([](TvMediaAdapter &ad, TvServerConnection c, TvServerEntry e) -> QCoro::Task<> {
                     co_await ad.moveEntry(c, e, QString("Films"));
                 }(adapter, c, a)),
                 QString("TvFileActionException(forbidden)"));
        QCOMPARE(failureOf(adapter.deleteEntry(c, a)), QString("TvFileActionException(forbidden)"));
        // The refusal has to be real on disk too, not just reported.
        QVERIFY(QFile::exists(smb.root() + "/Move/a.mkv"));
    }

    // One LAN of the test's own with a server of each kind: the scan, sign-in and DLNA captions.
    void aNamespaceLan() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        // All four servers share one address, so the scan has to tell them apart by kind and not
        // by host.
        const test::ServerPlace there{.ns = &pair->b(), .address = pair->addressB()};
        // Two shares, so that a sign-in without a share cannot settle on one by itself.
        test::SambaServer smb({.shares = {{.name = "media"}, {.name = "backup"}}, .place = there});
        test::FtpServer ftp({.place = there});
        test::WebdavServer dav({.place = {.ns = &pair->b(), .address = pair->addressB(), .port = 5005}});
        test::DlnaServer dlna({.place = there});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        // The film is made before MiniDLNA starts, so that its first scan finds it.
        QVERIFY2(makeFilm(dlna.root(), &why), qPrintable(why));
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        // No outside search from the namespace: the scan's own part is what is tested.
        const auto realDetection = MediaSourceService::detectOutside;
        // The function is replaced for the whole process and answers at once with an empty map.
        MediaSourceService::detectOutside = [](QStringList, std::function<bool()>) -> QCoro::Task<QMap<QString, RemoteAccessReport>> {
            co_return QMap<QString, RemoteAccessReport>();
        };
        // Puts the real function back on every way out, including the early return of a failed
        // QVERIFY.
        auto restore = qScopeGuard([&] { MediaSourceService::detectOutside = realDetection; });

        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        QStringList seen;
        // The hooks write into seen by reference, which is fine as long as the scan ends within
        // this function.
        TvMediaAdapter::beforeScan = [&seen]() -> QCoro::Task<> {
            seen << "before";
            co_return;
        };
        TvMediaAdapter::afterScan = [&seen]() -> QCoro::Task<> {
            seen << "after";
            co_return;
        };
        // The user's 6 s limit is for one sign-in on a quiet network; a loaded test machine with
        // four servers starting beside it gets more.
        TvMediaAdapter adapter(m_svc.get(), [] { return ServerAutodetect(ServerAutodetect::Settings{.timeoutMs = 30000}); });
        Outcome<QList<TvDiscoveredServer>> found(adapter.discover(3000));
        QVERIFY(found.wait());
        QVERIFY2(found.ok(), qPrintable(found.errorText()));
        // Exactly one entry from each hook, in this order, shows that discover() ran a single scan
        // between them.
        QCOMPARE(seen, (QStringList{"before", "after"}));
        QStringList kinds;
        std::optional<TvDiscoveredServer> foundSmb, foundDlna;
        for (const TvDiscoveredServer &d : found.value()) {
            kinds << tvServerKindName(d.kind);
            QCOMPARE(d.host, pair->addressB());
            if (d.kind == TvServerKind::smb)
                foundSmb = d;
            if (d.kind == TvServerKind::dlna)
                foundDlna = d;
        }
        // Servers may be found in any order, so the kinds are sorted first. The comparison also
        // rules out duplicates: the Samba with two shares must appear once.
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"dlna", "ftp", "smb", "webdav"}));

        // Sign-in to the Samba: the shares to choose from, a wrong password, then a share.
        Outcome<TvSignInResult> choose(adapter.addDiscoveredSignIn(*foundSmb, QString("vexo"), QString("vexo-pass"), std::nullopt));
        // A sign-in that needs more input still finishes normally; the reason is in the result's
        // failure field and not in an exception.
        QVERIFY(choose.wait() && choose.ok());
        // In the message, -1 stands for a result without any failure.
        QVERIFY2(choose.value().failure == TvSignInFailure::chooseShare,
                 qPrintable(QString::number(int(choose.value().failure.value_or(TvSignInFailure(-1))))));
        QStringList shares = choose.value().shares;
        shares.sort();
        QCOMPARE(shares, (QStringList{"backup", "media"}));
        Outcome<TvSignInResult> wrong(adapter.addDiscoveredSignIn(*foundSmb, QString("vexo"), QString("nope"), QString("media")));
        QVERIFY(wrong.wait() && wrong.ok());
        QCOMPARE(wrong.value().failure, std::optional<TvSignInFailure>(TvSignInFailure::badLogin));
        // Neither the question for a share nor the wrong password may leave a saved server behind.
        QVERIFY(store().servers().isEmpty());
        // The blanks around the user name are deliberate: the saved connection below must hold it
        // without them.
        Outcome<TvSignInResult> in2(adapter.addDiscoveredSignIn(*foundSmb, QString(" vexo "), QString("vexo-pass"), QString("backup")));
        QVERIFY(in2.wait() && in2.ok());
        QVERIFY2(in2.value().connection, qPrintable(QString::number(int(in2.value().failure.value_or(TvSignInFailure::noShares)))));
        QCOMPARE(in2.value().connection->share, std::optional<QString>("backup"));
        QCOMPARE(in2.value().connection->username, std::optional<QString>("vexo"));
        const MediaConnection savedSmb = *store().byId(in2.value().connection->id);
        QCOMPARE(test::await(store().password(savedSmb)).value_or(std::nullopt), std::optional<QString>("vexo-pass"));
        SecureStore secure;
        // Reads the secure store directly under the prefix and the connection id, which proves
        // that the password was put there and is not just remembered by the store object.
        const auto raw = test::await(secure.read(QString(MediaSourceStore::kSecretPrefix) + savedSmb.id()));
        QVERIFY(raw);
        QCOMPARE(raw->value, std::optional<QString>("vexo-pass"));

        // The DLNA server: its film, no subtitle files, and the film's captions as subtitles.
        Outcome<TvServerConnection> dl(adapter.addDiscovered(*foundDlna));
        QVERIFY(dl.wait() && dl.ok());
        const TvServerConnection d = dl.value();
        std::optional<QString> folder;
        std::optional<TvServerEntry> film;
        QVERIFY(test::waitFor([&] {
            // Walks the folders breadth first from the top, asking for at most 30. A new try
            // starts over with an empty queue, because the server may still have been taking in
            // its files during the one before.
            QList<std::optional<QString>> queue{std::nullopt};
            for (int asked = 0; asked < 30 && !queue.isEmpty() && !film; ++asked) {
                const std::optional<QString> at = queue.takeFirst();
                Outcome<QList<TvServerEntry>> listed(adapter.list(d, at));
                // One failed or slow listing ends this try, and waitFor() decides whether there is
                // another.
                if (!listed.wait(20000) || !listed.ok())
                    return false;
                for (const TvServerEntry &e : listed.value()) {
                    if (e.isFolder)
                        queue << e.id;
                    else if (e.name.startsWith("Film") && e.videoHint.value_or(false))
                        film = e, folder = at;
                }
            }
            return film.has_value();
        }));
        const auto subs = test::await(adapter.listSubtitles(d, folder));
        QVERIFY(subs);
        // Only folders may appear: the caption belongs to the film and is not an entry of its own.
        for (const TvServerEntry &e : *subs)
            QVERIFY2(e.isFolder, qPrintable(e.name));
        // Uses the folder remembered along with the film. Turkish is asked for, yet the caption,
        // whose name carries no language, is still returned as the only result.
        const auto captions = test::await(adapter.subtitlesFor(d, folder, film->name, {"tr"}));
        QVERIFY(captions);
        QCOMPARE(captions->size(), 1);
        QCOMPARE(captions->first().name, QString("Film.srt"));
        QCOMPARE(captions->first().bytes, kCaption);
        // A DLNA server is only browsed, so the adapter must not offer to manage its files.
        QVERIFY(!adapter.canManage(d));
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestTvMediaServers)
#include "tst_tv_media_servers.moc"
