// The TV browser's file options on a fake backend: the menu of each kind of entry, the watched
// marks (one, up to here), the poster marks with the tests' poster lookup, the notes of failed
// listings and file actions, a move or delete that ends after the screen closed, the names in
// "Moved to", the eight file-action sentences in both languages and the move dialog's rules
// that need no server.
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "l10n/ui_language.h"
#include "support/test_support.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_move_target.h"
#include "tv/media/tv_server_actions.h"
#include "tv/tv_browser_fixture.h"

#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;
using test::FolderBackend;

namespace {

// Moves and deletes held by gates; a listed failure throws it.
class ActionBackend : public FolderBackend {
public:
    // Moves and deletes wait here after they were logged and before they fail or succeed. A test
    // closes it to keep a change under way while it alters something else.
    test::HoldGate changeGate;
    // The failure that a move or delete ends with; empty lets it succeed.
    std::optional<TvFileActionFailure> refuse;
    // Throws an ordinary exception and is looked at first, so it wins over refuse when both are
    // set.
    bool plainError = false;
    // The path a move reports back. While empty, the answer is put together from the target folder
    // and the entry's name.
    QString movedTo;
    // For example, A.mkv moved to "Archive" answers "Archive/A.mkv". A target without a value
    // means the top folder, is logged as "(top)" and answers "/A.mkv".
    QCoro::Task<QString> moveEntry(TvServerConnection, TvServerEntry e, std::optional<QString> target) override {
        calls << "move:" + e.id + ">" + target.value_or("(top)");
        // The gate comes after the log entry, so a test can see that the call has arrived while it
        // is still held.
        co_await changeGate.pass();
        fail();
        co_return movedTo.isEmpty() ? target.value_or(QString()) + "/" + e.name : movedTo;
    }
    QCoro::Task<> deleteEntry(TvServerConnection, TvServerEntry e) override {
        calls << "delete:" + e.id;
        co_await changeGate.pass();
        fail();
    }
    // Called inside the coroutines after the gate, so the exception reaches whoever awaits the
    // move or delete.
    void fail() {
        if (plainError)
            throw std::runtime_error("socket closed");
        if (refuse)
            throw TvFileActionException(*refuse);
    }
};

// What the user would answer, and a record of what was shown. The steps keep a pointer to it, so a
// test declares it before the actions, and changes made between two calls count from then on.
struct Script {
    QStringList notes;
    QList<int> noteMs;
    // No value means that the menu was closed without a choice.
    std::optional<QString> choose;
    bool yes = true;
    // Two kinds of empty differ here: no value is a picker closed without a folder, while a target
    // that holds no folder is the top folder.
    std::optional<TvMoveTarget> target;
    QList<QStringList> menus;
    // Whether the screen is still open. Set to false in the middle of an action, it plays a screen
    // that closed early.
    bool shown = true;
};

// The ids in the order of the rows, so the comparisons also check the sequence.
QStringList ids(const QList<TvOption> &options) {
    QStringList out;
    for (const TvOption &o : options)
        out << o.id;
    return out;
}

// The id is the path below "Films", so these entries belong in the listing of that folder; the
// keys of the resume store are built from it.
TvServerEntry video(const QString &name) { return test::fileEntry("Films/" + name, name); }

}  // namespace

