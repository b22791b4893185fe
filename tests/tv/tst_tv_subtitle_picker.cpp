// The TV subtitle file picker: its order and navigation over a scripted backend (late listings,
// failed listings, twins), and through the TV media backend on real servers: a WebDAV folder
// ranked for an episode with a file too big to read, a Samba server picked from the server list,
// MiniDLNA with a WebDAV twin on the same address in a network namespace of the test, and a USB
// disk whose link leads off the disk.
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "features/storage/tv_storage.h"
#include "features/storage/tv_usb_media_backend.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/fake_tv_media_backend.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_subtitle_picker.h"
#include "tv_storage_script.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

TvServerEntry file(const QString &name, const QString &folder = "/") { return {folder + name, name, false}; }
TvServerEntry dir(const QString &name, const QString &folder = "/") { return {folder + name + "/", name, true}; }

QStringList labels(const TvSubtitlePicker &p) {
    QStringList out;
    for (const QVariant &v : p.rows()) {
        const QVariantMap r = v.toMap();
        out << (r["kind"] == "row" ? r["key"].toString() + ":" + r["label"].toString() : r["kind"].toString());
    }
    return out;
}

QVariantMap rowByKey(const TvSubtitlePicker &p, const QString &key) {
    for (const QVariant &v : p.rows())
        if (v.toMap()["key"] == key)
            return v.toMap();
    return {};
}

bool settled(TvSubtitlePicker &p) { return test::waitFor([&] { return !p.busy(); }); }

// Listings per folder id ("" for the top), failures and holds per server; reads give the name's
// bytes unless the name is in `unreadable`.
struct ScriptedBackend : test::FakeTvMediaBackend {
    QHash<QString, QHash<QString, QList<TvServerEntry>>> folders;  // server id → folder → entries
    QSet<QString> failing;
    QHash<QString, QList<TvServerConnection>> twinsOf;
    QSet<QString> unreadable;
    test::HoldGate listGate;
    QList<QPair<QString, QString>> listed;  // (server, folder) asked
    QList<QPair<QString, QString>> read;
    QCoro::Task<QList<TvServerEntry>> listSubtitles(TvServerConnection c, std::optional<QString> folder) override {
        listed.append({c.id, folder.value_or(QString())});
        co_await listGate.pass();
        if (failing.contains(c.id))
            throw std::runtime_error("unreachable");
        co_return folders.value(c.id).value(folder.value_or(QString()));
    }
    QCoro::Task<QList<TvServerConnection>> sameDeviceAs(TvServerConnection c) override {
        co_return twinsOf.value(c.id);
    }
    QCoro::Task<std::optional<TvSubtitleFile>> readSubtitle(TvServerConnection c, TvServerEntry e) override {
        read.append({c.id, e.id});
        if (unreadable.contains(e.name))
            co_return std::nullopt;
        co_return TvSubtitleFile{e.name, e.name.toUtf8()};
    }
};

TvServerConnection server(const QString &id, TvServerKind kind, const QString &host = "10.0.0.2") {
    return TvServerConnection{id, id, kind, host};
}

QByteArray srt(const QByteArray &line) { return "1\n00:00:01,000 --> 00:00:02,000\n" + line + "\n"; }

}  // namespace

