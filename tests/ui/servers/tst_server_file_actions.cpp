// The browser's file actions: the file menu by entry and endpoint kind, marks up to a video,
// pick mode's Select All, the texts of deleting and of a failure part way, the names of move
// targets and the picker's refusals; then on the harness's real servers: a WebDAV folder moved
// with its watched video keeps the mark, deleted entries lose theirs, a clash on ProFTPD stops
// after one move, a read-only Samba share refuses, and marking everything inside a Samba tree
// stops at 1000 videos and four levels with one write.
#include "features/media/media_source_service.h"
#include "features/media/tv_media_resume.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "ui/servers/move_target.h"
#include "ui/servers/server_browser.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell_test_context.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// The name is the last part of the id, and empty parts are skipped, so "/Films/a.mkv" gives
// "a.mkv" and an id with a final slash, such as "/dav/Films/", still gives "Films". Ids and names
// therefore agree, as the rule tests below need.
MediaEntry entry(const QString &id, bool dir = false) {
    MediaEntry e;
    e.id = id;
    e.name = id.section('/', -1, -1, QString::SectionSkipEmpty);
    e.isDir = dir;
    return e;
}

// Each server made here is called "Attic", and that name is what the tests expect as the title and
// as the name of the top folder. The watched marks are kept under the connection id, so a test
// passes the same id here and to keyFor.
MediaConnection server(const QString &id, MediaSourceType type, quint16 port = 0, const QString &user = {},
                       std::optional<QString> basePath = std::nullopt, std::optional<QString> share = std::nullopt) {
    MediaConnection::Fields f;
    f.id = id;
    f.name = "Attic";
    f.type = type;
    f.host = "127.0.0.1";
    f.port = port;
    // A missing user stays unset instead of becoming an empty string, so the connection counts as
    // one without a sign-in.
    if (!user.isEmpty())
        f.username = user;
    f.basePath = basePath;
    f.share = share;
    return MediaConnection(f);
}

}  // namespace

class TestServerFileActions : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    // The folder the replaced move picker answers with. A test sets it before it calls
    // moveEntries; it is not reset between tests.
    std::optional<QString> m_target;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }
    TvMediaResume *resume() { return TvMediaResume::homeMediaResume(); }

    // One browser with its own test context. The rule tests pass read = false and put a listing in
    // place by hand, so no server is contacted; the server tests let setServer start the first
    // reading and then wait on settled().
    struct Open {
        std::shared_ptr<test::ShellTestContext> ctx = std::make_shared<test::ShellTestContext>();
        std::unique_ptr<ServerBrowser> browser = std::make_unique<ServerBrowser>();
        explicit Open(const MediaConnection &s, bool read = true) {
            browser->setContext(ctx);
            if (read)
                browser->setServer(s);
        }
        // The destructor's body runs before the members go, so whatever the context still has open
        // is finished while the browser exists.
        ~Open() { ctx->finishAll(); }
        // This waits only for the loading to end. A reading that failed ends it as well, so the
        // tests check failed() next. The result is false when the wait runs out.
        bool settled() { return test::waitFor([&] { return !browser->loading(); }, test::kHangMs); }
        // The pointer is to an entry inside the browser's listing, and a new reading replaces that
        // listing. The callers copy the entry or its id at once and look it up again after each
        // reload.
        const MediaEntry *named(const QString &name) const {
            for (const MediaEntry &e : browser->entries())
                if (e.name == name)
                    return &e;
            return nullptr;
        }
        QStringList names() const {
            QStringList out;
            for (const MediaEntry &e : browser->entries())
                out << e.name;
            return out;
        }
        // togglePicked takes a row and not an entry, so this turns a name into its row; -1 means
        // the name is not listed.
        int indexOf(const QString &name) const {
            for (int i = 0; i < browser->entries().size(); ++i)
                if (browser->entries()[i].name == name)
                    return i;
            return -1;
        }
        // With no toast yet the answer is an empty string, since back() on an empty container is
        // undefined.
        QString lastToast() const { return ctx->toasts.empty() ? QString() : ctx->toasts.back().text; }
    };

    // The id of the entry at a path of names below the top, read from the server.
    QString idOf(const MediaConnection &s, const QStringList &names, const std::optional<QString> &password) {
        // An unset folder lists the top of the server. After that each id found becomes the folder
        // for the next name, so {"Show", "ep1.mkv"} takes two listings.
        std::optional<QString> folder;
        QString id;
        for (const QString &n : names) {
            const auto listed = test::await(svc().browse(s, folder, password));
            if (!listed)
                return {};
            // Without this a name missing from the current listing would go unnoticed, because id
            // would still hold the parent folder found in the round before.
            id.clear();
            for (const MediaEntry &e : *listed)
                if (e.name == n)
                    id = e.id;
            // A missing name and a failed listing both give an empty id, so a test has to check
            // isEmpty() before it builds a watched key from the result.
            if (id.isEmpty())
                return {};
            folder = id;
        }
        return id;
    }