// Each test lists folders from a fake backend through a real browser, and lets TvServerActions run
// with the scripted steps in place of dialogs. The resume and poster stores are real and write
// into a temporary data folder.
class TestTvServerActions : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<TvMediaResume> m_resume;
    std::unique_ptr<MediaPosters> m_posters;

    // Replaces each dialog with a coroutine that answers at once from the script. Backend and
    // script are held as plain pointers and must outlive the actions made from these steps.
    TvServerActionSteps steps(TvMediaBackend *backend, Script *s) {
        TvServerActionSteps st;
        st.backend = [backend] { return backend; };
        st.shown = [s] { return s->shown; };
        st.note = [s](QString text, int ms) {
            s->notes << text;
            s->noteMs << ms;
        };
        // Records the rows before answering, so s.menus shows whether a menu came up at all, even
        // when nothing was chosen.
        st.options = [s](QString, QList<TvOption> options) -> QCoro::Task<std::optional<QString>> {
            s->menus << ids(options);
            co_return std::optional<QString>(s->choose);
        };
        // The question goes into the same list as the notes, marked with "?", so a test can check
        // the order of question and notes together. The 0 keeps noteMs as long as notes.
        st.confirm = [s](QString message, QString) -> QCoro::Task<bool> {
            s->notes << "?" + message;
            s->noteMs << 0;
            co_return bool(s->yes);
        };
        st.moveTarget = [s](TvServerConnection, TvServerEntry) -> QCoro::Task<std::optional<TvMoveTarget>> {
            co_return std::optional<TvMoveTarget>(s->target);
        };
        return st;
    }
    // This host always counts as shown; a closed screen is played through the script's flag
    // instead. The browser gets plain pointers to stores that the test class owns, and it is gone
    // before cleanup() resets them.
    void attach(TvMediaBrowser &b, TvMediaBackend *backend) {
        TvMediaBrowser::Host host;
        host.backend = [backend] { return backend; };
        host.shown = [] { return true; };
        b.setHost(std::move(host));
        b.setStores(m_resume.get(), m_posters.get());
    }
    // A folder "Films" of five videos around an audio file and a subfolder.
    static void films(FolderBackend &backend) {
        // The audio file stands between B and C here but comes out as the last of seven rows in
        // the browser: one folder, five videos, then Theme.mp3. Tests that use row numbers rely on
        // the shown order, not on this one.
        backend.folders[""] = {test::folderEntry("Films", "Films")};
        backend.folders["Films"] = {test::folderEntry("Films/Extras", "Extras"), video("A.mkv"), video("B.mkv"),
                                    test::fileEntry("Films/Theme.mp3", "Theme.mp3"), video("C.mkv"), video("D.mkv"),
                                    video("E.mkv")};
    }
    // Looks among the rows on show, so the right folder must be open. An unknown name gives an
    // empty entry.
    static TvServerEntry shownNamed(const TvMediaBrowser &b, const QString &name) {
        for (const TvServerEntry &e : b.shownEntries())
            if (e.name == name)
                return e;
        return {};
    }