class TestTvSubtitlePicker : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<MediaSourceService> m_svc;

    MediaSourceStore &store() { return *m_svc->store(); }
    std::optional<TvServerConnection> save(MediaConnection::Fields f, std::optional<QString> password = std::nullopt) {
        const auto saved = test::await(store().upsert(MediaConnection(std::move(f)), password));
        if (!saved)
            return std::nullopt;
        return TvMediaAdapter::toConn(*saved);
    }
    std::optional<TvServerConnection> saveDav(const test::WebdavServer &dav, const QString &name) {
        MediaConnection::Fields f;
        f.id = MediaConnection::newId();
        f.name = name;
        f.type = MediaSourceType::webdav;
        f.host = dav.host();
        f.port = dav.port();
        return save(std::move(f));
    }
    // The id of the folder `name` at the server's top.
    std::optional<QString> folderId(TvMediaBackend &backend, const TvServerConnection &c, const QString &name) {
        const auto top = test::await(backend.listSubtitles(c, std::nullopt), 30000);
        for (const TvServerEntry &e : top.value_or(QList<TvServerEntry>()))
            if (e.isFolder && e.name == name)
                return e.id;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        QVERIFY(test::await(AppState::instance()->init()));
    }
    void init() {
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvsubpicker"));
        m_svc = std::make_unique<MediaSourceService>();
        QVERIFY(test::await(store().load()));
    }
    void cleanup() {
        if (m_svc) {
            const QList<MediaConnection> left = store().servers();
            for (const MediaConnection &c : left)
                test::await(store().remove(c.id()));
        }
        m_svc.reset();
        m_secure.reset();
    }

    // ---- Order and navigation over a scripted backend.

    void theRowsOfAFolder_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QStringList>("names");  // a trailing "/" marks a folder
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("best");
        QTest::newRow("the episode's tag first, marked")
            << "Show S01E02" << QStringList{"Show.S01E01.srt", "Show.S01E02.srt", "Show.S01E03.srt"}
            << QStringList{"Show.S01E02.srt", "Show.S01E01.srt", "Show.S01E03.srt"} << true;
        QTest::newRow("a weak first match is not marked")
            << "Film" << QStringList{"other.srt", "notes.srt"} << QStringList{"other.srt", "notes.srt"} << false;
        QTest::newRow("folders after the files, 2 before 10")
            << "Film" << QStringList{"Season 10/", "b.srt", "Season 2/", "a.srt"}
            << QStringList{"b.srt", "a.srt", "Season 2", "Season 10"} << false;
        QTest::newRow("a later file of the same name replaces the first")
            << "Film" << QStringList{"a.srt", "b.srt", "a.srt"} << QStringList{"a.srt", "b.srt"} << false;
    }
    void theRowsOfAFolder() {
        QFETCH(QString, video);
        QFETCH(QStringList, names);
        QFETCH(QStringList, rows);
        QFETCH(bool, best);
        ScriptedBackend b;
        const TvServerConnection nas = server("nas", TvServerKind::smb);
        QList<TvServerEntry> listed;
        for (int i = 0; i < names.size(); ++i) {
            TvServerEntry e = names[i].endsWith('/') ? dir(names[i].chopped(1)) : file(names[i]);
            e.id += "#" + QString::number(i);  // the later one of two names is told apart by its id
            listed << e;
        }
        b.folders["nas"][""] = listed;
        TvSubtitlePicker p(&b, TvFolderRef{nas, std::nullopt}, video);
        test::await(p.load());
        QStringList shown;
        for (const TvServerEntry &e : p.entries())
            shown << e.name;
        QCOMPARE(shown, rows);
        if (names.count("a.srt") == 2)
            QVERIFY(p.entries()[0].id.endsWith("#2"));
        const QVariantMap first = rowByKey(p, p.entries()[0].isFolder ? "tvSubDir0" : "tvSubFile0");
        QCOMPARE(first["detail"].toString(), best ? QString("Best match") : QString());
        QCOMPARE(first["accent"].toBool(), best);
        // Opened in the file's folder: no Up row, the crumbs start with the server's name.
        QVERIFY(rowByKey(p, "tvSubUp").isEmpty());
        QCOMPARE(p.breadcrumb(), QString("nas"));
    }

    // Into a folder and back faster than the server answers: only the last listing is shown.
    void onlyTheLastListingCounts() {
        ScriptedBackend b;
        const TvServerConnection nas = server("nas", TvServerKind::webdav);
        b.folders["nas"][""] = {dir("Subs"), file("top.srt")};
        b.folders["nas"]["/Subs/"] = {file("inner.srt")};
        TvSubtitlePicker p(&b, TvFolderRef{nas, std::nullopt}, "Film");
        test::await(p.load());
        QCOMPARE(p.initialFocus(), QString("tvSubFile0"));
        b.listGate.close();
        QVERIFY(p.press("tvSubDir1"));
        p.up();
        QCOMPARE(p.breadcrumb(), QString("nas"));
        b.listGate.release();
        QVERIFY(settled(p));
        QCOMPARE(p.entries().size(), 2);
        QCOMPARE(p.entries()[0].name, QString("top.srt"));
        // Back at the folder the picker opened in closes it with none.
        p.up();
        QVERIFY(p.closed());
        QVERIFY(!p.result());
    }

    // A failed listing shows no rows of the folder before it (they would read through the
    // server now browsed), nor does a new server; Up and Back still work.
    void aFailedListingLeavesNoOldRows() {
        ScriptedBackend b;
        const TvServerConnection nas = server("nas", TvServerKind::smb);
        b.saved = {nas};
        b.folders["nas"][""] = {dir("Subs"), file("a.srt")};
        TvSubtitlePicker p(&b, std::nullopt, "Film");
        test::await(p.load());
        QCOMPARE(labels(p), QStringList{"tvSubServer0:nas"});
        test::await(p.openServer(0));
        QCOMPARE(p.breadcrumb(), QString("nas"));
        QCOMPARE(labels(p), (QStringList{"tvSubUp:Up one folder", "tvSubFile0:a.srt", "tvSubDir1:Subs"}));
        b.failing.insert("nas");
        test::await(p.enter(1));
        QCOMPARE(p.breadcrumb(), QString("nas › Subs"));
        QCOMPARE(labels(p), (QStringList{"tvSubUp:Up one folder", "muted"}));
        QCOMPARE(p.rows().last().toMap()["label"].toString(), QString("Couldn't reach this server."));
        QCOMPARE(p.initialFocus(), QString("tvSubUp"));
        QVERIFY(!p.press("tvSubFile0"));
        QVERIFY(b.read.isEmpty());
        // Up to the server's top, and from there to the server list.
        b.failing.clear();
        p.up();
        QVERIFY(settled(p));
        QCOMPARE(p.entries().size(), 2);
        p.up();
        QVERIFY(settled(p));
        QVERIFY(!p.connection());
        QCOMPARE(p.breadcrumb(), QString("Home servers"));
        p.up();
        QVERIFY(p.closed());
    }

    void aFileThatCannotBeReadKeepsThePickerOpen() {
        ScriptedBackend b;
        const TvServerConnection nas = server("nas", TvServerKind::ftp);
        b.folders["nas"][""] = {file("bad.srt"), file("good.srt")};
        b.unreadable.insert("bad.srt");
        TvSubtitlePicker p(&b, TvFolderRef{nas, std::nullopt}, "Film");
        test::await(p.load());
        test::await(p.pick(0));
        QVERIFY(!p.closed());
        QCOMPARE(p.readError(), QString("This subtitle file couldn't be read."));
        test::await(p.pick(1));
        QVERIFY(p.closed());
        QCOMPARE(p.result()->name, QString("good.srt"));
    }

    // DLNA: the other servers of the same device come first; without them, the hint and no
    // "No subtitle files here."; a failed twin listing shows no DLNA rows.
    void aDlnaServerOffersItsTwins() {
        ScriptedBackend b;
        const TvServerConnection dlna = server("shelf", TvServerKind::dlna);
        const TvServerConnection dav = server("dav", TvServerKind::webdav);
        b.folders["shelf"][""] = {dir("Video")};
        b.folders["shelf"]["v"] = {};
        b.twinsOf["shelf"] = {dav};
        b.failing.insert("dav");
        TvSubtitlePicker p(&b, TvFolderRef{dlna, std::nullopt}, "Film");
        test::await(p.load());
        QCOMPARE(labels(p), (QStringList{"caption", "tvSubTwin0:dav", "tvSubDir0:Video"}));
        QCOMPARE(rowByKey(p, "tvSubTwin0")["detail"].toString(), QString("WebDAV"));
        QCOMPARE(p.initialFocus(), QString("tvSubTwin0"));
        test::await(p.openTwin(0));
        QCOMPARE(labels(p), (QStringList{"tvSubUp:Up one folder", "muted"}));
        p.up();
        QVERIFY(settled(p));
        QCOMPARE(labels(p), (QStringList{"caption", "tvSubTwin0:dav", "tvSubDir0:Video"}));
        b.twinsOf.clear();
        TvSubtitlePicker alone(&b, TvFolderRef{dlna, std::nullopt}, "Film");
        test::await(alone.load());
        QCOMPARE(labels(alone), (QStringList{"hint", "tvSubDir0:Video"}));
        QVERIFY(!rowByKey(alone, "tvSubDlnaHint").isEmpty());
    }

    // ---- Real servers through the TV media backend.

    // A WebDAV folder of an episode's subtitles, opened in the file's folder.
    void aWebdavFolderRankedForTheEpisode() {
        test::WebdavServer dav;
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"Show/Show.S01E01.srt", srt("one")},
                                              {"Show/Show.S01E02.srt", srt("two")},
                                              {"Show/Show.S01E02.mkv", "video"},
                                              {"Show/Extras 10/", {}},
                                              {"Show/Extras 2/", {}},
                                              {"Show/Huge.srt", QByteArray(9 * 1024 * 1024, 'x')}}));
        const auto saved = saveDav(dav, "Attic");
        QVERIFY(saved);
        TvMediaAdapter backend(m_svc.get());
        const auto show = folderId(backend, *saved, "Show");
        QVERIFY(show);
        TvSubtitlePicker p(&backend, TvFolderRef{*saved, show}, "Show.S01E02.mkv");
        test::await(p.load(), 30000);
        QVERIFY(!p.failed());
        // The same episode first; the others keep the server's order; the folders last, 2 before 10.
        const QStringList rows = labels(p);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0], QString("tvSubFile0:Show.S01E02.srt"));
        QCOMPARE(QSet<QString>({rows[1].section(':', 1), rows[2].section(':', 1)}), QSet<QString>({"Show.S01E01.srt", "Huge.srt"}));
        QCOMPARE(rows.mid(3), (QStringList{"tvSubDir3:Extras 2", "tvSubDir4:Extras 10"}));
        QCOMPARE(rowByKey(p, "tvSubFile0")["detail"].toString(), QString("Best match"));
        QCOMPARE(rowByKey(p, "tvSubFile1")["detail"].toString(), QString());
        QVERIFY(rowByKey(p, "tvSubUp").isEmpty());
        QCOMPARE(p.breadcrumb(), QString("Attic"));
        // Too big to read: the message, the picker stays.
        test::await(p.pick(rows[1].endsWith("Huge.srt") ? 1 : 2), 30000);
        QVERIFY(!p.closed());
        QCOMPARE(p.readError(), QString("This subtitle file couldn't be read."));
        test::await(p.pick(0), 30000);
        QVERIFY(p.closed());
        QCOMPARE(p.result()->name, QString("Show.S01E02.srt"));
        QCOMPARE(p.result()->bytes, srt("two"));
    }

    // From the server list to a Samba share and back with Up; Back at the list closes.
    void aSambaServerFromTheServerList() {
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY(test::writeTree(smb.root(), {{"Film.tr.srt", srt("bir")}, {"Subs/", {}}}));
        QProcess::execute("chmod", {"-R", "a+rwX", smb.root()});
        MediaConnection::Fields f;
        f.id = MediaConnection::newId();
        f.name = "NAS";
        f.type = MediaSourceType::smb;
        f.host = smb.host();
        f.port = smb.port();
        f.username = smb.options().user;
        f.share = QString("media");
        QVERIFY(save(std::move(f), smb.options().password));
        TvMediaAdapter backend(m_svc.get());
        TvSubtitlePicker p(&backend, std::nullopt, "Film");
        test::await(p.load(), 30000);
        QCOMPARE(labels(p), QStringList{"tvSubServer0:NAS"});
        QCOMPARE(p.initialFocus(), QString("tvSubServer0"));
        QVERIFY(p.press("tvSubServer0"));
        QVERIFY(settled(p));
        QCOMPARE(labels(p), (QStringList{"tvSubUp:Up one folder", "tvSubFile0:Film.tr.srt", "tvSubDir1:Subs"}));
        QCOMPARE(rowByKey(p, "tvSubFile0")["detail"].toString(), QString("Best match"));
        QVERIFY(p.press("tvSubDir1"));
        QVERIFY(settled(p));
        QCOMPARE(p.breadcrumb(), QString("NAS › Subs"));
        QCOMPARE(labels(p), (QStringList{"tvSubUp:Up one folder", "muted"}));
        QCOMPARE(p.rows().last().toMap()["label"].toString(), QString("No subtitle files here."));
        QVERIFY(p.press("tvSubUp"));
        QVERIFY(settled(p));
        QVERIFY(p.press("tvSubUp"));
        QVERIFY(settled(p));
        QCOMPARE(p.breadcrumb(), QString("Home servers"));
        p.up();
        QVERIFY(p.closed());
        QVERIFY(!p.result());
    }

    // MiniDLNA and a WebDAV server on the same address: the twin first, its files, Back to the
    // DLNA folder with its crumbs; the twin stopped, its listing fails with no rows left over.
    void miniDlnaWithAWebdavTwin() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::DlnaServer::Options o;
        o.friendlyName = "Shelf";
        o.notifyInterval = 900;
        o.place = test::ServerPlace{&pair->b(), pair->addressB(), 0};
        test::DlnaServer dlna(o);
        QVERIFY(QDir(dlna.root()).mkpath("Films"));
        QVERIFY(test::writeTree(dlna.root(), {{"Films/Film.mkv", "x"}}));
        QProcess::execute("chmod", {"-R", "a+rwX", dlna.root()});
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        auto dav = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.place = {&pair->b(), pair->addressB(), 0}});
        QVERIFY2(dav->start(), qPrintable(dav->error()));
        QVERIFY(test::writeTree(dav->root(), {{"Film.srt", srt("film")}}));

        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        MediaConnection::Fields f;
        f.id = "shelf";
        f.name = "Shelf";
        f.type = MediaSourceType::dlna;
        f.host = pair->addressB();
        f.port = dlna.port();
        f.descUrl = dlna.descriptionUrl();
        f.udn = "uuid:" + o.uuid;
        const auto shelf = save(f);
        QVERIFY(shelf);
        MediaConnection::Fields d;
        d.id = "shelf-dav";
        d.name = "Shelf files";
        d.type = MediaSourceType::webdav;
        d.host = pair->addressB();
        d.port = dav->port();
        QVERIFY(save(d));
        TvMediaAdapter backend(m_svc.get());
        TvSubtitlePicker p(&backend, TvFolderRef{*shelf, std::nullopt}, "Film.mkv");
        test::await(p.load(), 60000);
        QVERIFY(!p.failed());
        QVERIFY2(labels(p).mid(0, 2) == (QStringList{"caption", "tvSubTwin0:Shelf files"}), qPrintable(labels(p).join(", ")));
        QCOMPARE(rowByKey(p, "tvSubTwin0")["detail"].toString(), QString("WebDAV"));
        QCOMPARE(p.initialFocus(), QString("tvSubTwin0"));
        const QStringList dlnaRows = labels(p);
        // Into a DLNA folder first, so the crumbs have two parts.
        const qsizetype folderAt = std::find_if(p.entries().begin(), p.entries().end(),
                                                [](const TvServerEntry &e) { return e.isFolder; }) - p.entries().begin();
        QVERIFY(folderAt < p.entries().size());
        const QString folderName = p.entries()[folderAt].name;
        test::await(p.enter(int(folderAt)), 60000);
        const QString crumbs = p.breadcrumb();
        QCOMPARE(crumbs, "Shelf › " + folderName);
        const QStringList innerRows = labels(p);
        test::await(p.openTwin(0), 60000);
        QCOMPARE(p.breadcrumb(), QString("Shelf files"));
        QCOMPARE(labels(p), (QStringList{"tvSubUp:Up one folder", "tvSubFile0:Film.srt"}));
        QCOMPARE(rowByKey(p, "tvSubFile0")["detail"].toString(), QString("Best match"));
        p.up();
        QVERIFY(test::waitFor([&] { return !p.busy(); }, 60000));
        QCOMPARE(p.breadcrumb(), crumbs);
        QCOMPARE(labels(p), innerRows);

        // The twin gone: its listing fails and nothing of the DLNA folder stays under the line.
        dav.reset();
        test::await(p.openTwin(0), 60000);
        QVERIFY(p.failed());
        QCOMPARE(labels(p), (QStringList{"tvSubUp:Up one folder", "muted"}));
        QVERIFY(p.entries().isEmpty());
        Q_UNUSED(dlnaRows);
    }

    // A link on a USB disk that leads off the disk is not read; a file on the disk is.
    void aUsbLinkOffTheDiskIsNotRead() {
        QTemporaryDir outside, disk;
        QVERIFY(test::writeTree(outside.path(), {{"secret.srt", srt("secret")}}));
        QVERIFY(test::writeTree(disk.path(), {{"Vexo Player/", {}}, {"Subs/Film.srt", srt("film")}}));
        QVERIFY(QFile::link(outside.filePath("secret.srt"), disk.filePath("Subs/Film.tr.srt")));
        QVERIFY(QFile::link(outside.path(), disk.filePath("Away")));
        test::StorageScript host;
        host.answers.insert("volumes", QVariantList{QVariantMap{{"dir", disk.filePath("Vexo Player")}, {"root", disk.path()},
                                                                {"state", "mounted"}, {"removable", true}, {"primary", false}, {"uuid", "U-9"},
                                                                {"label", "Stick"}, {"fs", "exfat"}}});
        host.answers.insert("readMode", "none");
        TvStorage storage;
        storage.setWriteTest([](const QString &dir) { return QDir().mkpath(dir); });
        TvUsbMediaBackend usb(std::make_unique<test::FakeTvMediaBackend>(), &storage);
        QVERIFY(test::await(usb.loadConnections()));
        const TvServerConnection stick = TvUsbMediaBackend::connectionOf(storage.volumes().value(0));
        TvSubtitlePicker p(&usb, TvFolderRef{stick, disk.filePath("Subs")}, "Film.mkv");
        test::await(p.load());
        // The listing leaves links out; a read of one (an old row, a crafted id) fails all the same.
        QCOMPARE(labels(p), QStringList{"tvSubFile0:Film.srt"});
        const auto link = test::await(usb.readSubtitle(stick, TvServerEntry{disk.filePath("Subs/Film.tr.srt"), "Film.tr.srt"}));
        QVERIFY(link && !*link);
        const auto through = test::await(usb.readSubtitle(stick, TvServerEntry{disk.filePath("Away/secret.srt"), "secret.srt"}));
        QVERIFY(through && !*through);
        QVERIFY(test::await(usb.listSubtitles(stick, disk.filePath("Away")))->isEmpty());
        // The files offered beside a video skip the link too.
        const auto offered = test::await(usb.subtitlesFor(stick, disk.filePath("Subs"), "Film.mkv", {"tr"}));
        QVERIFY(offered);
        QCOMPARE(offered->size(), 1);
        QCOMPARE(offered->value(0).name, QString("Film.srt"));
        test::await(p.pick(0));
        QVERIFY(p.closed());
        QCOMPARE(p.result()->bytes, srt("film"));
    }
};

QTEST_MAIN(TestTvSubtitlePicker)
#include "tst_tv_subtitle_picker.moc"