private Q_SLOTS:
    // The data directory and the secure store session are in place before the two stores load. The
    // locale is set to English because the toasts and titles are compared as English text.
    void initTestCase() {
        m_data = std::make_unique<test::DataDir>();
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("fileactions"));
        test::await(svc().store()->load());
        test::await(resume()->load());
        // pickTarget is static, so this one replacement serves the browsers of all tests. It
        // answers with m_target at once and shows no sheet, which lets moveEntries run to its end
        // inside one await.
        ServerBrowser::pickTarget = [this](ShellCtx, MoveTargetArgs) -> QCoro::Task<std::optional<QString>> {
            co_return m_target;
        };
    }

    // ---- rules

    void menuEntries_data() {
        // The expected keys are joined by spaces in menu order, so a row checks the order as well
        // as the choice. DLNA takes away move and delete; a poster mark swaps the two mark entries
        // for refreshing and removing.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dlna");
        QTest::addColumn<QString>("entries");
        QTest::newRow("video") << "video" << false << "watched upTo pick move delete";
        QTest::newRow("video dlna") << "video" << true << "watched upTo pick";
        QTest::newRow("folder") << "folder" << false << "markMovie markSeries insideOn insideOff pick move delete";
        QTest::newRow("marked folder") << "marked" << false
                                       << "refreshPosters unmarkPosters insideOn insideOff pick move delete";
        QTest::newRow("folder dlna") << "folder" << true << "markMovie markSeries insideOn insideOff pick";
        QTest::newRow("text file") << "text" << false << "pick move delete";
        QTest::newRow("picture dlna") << "picture" << true << "pick";
    }
    void menuEntries() {
        QFETCH(QString, kind);
        QFETCH(bool, dlna);
        QFETCH(QString, entries);
        // The id has to be the one given to setMark below, since poster marks are looked up by
        // connection id and folder id.
        const MediaConnection s = server("menu", dlna ? MediaSourceType::dlna : MediaSourceType::webdav);
        const QList<MediaEntry> listing{entry("/Films", true), entry("/Shows", true), entry("/a.mkv"), entry("/b.jpg"),
                                        entry("/c.txt")};
        Open o(s, false);
        o.browser->setListingForTest(s, s, listing);
        // The mark is set in every row, though only the row "marked" asks about /Shows. The plain
        // folder row thereby also shows that a mark on one folder leaves its neighbour's menu
        // alone.
        homeMediaPosters().setMark("menu", "/Shows", PosterKind::series);
        // A kind not named here falls through to the last entry, the text file.
        const MediaEntry &e = kind == "video" ? listing[2] : kind == "folder" ? listing[0] : kind == "marked" ? listing[1]
                              : kind == "picture" ? listing[3] : listing[4];
        QCOMPARE(o.browser->menuFor(e).join(' '), entries);
        // The poster marks outlive this browser, so the mark is taken back before the next row
        // runs.
        homeMediaPosters().setMark("menu", "/Shows", std::nullopt);
    }

    // "upTo" marks the videos from the top of the listing down to the chosen one. The folder and
    // the text file between them are passed over, and nothing below the choice is touched.
    void upToTheFirstVideoMarksOnlyIt() {
        const MediaConnection s = server("upto", MediaSourceType::webdav);
        const QList<MediaEntry> listing{entry("/Dir", true), entry("/e1.mkv"), entry("/notes.txt"), entry("/e2.mkv"),
                                        entry("/e3.mkv")};
        Open o(s, false);
        o.browser->setListingForTest(s, s, listing);
        // Row 1 is the first video and only a folder stands above it, so exactly one key is marked
        // and the toast is the same as for a single mark.
        test::await(o.browser->applyMenu(listing[1], "upTo"));
        QVERIFY(resume()->isWatched(TvMediaResume::keyFor("upto", "/e1.mkv")));
        QVERIFY(!resume()->isWatched(TvMediaResume::keyFor("upto", "/e2.mkv")));
        QCOMPARE(o.lastToast(), "Marked as watched");
        // Up to the third marks all three videos; a text file has no such entry.
        test::await(o.browser->applyMenu(listing[4], "upTo"));
        // Row 4 is the third video. Of rows 0 to 4 the videos are 1, 3 and 4; the first was marked
        // already, so only the two new marks are checked.
        QVERIFY(resume()->isWatched(TvMediaResume::keyFor("upto", "/e2.mkv")));
        QVERIFY(resume()->isWatched(TvMediaResume::keyFor("upto", "/e3.mkv")));
        QVERIFY(!o.browser->menuFor(listing[2]).contains("upTo"));
        // The single mark flips back.
        test::await(o.browser->applyMenu(listing[1], "watched"));
        // "watched" is a toggle. The first video was marked by the first "upTo" and not cleared by
        // the second, so the same entry now removes its mark.
        QVERIFY(!resume()->isWatched(TvMediaResume::keyFor("upto", "/e1.mkv")));
        QCOMPARE(o.lastToast(), "Marked as unwatched");
    }

    // Select All looks at how much is picked. With 1 of 3 picked it completes the selection to 3;
    // with 3 of 3 it clears to 0 and stays in pick mode, so the user can begin again.
    void selectAllTwiceClearsAndKeepsPickMode() {
        const MediaConnection s = server("pick", MediaSourceType::webdav);
        Open o(s, false);
        o.browser->setListingForTest(s, s, {entry("/a.mkv"), entry("/b.mkv"), entry("/c.mkv")});
        o.browser->startPicking();
        QCOMPARE(o.browser->title(), "0 selected");
        o.browser->togglePicked(1);
        QCOMPARE(o.browser->title(), "1 selected");
        o.browser->selectAll();
        QCOMPARE(o.browser->pickedCount(), 3);
        o.browser->selectAll();
        QCOMPARE(o.browser->pickedCount(), 0);
        QVERIFY(o.browser->picking());
        // In pick mode a tap toggles and back only leaves pick mode.
        o.browser->activate(2);
        // Nothing was picked before the tap, so row 2 becomes the whole selection. Outside pick
        // mode the same call would act on the entry instead of toggling it.
        QCOMPARE(o.browser->pickedEntries().size(), 1);
        QCOMPARE(o.browser->pickedEntries().first().id, "/c.mkv");
        // True means back() was used up here. Only after it does the title return from the
        // selection count to the server's name.
        QVERIFY(o.browser->back());
        QVERIFY(!o.browser->picking());
        QCOMPARE(o.browser->title(), "Attic");
    }

    // The grid's rows: as many as the listing from the moment it is in place, and a pick shows in
    // its row without the rows being made anew.
    void theRowsFollowTheListingAndThePicks() {
        const MediaConnection s = server("rows", MediaSourceType::webdav);
        Open o(s, false);
        QAbstractItemModel *rows = o.browser->entryModel();
        // The two spies tell the kinds of update apart: a new listing has to reset the model, a
        // pick may only report changed data.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
        // -1 cannot be a row count, so a signal that never came is not mistaken for an empty
        // listing.
        int countWhenTold = -1;
        // The count is read inside the signal and not after the call. It would show the old number
        // if the browser announced a change before the model had its new rows.
        connect(o.browser.get(), &ServerBrowser::changed, this, [&] { countWhenTold = rows->rowCount(); });
        o.browser->setListingForTest(s, s, {entry("/a.mkv"), entry("/b.mkv"), entry("/c.mkv")});
        QCOMPARE(countWhenTold, 3);
        QCOMPARE(resets.count(), 1);
        // An index past the last row is invalid and gives an empty map, which the last check of
        // this test relies on.
        auto row = [&](int i) { return rows->data(rows->index(i, 0), ServerEntriesModel::EntryRole).toMap(); };
        QCOMPARE(row(2)["name"].toString(), "c.mkv");
        // The model's row and items() have to describe an entry in the same way, as both are
        // offered for the same listing.
        QCOMPARE(row(2), o.browser->items()[2].toMap());
        o.browser->startPicking();
        o.browser->togglePicked(1);
        QVERIFY(row(1)["picked"].toBool());
        QVERIFY(!row(0)["picked"].toBool());
        // Still the one reset from the listing: a second one would make a view build all its rows
        // again for a single pick.
        QCOMPARE(resets.count(), 1);
        QVERIFY(changes.count() > 0);
        // A smaller listing: never a row past its end.
        o.browser->setListingForTest(s, s, {entry("/z.mkv")});
        QCOMPARE(countWhenTold, 1);
        QCOMPARE(row(0)["name"].toString(), "z.mkv");
        QVERIFY(row(1).isEmpty());
    }

    // The prefix ends in a space because the reason for the failure is put right after it. Turkish
    // names the total before the done count. With a total of 1 there is nothing to count, so the
    // prefix is empty and the reason stands alone.
    void doneCountPrefix_data() {
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << false << 1 << 2 << "1 of 2 done. ";
        QTest::newRow("tr") << true << 1 << 2 << QString::fromUtf8("2 öğeden 1 tanesi yapıldı. ");
        QTest::newRow("en none done") << false << 0 << 3 << "0 of 3 done. ";
        QTest::newRow("one entry") << false << 0 << 1 << "";
    }
    void doneCountPrefix() {
        QFETCH(bool, turkish);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, text);
        // The two languages are sibling classes, and the conditional operator finds no common type
        // for them by itself; the casts to the base class give it one.
        const AppLocalizations &l10n = turkish ? static_cast<const AppLocalizations &>(AppLocalizationsTr::instance())
                                               : static_cast<const AppLocalizations &>(AppLocalizationsEn::instance());
        QCOMPARE(ServerBrowser::doneCountPrefix(done, total, l10n), text);
    }

    // One entry is named, with an extra warning when it is a folder. Several are only counted, and
    // a folder counts as one item whatever it holds, so two files and a folder make 3.
    void deleteQuestions() {
        const AppLocalizations &en = AppLocalizationsEn::instance();
        QCOMPARE(ServerBrowser::deleteQuestion({entry("/Films", true)}, en),
                 QString::fromUtf8("The folder \u201CFilms\u201D and everything in it will be deleted from the server. "
                                   "This can't be undone."));
        QCOMPARE(ServerBrowser::deleteQuestion({entry("/a.mkv")}, en),
                 QString::fromUtf8("\u201Ca.mkv\u201D will be deleted from the server. This can't be undone."));
        QCOMPARE(ServerBrowser::deleteQuestion({entry("/a.mkv"), entry("/B", true), entry("/c.mkv")}, en),
                 QString("3 items will be deleted from the server, folders with everything in them. This can't be undone."));
        QCOMPARE(ServerBrowser::deleteQuestion({entry("/a.mkv"), entry("/B", true), entry("/c.mkv")}, AppLocalizationsTr::instance()),
                 QString::fromUtf8("3 öğe sunucudan silinecek (klasörler içindekilerle birlikte). Bu işlem geri alınamaz."));
    }

    // The type travels as an int, which a data column can hold without registering the enum. The
    // top folder has a different id per kind: the base path for WebDAV, empty for SMB and "/" for
    // FTP. Each of them has to give the server's name, anything below gives its own last part.
    void folderNames_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("name");
        QTest::newRow("base path") << int(MediaSourceType::webdav) << "/dav/" << "/dav/" << "Attic";
        QTest::newRow("below the base path") << int(MediaSourceType::webdav) << "/dav/" << "/dav/Films/" << "Films";
        QTest::newRow("smb top") << int(MediaSourceType::smb) << "" << "" << "Attic";
        QTest::newRow("ftp top") << int(MediaSourceType::ftp) << "" << "/" << "Attic";
        QTest::newRow("smb folder") << int(MediaSourceType::smb) << "" << "Films/2020" << "2020";
    }
    void folderNames() {
        QFETCH(int, type);
        QFETCH(QString, base);
        QFETCH(QString, target);
        QFETCH(QString, name);
        // An empty base in the table stands for a server without a base path, so it is passed as
        // unset and not as an empty path.
        const MediaConnection s = server("names", MediaSourceType(type), 0, {},
                                         base.isEmpty() ? std::nullopt : std::optional<QString>(base));
        Open o(s, false);
        // No entries are needed: the name is worked out from the server and the target id alone,
        // but the server has to be in place.
        o.browser->setListingForTest(s, s, {});
        QCOMPARE(o.browser->folderName(target), name);
    }

    // An empty reason means the move is allowed. A folder is refused for itself and for anything
    // below it, and one unsuitable entry is enough to refuse the whole selection, as the mixed
    // pair shows.
    void pickerRefusals() {
        QCOMPARE(MoveTarget::reasonFor({entry("/Films/a.mkv")}, "/Films"), "It's already in this folder.");
        QCOMPARE(MoveTarget::reasonFor({entry("/Films", true)}, "/Films/Old"), "A folder can't go inside itself.");
        QCOMPARE(MoveTarget::reasonFor({entry("/Films", true)}, "/Films"), "A folder can't go inside itself.");
        QCOMPARE(MoveTarget::reasonFor({entry("/Films/a.mkv"), entry("/Shows", true)}, "/Films"), "It's already in this folder.");
        QCOMPARE(MoveTarget::reasonFor({entry("/Films/a.mkv")}, "/Shows"), QString());
    }

    // ---- real servers

    void webdavMoveKeepsMarksAndDeleteDropsThem() {
        test::WebdavServer dav;
        // A machine that cannot run the server skips the test with the harness's reason instead of
        // failing it.
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        // A path ending in a slash makes a folder, the others make files with the given content.
        // Show and Old each hold a video, so the marks below a moved and below a deleted folder
        // can be followed.
        QVERIFY(test::writeTree(dav.root(), {{"Show/", {}}, {"Show/ep1.mkv", "x"}, {"Archive/", {}}, {"gone.mkv", "g"},
                                             {"Old/", {}}, {"Old/x.mkv", "x"}, {"keep.mkv", "k"}}));
        const MediaConnection s = server("dav-actions", MediaSourceType::webdav, dav.port());
        Open o(s);
        QVERIFY(o.settled());
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        // The id comes from the server and is not built by hand, because the watched key has to
        // match what the browser itself would use.
        const QString ep1 = idOf(s, {"Show", "ep1.mkv"}, std::nullopt);
        QVERIFY(!ep1.isEmpty());
        resume()->setWatched(TvMediaResume::keyFor("dav-actions", ep1), true);

        // The picker is asked with the entries; the chosen folder is "Archive".
        m_target = o.named("Archive")->id;
        test::await(o.browser->moveEntries({*o.named("Show")}));
        QCOMPARE(o.lastToast(), "Moved to Archive");
        // A successful move makes the browser read the folder again, so the names are only
        // compared once that reading has ended.
        QVERIFY(o.settled());
        QVERIFY(!o.names().contains("Show"));
        // The moved video has a new id under Archive and therefore a new watched key. The mark has
        // to arrive under the new key and leave the old one.
        const QString moved = idOf(s, {"Archive", "Show", "ep1.mkv"}, std::nullopt);
        QVERIFY(!moved.isEmpty());
        QVERIFY(resume()->isWatched(TvMediaResume::keyFor("dav-actions", moved)));
        QVERIFY(!resume()->isWatched(TvMediaResume::keyFor("dav-actions", ep1)));

        // A file and a folder deleted, one of them already gone from the disk: both count as deleted.
        const QString oldVideo = idOf(s, {"Old", "x.mkv"}, std::nullopt);
        resume()->setWatched(TvMediaResume::keyFor("dav-actions", oldVideo), true);
        resume()->setWatched(TvMediaResume::keyFor("dav-actions", o.named("gone.mkv")->id), true);
        // The file goes behind the browser's back while its listing still shows it. Deleting it
        // then finds nothing on the server, which is the result the user asked for, so it does not
        // count as a failure.
        QVERIFY(QFile::remove(dav.root() + "/gone.mkv"));
        o.ctx->confirmAnswer = true;
        test::await(o.browser->deleteEntries({*o.named("gone.mkv"), *o.named("Old")}));
        QCOMPARE(o.ctx->asked.back().title, "Delete?");
        QVERIFY(o.ctx->asked.back().destructive);
        QCOMPARE(o.lastToast(), "Deleted");
        QVERIFY(o.settled());
        QCOMPARE(o.names().join(' '), "Archive keep.mkv");
        QVERIFY(!QFileInfo::exists(dav.root() + "/Old"));
        // This video was never in the deleted selection itself. Its mark goes because its folder
        // was deleted.
        QVERIFY(!resume()->isWatched(TvMediaResume::keyFor("dav-actions", oldVideo)));
        // Declined: nothing is deleted.
        o.ctx->confirmAnswer = false;
        test::await(o.browser->deleteEntries({*o.named("keep.mkv")}));
        QVERIFY(QFileInfo::exists(dav.root() + "/keep.mkv"));
    }

    void ftpClashStopsAfterOneMove() {
        test::FtpServer ftp;
        if (!ftp.start())
            QSKIP(qPrintable(ftp.error()));
        QVERIFY(test::writeTree(ftp.root(), {{"a.mkv", "a"}, {"b.mkv", "b"}, {"Dest/", {}}, {"Dest/b.mkv", "old"}}));
        MediaConnection s = server("ftp-actions", MediaSourceType::ftp, ftp.port(), "vexo");
        // This server needs a password, so the connection is saved with one first. The browser
        // gets the connection that upsert returns and not the one passed in, as the returned one
        // belongs to the stored password.
        const auto saved = test::await(svc().store()->upsert(s, QStringLiteral("vexo-pass")));
        QVERIFY(saved);
        Open o(*saved);
        QVERIFY(o.settled());
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        m_target = o.named("Dest")->id;
        o.browser->startPicking();
        o.browser->togglePicked(o.indexOf("a.mkv"));
        o.browser->togglePicked(o.indexOf("b.mkv"));
        // a.mkv moves, then b.mkv meets the file of that name in Dest. One of two is done when the
        // run stops, which gives the counted prefix in the toast.
        test::await(o.browser->moveEntries(o.browser->pickedEntries()));
        QCOMPARE(o.lastToast(), "1 of 2 done. There's already something with this name there.");
        QVERIFY(o.ctx->toasts.back().error);
        QVERIFY(!o.browser->picking());
        // Read again: a.mkv left, b.mkv stayed.
        QVERIFY(test::waitFor([&] { return !o.browser->loading() && !o.names().contains("a.mkv"); }, test::kHangMs));
        QVERIFY(o.names().contains("b.mkv"));
        QVERIFY(QFileInfo::exists(ftp.root() + "/Dest/a.mkv"));
        // One entry that fails: the text alone, and the folder is not read again.
        test::await(o.browser->moveEntries({*o.named("b.mkv")}));
        QCOMPARE(o.lastToast(), "There's already something with this name there.");
        // Nothing on the server changed, so a new reading would show the same folder.
        QVERIFY(!o.browser->loading());
        test::await(svc().store()->remove(saved->id()));
    }

    void aReadOnlySambaShareRefuses() {
        test::SambaServer::Options opts;
        // The second value makes the share read-only, while signing in and listing still work. The
        // refusal is therefore met only when something is to be changed.
        opts.shares = {test::SambaServer::Share{"media", true}};
        test::SambaServer smb(opts);
        if (!smb.start())
            QSKIP(qPrintable(smb.error()));
        QVERIFY(test::writeTree(smb.root(), {{"a.mkv", "a"}}));
        const MediaConnection s = server("smb-ro", MediaSourceType::smb, smb.port(), "vexo", std::nullopt, QString("media"));
        const auto saved = test::await(svc().store()->upsert(s, QStringLiteral("vexo-pass")));
        QVERIFY(saved);
        Open o(*saved);
        QVERIFY(o.settled());
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        // The question is answered with yes, so the file survives because the server refused and
        // not because the user declined.
        o.ctx->confirmAnswer = true;
        test::await(o.browser->deleteEntries({*o.named("a.mkv")}));
        QCOMPARE(o.lastToast(), "This server lets you watch but not change files. Give this user read & write access on the server.");
        QVERIFY(QFileInfo::exists(smb.root() + "/a.mkv"));
        test::await(svc().store()->remove(saved->id()));
    }

    void markingInsideStopsAtAThousandAndFourLevels() {
        test::SambaServer smb;
        if (!smb.start())
            QSKIP(qPrintable(smb.error()));
        // 1200 videos in four levels, and one more at the fifth.
        QList<QPair<QString, QByteArray>> files{{"Tree/", {}}, {"Tree/a/", {}}, {"Tree/a/b/", {}}, {"Tree/a/b/c/", {}},
                                                {"Tree/a/b/c/d/", {}}, {"Tree/a/b/c/d/deep.mkv", "d"}};
        // The videos are dealt out by i % 4, so each of the four levels gets 300 of the 1200. The
        // limit of 1000 is thus reached with all levels in play, and only deep.mkv tests the
        // depth.
        const QStringList levels{"Tree", "Tree/a", "Tree/a/b", "Tree/a/b/c"};
        for (int i = 0; i < 1200; ++i)
            files.append({QStringLiteral("%1/v%2.mkv").arg(levels[i % 4]).arg(i, 4, 10, QLatin1Char('0')), "v"});
        QVERIFY(test::writeTree(smb.root(), files));
        const MediaConnection s = server("smb-tree", MediaSourceType::smb, smb.port(), "vexo", std::nullopt, QString("media"));
        const auto saved = test::await(svc().store()->upsert(s, QStringLiteral("vexo-pass")));
        QVERIFY(saved);
        Open o(*saved);
        QVERIFY(o.settled());
        QVERIFY2(!o.browser->failed(), qPrintable(o.browser->errorText()));
        resume()->forgetConnection(saved->id());
        // The spy is made after forgetConnection, so a change reported by that call is not
        // counted. One signal for 1000 marks shows that they are written together.
        QSignalSpy writes(resume(), &TvMediaResume::changed);
        // Listing the tree and marking it can take far longer than an ordinary step, so this wait
        // gets two minutes.
        test::await(o.browser->applyMenu(*o.named("Tree"), "insideOn"), 120000);
        QCOMPARE(o.lastToast(), "Marked as watched");
        QCOMPARE(writes.count(), 1);
        int marked = 0;
        // Count the marked keys of the tree through its listings.
        std::function<void(std::optional<QString>, int)> walk = [&](std::optional<QString> folder, int depth) {
            const auto listed = test::await(svc().browse(*saved, folder, QStringLiteral("vexo-pass")));
            QVERIFY(listed);
            for (const MediaEntry &e : *listed) {
                if (e.isDir)
                    walk(e.id, depth + 1);
                else if (resume()->isWatched(TvMediaResume::keyFor(saved->id(), e.id)))
                    ++marked;
                else if (e.name == "deep.mkv")
                    QVERIFY(depth == 5);
            }
        };
        walk(o.named("Tree")->id, 1);
        QCOMPARE(marked, 1000);
        const QString deep = idOf(*saved, {"Tree", "a", "b", "c", "d", "deep.mkv"}, QStringLiteral("vexo-pass"));
        QVERIFY(!deep.isEmpty());
        // The total alone would not show which videos were marked, so the one at the fifth level
        // is asked about by its own key.
        QVERIFY(!resume()->isWatched(TvMediaResume::keyFor(saved->id(), deep)));
        test::await(svc().store()->remove(saved->id()));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// below it or the program does not link.
QTEST_MAIN(TestServerFileActions)
#include "tst_server_file_actions.moc"