private Q_SLOTS:
    void init() {
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        m_data = std::make_unique<test::DataDir>();
        m_resume = std::make_unique<TvMediaResume>();
        // Bound to the temporary folder, so no mark or position carries over into another test.
        m_resume->bindToFolder(m_data->path());
        m_posters = std::make_unique<MediaPosters>();
        m_posters->setFilePath(m_data->file("media_posters.json"));
        m_posters->gap = 0;
    }
    void cleanup() {
        // fileActionSentences() ends in Turkish, and the other tests compare English texts.
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        // The stores go before the folder that their files are in.
        m_posters.reset();
        m_resume.reset();
        m_data.reset();
    }

    void theMenuOfEachEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<bool>("posterMark");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QStringList>("menu");
        // The row to mark turns into the row to unmark once the video is watched, as the next case
        // shows; "upTo" is there in both.
        QTest::newRow("an unwatched video") << "A.mkv" << false << false << true
                                            << QStringList{"on", "upTo", "move", "delete"};
        QTest::newRow("a watched video") << "A.mkv" << true << false << true << QStringList{"off", "upTo", "move", "delete"};
        // Without changes the last two rows fall away and the watched marks stay.
        QTest::newRow("the fifth video") << "E.mkv" << false << false << false << QStringList{"on", "upTo"};
        QTest::newRow("a folder") << "Extras" << false << false << true
                                  << QStringList{"insideOn", "insideOff", "markMovie", "markSeries", "move", "delete"};
        // With a mark, the two rows that set one give way to refreshing and removing it. The rest
        // of the menu is the same as without it.
        QTest::newRow("a folder with a poster mark")
            << "Extras" << false << true << true
            << QStringList{"insideOn", "insideOff", "refreshPosters", "unmarkPosters", "move", "delete"};
        QTest::newRow("a DLNA folder") << "Extras" << false << false << false
                                       << QStringList{"insideOn", "insideOff", "markMovie", "markSeries"};
        // Audio has no watched marks, so without moving and deleting nothing remains and the menu
        // is empty.
        QTest::newRow("a DLNA audio file") << "Theme.mp3" << false << false << false << QStringList{};
        QTest::newRow("an audio file where changes are taken") << "Theme.mp3" << false << false << true
                                                               << QStringList{"move", "delete"};
    }
    void theMenuOfEachEntry() {
        QFETCH(QString, entry);
        QFETCH(bool, watched);
        QFETCH(bool, posterMark);
        QFETCH(bool, changes);
        QFETCH(QStringList, menu);
        FolderBackend backend;
        films(backend);
        // The server stays DLNA in all cases, also in those with changes, so "move" and "delete"
        // follow the argument passed below and not the kind of server.
        const TvServerConnection server = FakeTvMediaBackend::server("s", TvServerKind::dlna, "10.0.0.2");
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server)));
        // The top folder has just one entry, "Films", so the first row is the one to enter.
        QVERIFY(test::await(b.enterFolder(b.shownEntries().first())));
        const TvServerEntry e = shownNamed(b, entry);
        // Set after the listing was opened, so the options have to read the store when they are
        // asked for.
        if (watched)
            m_resume->setWatched(TvMediaResume::keyFor("s", e.id), true);
        const std::optional<PosterKind> mark = posterMark ? std::optional<PosterKind>(PosterKind::movie) : std::nullopt;
        QCOMPARE(ids(tvEntryOptions(server, e, b.shownEntries(), *m_resume, mark, changes)), menu);
    }

    void noOptionsNoMenu() {
        // A DLNA audio file has no hold, and asking for its options shows nothing.
        FolderBackend backend;
        films(backend);
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("s", TvServerKind::dlna, "10.0.0.2"))));
        QVERIFY(test::await(b.enterFolder(b.shownEntries().first())));
        TvMediaEntryModel *model = b.entries();
        // Reads the same role that the view uses to decide whether holding a key on a row does
        // something.
        const auto holdable = [&](int row) { return model->data(model->index(row), TvMediaEntryModel::HoldableRole).toBool(); };
        QVERIFY(holdable(0));   // the folder
        QVERIFY(holdable(1));   // a video
        // Makes sure that row 6 is the audio file before the check below relies on it.
        QCOMPARE(b.shownEntries()[6].name, "Theme.mp3");
        QVERIFY(!holdable(6));  // the audio file
        Script s;
        TvServerActions actions(&b, steps(&backend, &s));
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, "Theme.mp3"))));
        // The options step was not called at all, so no empty menu flashes up either.
        QVERIFY(s.menus.isEmpty());
    }

    void watchedMarks_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("watched");
        QTest::addColumn<QString>("note");
        // The lists here name what the choice itself marks. C is marked during the setup and gets
        // added to the expected result further down.
        QTest::newRow("on") << "B.mkv" << "on" << QStringList{"B.mkv"} << "Marked as watched";
        // "Up to here" includes the entry it is chosen on, so on the first video it marks exactly
        // one.
        QTest::newRow("up to the first") << "A.mkv" << "upTo" << QStringList{"A.mkv"} << "Marked as watched";
        // All five videos are marked, while the folder and the audio file among them are passed
        // over.
        QTest::newRow("up to the fifth") << "E.mkv" << "upTo" << QStringList{"A.mkv", "B.mkv", "C.mkv", "D.mkv", "E.mkv"}
                                         << "Marked as watched";
        QTest::newRow("off drops the resume point") << "C.mkv" << "off" << QStringList{} << "Marked as unwatched";
    }
    void watchedMarks() {
        QFETCH(QString, entry);
        QFETCH(QString, choice);
        QFETCH(QStringList, watched);
        QFETCH(QString, note);
        FolderBackend backend;
        films(backend);
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2"))));
        QVERIFY(test::await(b.enterFolder(b.shownEntries().first())));
        // C was watched and started again near its end: a resume point beside the mark.
        const QString c = TvMediaResume::keyFor("s", "Films/C.mkv");
        // The order counts: the mark first, then a position of 400000 in 600000 ms. The check
        // after it makes sure that both exist, or the "off" case would prove nothing.
        m_resume->setWatched(c, true);
        m_resume->save(c, 400000, 600000);
        QVERIFY(m_resume->resumeAt(c) && m_resume->isWatched(c));
        Script s;
        s.choose = choice;
        TvServerActions actions(&b, steps(&backend, &s));
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, entry))));
        QCOMPARE(s.notes, QStringList{note});
        // One note for the whole action, even when "upTo" marks five videos.
        QCOMPARE(s.noteMs, QList<int>{2000});
        QStringList now;
        for (const TvServerEntry &e : b.shownEntries())
            if (m_resume->isWatched(TvMediaResume::keyFor("s", e.id)))
                now << e.name;
        // Example: "on" for B expects B and C. For "upTo" on E the list has C already, so the
        // double is removed again below.
        if (choice != "off")
            watched << "C.mkv";
        // The videos are shown by name, so sorting the expected names brings both lists into the
        // same order.
        std::sort(watched.begin(), watched.end());
        watched.removeDuplicates();
        QCOMPARE(now, watched);
        // Unmarking has to drop the stored position as well, or the video would still offer to
        // resume.
        if (choice == "off")
            QVERIFY(!m_resume->resumeAt(c));
        // The rows show the marks at once.
        TvMediaEntryModel *model = b.entries();
        // Goes through all seven rows, so it also checks that the folder and the audio file show
        // no mark.
        for (int row = 0; row < model->count(); ++row)
            QCOMPARE(model->data(model->index(row), TvMediaEntryModel::WatchedRole).toBool(),
                     watched.contains(b.shownEntries()[row].name));
    }

    void cancellingDoesNothing() {
        FolderBackend backend;
        films(backend);
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2"))));
        QVERIFY(test::await(b.enterFolder(b.shownEntries().first())));
        // A fresh script has no choice, which is the same as leaving the menu.
        Script s;
        TvServerActions actions(&b, steps(&backend, &s));
        // The count of writes shows that the store was not saved at all, which comparing its
        // content could not tell.
        const int writes = m_resume->writeCount();
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, "A.mkv"))));
        QCOMPARE(s.menus.size(), 1);
        QVERIFY(s.notes.isEmpty());
        QCOMPARE(m_resume->writeCount(), writes);
    }

    void markingInsideAFolderThatCannotBeListed() {
        FolderBackend backend;
        films(backend);
        // The failing folder sits two levels below the entry that is marked: Films, then Extras,
        // then Gone. Marking inside has to walk down to it.
        backend.folders["Films/Extras"] = {test::folderEntry("Films/Extras/Gone", "Gone")};
        backend.failing << "Films/Extras/Gone";
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2"))));
        Script s;
        s.choose = "insideOn";
        TvServerActions actions(&b, steps(&backend, &s));
        const int writes = m_resume->writeCount();
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, "Films"))));
        QCOMPARE(s.notes, (QStringList{"Marking…", "Couldn't reach this server."}));
        // The five videos directly in Films could be listed, yet none of them is marked. A failed
        // listing anywhere below leaves the store as it was.
        QCOMPARE(m_resume->writeCount(), writes);
    }

    void posterMarks() {
        FolderBackend backend;
        // The top folder holds a folder whose films the lookup knows and one whose file it
        // doesn't.
        backend.folders[""] = {test::folderEntry("Films", "Films"), test::folderEntry("Home videos", "Home videos")};
        backend.folders["Films"] = {test::fileEntry("Films/Alien (1979).mkv", "Alien (1979).mkv"),
                                    test::fileEntry("Films/Heat (1995).mkv", "Heat (1995).mkv")};
        backend.folders["Home videos"] = {test::fileEntry("Home videos/Beach 2019.mkv", "Beach 2019.mkv")};
        // The tests' stand-in for the poster service: it knows two films.
        m_posters->setLookup([](QString title, std::optional<int> year, PosterKind) -> QCoro::Task<std::optional<MediaPoster>> {
            if (title != "Alien" && title != "Heat")
                co_return std::nullopt;
            co_return MediaPoster{"http://127.0.0.1:9/" + title + ".jpg", title, year};
        });
        const TvServerConnection server = FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2");
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(server)));
        Script s;
        TvServerActions actions(&b, steps(&backend, &s));

        s.choose = "markMovie";
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, "Films"))));
        // Two files, two posters: the number in the note counts what was found.
        QCOMPARE(s.notes, (QStringList{"Fetching posters…", "2 posters found"}));
        QCOMPARE(m_posters->markOf("s", "Films"), std::optional<PosterKind>(PosterKind::movie));
        QVERIFY(m_posters->posterOf("s", "Films/Alien (1979).mkv"));
        // Inside, the tiles show them.
        QVERIFY(test::await(b.enterFolder(shownNamed(b, "Films"))));
        TvMediaEntryModel *model = b.entries();
        // Alien comes before Heat in the listing, so it is row 0.
        QCOMPARE(model->data(model->index(0), TvMediaEntryModel::PictureRole).toString(), "poster");
        QCOMPARE(model->data(model->index(0), TvMediaEntryModel::PictureUrlRole).toString(), "http://127.0.0.1:9/Alien.jpg");
        // up() tells what was left, here a folder. The listing above arrives later, and the next
        // action needs its rows, hence the wait.
        QVERIFY(b.up() == TvMediaBrowser::Up::folder);
        QVERIFY(test::waitFor([&] { return b.phase() == "list" && !b.currentFolder(); }));

        // A marked folder offers a refresh and the removal.
        s.notes.clear();
        s.choose = "refreshPosters";
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, "Films"))));
        // The folder has its mark now, so refreshing and removing stand where the two marking rows
        // were.
        QCOMPARE(s.menus.last(), (QStringList{"insideOn", "insideOff", "refreshPosters", "unmarkPosters"}));
        QCOMPARE(s.notes.last(), "2 posters found");

        // Names the service does not know.
        s.notes.clear();
        s.choose = "markSeries";
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, "Home videos"))));
        QCOMPARE(s.notes, (QStringList{"Fetching posters…",
                                       "No posters found. Folder and file names need the film's or series' title (and year)."}));
        // The mark stays although no poster was found, and it keeps the kind that was chosen.
        QCOMPARE(m_posters->markOf("s", "Home videos"), std::optional<PosterKind>(PosterKind::series));

        // Removing the mark drops the posters at once, without a note.
        s.notes.clear();
        s.choose = "unmarkPosters";
        QVERIFY(test::await(actions.fileOptions(shownNamed(b, "Films"))));
        // A note has nothing to add, since the posters vanish from view.
        QVERIFY(s.notes.isEmpty());
        QVERIFY(!m_posters->markOf("s", "Films"));
        QVERIFY(!m_posters->posterOf("s", "Films/Alien (1979).mkv"));
    }

    // The failure travels as an int so that -1 can stand for "none"; deleting() turns it back into
    // the enum.
    void deleting_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("refuse");  // -1: none
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("a file") << false << true << -1
                                << QStringList{QString::fromUtf8("?\u201CA.mkv\u201D will be deleted from the server. This can't be undone."),
                                               "Deleting…", "Deleted"};
        // A folder gets a question of its own that mentions its contents; the notes after it are
        // the same as for a file.
        QTest::newRow("a folder") << true << true << -1
                                  << QStringList{QString::fromUtf8("?The folder \u201CExtras\u201D and everything in it will be deleted "
                                                                   "from the server. This can't be undone."),
                                                 "Deleting…", "Deleted"};
        // Saying no ends the action after the question: there is no "Deleting…" and no call to the
        // backend.
        QTest::newRow("cancelled") << false << false << -1
                                   << QStringList{QString::fromUtf8("?\u201CA.mkv\u201D will be deleted from the server. This can't be undone.")};
        // The note about the running delete was already shown when the refusal came, so the reason
        // follows as a third entry.
        QTest::newRow("locked") << false << true << int(TvFileActionFailure::locked)
                                << QStringList{QString::fromUtf8("?\u201CA.mkv\u201D will be deleted from the server. This can't be undone."),
                                               "Deleting…", "The file is in use right now. Try again later."};
    }
    void deleting() {
        QFETCH(bool, folder);
        QFETCH(bool, yes);
        QFETCH(int, refuse);
        QFETCH(QStringList, notes);
        ActionBackend backend;
        films(backend);
        if (refuse >= 0)
            backend.refuse = TvFileActionFailure(refuse);
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2"))));
        QVERIFY(test::await(b.enterFolder(b.shownEntries().first())));
        const TvServerEntry e = shownNamed(b, folder ? "Extras" : "A.mkv");
        // For the folder, the position belongs to a file inside it that is in no listing. Deleting
        // the folder must therefore clear the store by path and not by the entries it has seen.
        const QString inside = TvMediaResume::keyFor("s", folder ? "Films/Extras/x.mkv" : "Films/A.mkv");
        m_resume->save(inside, 60000, 600000);
        Script s;
        s.yes = yes;
        TvServerActions actions(&b, steps(&backend, &s));
        // Opening the folder has already listed it, so the reload is measured from here.
        const int lists = backend.count("list:s:Films");
        QVERIFY(test::await(actions.deleteEntry(*b.openConnection(), e)));
        QCOMPARE(s.notes, notes);
        const bool done = yes && refuse < 0;
        // The backend is asked whenever the user agreed, also when it then refuses.
        QCOMPARE(backend.calls.contains("delete:" + e.id), yes);
        // The resume point goes only after the server has really deleted the file; after a refusal
        // or a "no" it is still valid.
        QCOMPARE(m_resume->resumeAt(inside).has_value(), !done);
        // Only a delete that went through reloads the listing.
        QVERIFY(test::waitFor([&] { return backend.count("list:s:Films") == lists + (done ? 1 : 0); }));
    }

    void aChangeEndingAfterTheScreenClosedStillKeysTheStore() {
        ActionBackend backend;
        films(backend);
        // The path that the server reports is the one under which the position must be found
        // afterwards.
        backend.movedTo = "Archive/A.mkv";
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2"))));
        QVERIFY(test::await(b.enterFolder(b.shownEntries().first())));
        m_resume->save(TvMediaResume::keyFor("s", "Films/A.mkv"), 60000, 600000);
        m_resume->save(TvMediaResume::keyFor("s", "Films/B.mkv"), 70000, 600000);
        Script s;
        s.target = TvMoveTarget{"Archive"};
        TvServerActions actions(&b, steps(&backend, &s));
        // Closed before the two actions start, so neither can finish before the screen does.
        backend.changeGate.close();
        // Both tasks start to run here and stop at the gate. They are kept in variables so that
        // they can be awaited after it opens.
        QCoro::Task<> moving = actions.move(*b.openConnection(), shownNamed(b, "A.mkv"));
        QCoro::Task<> deleting = actions.deleteEntry(*b.openConnection(), shownNamed(b, "B.mkv"));
        // The screen may close only once the delete has reached the backend; closed earlier, the
        // action might not have started it.
        QVERIFY(test::waitFor([&] { return backend.calls.contains("delete:Films/B.mkv"); }));
        s.shown = false;
        const int lists = backend.count("list:s:Films");
        // The flag is set before the signal goes out, so a change that wakes up and looks at it
        // finds the gate open.
        backend.changeGate.open = true;
        Q_EMIT backend.changeGate.opened();
        QVERIFY(test::await(std::move(moving)));
        QVERIFY(test::await(std::move(deleting)));
        // The file has moved on the server whether or not anyone is watching, so its 60000 ms must
        // follow it to the new path, or the position would be lost.
        QCOMPARE(m_resume->resumeAt(TvMediaResume::keyFor("s", "Archive/A.mkv")), std::optional<qint64>(60000));
        QVERIFY(!m_resume->resumeAt(TvMediaResume::keyFor("s", "Films/A.mkv")));
        QVERIFY(!m_resume->resumeAt(TvMediaResume::keyFor("s", "Films/B.mkv")));
        QCOMPARE(s.notes.count("Moving…"), 1);
        // The notes from before the closing are there; those about the result have no screen to
        // appear on.
        QVERIFY(!s.notes.contains("Deleted") && !s.notes.contains("Moved to Archive"));
        // A closed screen needs no new listing either, so the count stays the same.
        QCOMPARE(backend.count("list:s:Films"), lists);
    }

    void aPlainErrorOfAMoveIsTheServersOwn() {
        ActionBackend backend;
        films(backend);
        backend.plainError = true;
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2"))));
        QVERIFY(test::await(b.enterFolder(b.shownEntries().first())));
        Script s;
        // A target without a folder: the user picked the top folder, so the move does take place.
        s.target = TvMoveTarget{std::nullopt};
        TvServerActions actions(&b, steps(&backend, &s));
        QVERIFY(test::await(actions.move(*b.openConnection(), shownNamed(b, "A.mkv"))));
        // An error that is no file-action failure is shown with the general sentence, and its own
        // text, "socket closed", does not reach the user.
        QCOMPARE(s.notes, (QStringList{"Moving…", "The server couldn't do it."}));
        // A picker closed without a folder moves nothing.
        s.notes.clear();
        // Now there is no target at all. The count below stays at one, the call of the first move.
        s.target.reset();
        QVERIFY(test::await(actions.move(*b.openConnection(), shownNamed(b, "A.mkv"))));
        QVERIFY(s.notes.isEmpty());
        QCOMPARE(backend.calls.count("move:Films/A.mkv>(top)"), 1);
    }

    void namesInMovedTo_data() {
        QTest::addColumn<QString>("target");  // "(none)": the start folder
        QTest::addColumn<QString>("name");
        // Without a folder the name of the server itself is used.
        QTest::newRow("the start folder") << "(none)" << "Attic";
        // The slash at the end must not leave an empty name: "/Films/" gives "Films".
        QTest::newRow("a WebDAV folder") << "/Films/" << "Films";
        QTest::newRow("a deep folder") << "/Films/Old/1990s" << "1990s";
        // A backslash does not separate folders here, so the path stays whole; with slashes, as in
        // the row above, only the last part is used.
        QTest::newRow("an SMB folder") << "Films\\Old" << "Films\\Old";
        // Nothing is left of "/" once it is split, so it is treated like the empty path and like
        // no folder.
        QTest::newRow("the root") << "/" << "Attic";
        QTest::newRow("empty") << "" << "Attic";
    }
    void namesInMovedTo() {
        QFETCH(QString, target);
        QFETCH(QString, name);
        TvServerConnection server = FakeTvMediaBackend::server("s", TvServerKind::webdav, "10.0.0.2");
        server.name = "Attic";
        // "(none)" stands for a target without a value, which differs from the empty string that
        // has a row of its own.
        QCOMPARE(tvMoveTargetName(server, target == "(none)" ? std::nullopt : std::optional<QString>(target)), name);
    }

    void fileActionSentences_data() {
        QTest::addColumn<int>("failure");  // -1: an error that is not a file-action failure
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        // The Turkish sentences have letters outside ASCII, so both texts are read as UTF-8.
        const auto row = [](const char *name, int f, const char *en, const char *tr) {
            QTest::newRow(name) << f << QString::fromUtf8(en) << QString::fromUtf8(tr);
        };
        row("forbidden", int(TvFileActionFailure::forbidden),
            "This server lets you watch but not change files. Give this user read & write access on the server.",
            "Bu sunucu dosyaları izlemenize izin veriyor ama değiştirmenize izin vermiyor. Sunucuda bu kullanıcıya okuma-yazma izni verin.");
        row("exists", int(TvFileActionFailure::exists), "There's already something with this name there.",
            "Orada bu adda bir öğe zaten var.");
        row("locked", int(TvFileActionFailure::locked), "The file is in use right now. Try again later.",
            "Dosya şu an kullanımda. Biraz sonra yeniden deneyin.");
        row("auth", int(TvFileActionFailure::auth), "The server refused the sign-in. Check the user name and password.",
            "Sunucu girişi reddetti. Kullanıcı adını ve şifreyi kontrol edin.");
        row("unreachable", int(TvFileActionFailure::unreachable), "The server didn't answer. Try again.",
            "Sunucu yanıt vermedi. Yeniden deneyin.");
        row("invalidTarget", int(TvFileActionFailure::invalidTarget), "It's already in this folder.", "Zaten bu klasörde.");
        row("readOnly", int(TvFileActionFailure::readOnly), "This server only shares files for playing.",
            "Bu sunucu dosyaları yalnız oynatmak için paylaşıyor.");
        row("failed", int(TvFileActionFailure::failed), "The server couldn't do it.", "Sunucu bu işlemi yapamadı.");
        // Gets the same sentence as "failed", in both languages.
        row("a plain error", -1, "The server couldn't do it.", "Sunucu bu işlemi yapamadı.");
    }
    void fileActionSentences() {
        QFETCH(int, failure);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        // The function takes an exception pointer, the form in which a caught error is passed on,
        // so both kinds are wrapped without being thrown.
        const std::exception_ptr error = failure < 0 ? std::make_exception_ptr(std::runtime_error("socket closed"))
                                                     : std::make_exception_ptr(TvFileActionException(TvFileActionFailure(failure)));
        QCOMPARE(tvFileActionErrorText(error), english);
        // The sentence is chosen at the time of the call, so the same error gives the other
        // language after the switch.
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        QCOMPARE(tvFileActionErrorText(error), turkish);
    }

    void theMoveDialogWithoutAServer() {
        // A USB disk never takes a move; a failing listing says so and the buttons stay.
        FolderBackend backend;
        backend.folders[""] = {test::folderEntry("/media/usb/Films", "Films")};
        // Only the kind matters: the backend would list and move for this disk like for any other.
        TvServerConnection disk = FakeTvMediaBackend::server("usb1", TvServerKind::usb, "USB");
        TvMoveTargetDialog d(&backend, disk, test::fileEntry("/media/usb/a.mkv", "a.mkv"));
        d.start();
        QVERIFY(test::waitFor([&] { return d.phase() == "list"; }));
        // The folders can be browsed, but the button for moving stays off, here and in the
        // subfolder below.
        QVERIFY(!d.canMoveHere());
        d.enter(0);
        // The backend has no listing for this folder, which comes out as empty and not as an
        // error.
        QVERIFY(test::waitFor([&] { return d.phase() == "empty"; }));
        QVERIFY(!d.canMoveHere());
        // The empty string is the key of the top folder, so going back up is what fails.
        backend.failing << "";
        QVERIFY(d.up());
        QVERIFY(test::waitFor([&] { return d.phase() == "error"; }));
        // A listing left before it answered is never shown.
        backend.failing.clear();
        // Holds back the answer for this one folder; the top folder still answers.
        backend.listGate("/media/usb/Films").close();
        // Unlike enter(), this returns a task, so the test can wait for the very call that it is
        // about to overtake.
        QCoro::Task<> entering = d.enterNow(test::folderEntry("/media/usb/Films", "Films"));
        // Leaves the folder while its listing is still pending, so two listings are under way and
        // the older one ends last.
        QVERIFY(d.up());
        QVERIFY(test::waitFor([&] { return d.phase() == "list"; }));
        backend.listGate("/media/usb/Films").open = true;
        Q_EMIT backend.listGate("/media/usb/Films").opened();
        // After this the late answer has arrived, so the checks below would see it if it had
        // replaced the list.
        QVERIFY(test::await(std::move(entering)));
        QCOMPARE(d.phase(), "list");
        // No crumbs and one folder: the dialog is still at the top, showing "Films".
        QVERIFY(d.crumbs().isEmpty());
        QCOMPARE(d.shownFolders().size(), 1);
    }
};

QTEST_MAIN(TestTvServerActions)
#include "tst_tv_server_actions.moc"
