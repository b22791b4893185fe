// Playing a server file from the TV browser on a fake backend with a fake player opener: the
// resume question after more than 15 s, the folder queue (playable videos only, at the opened
// one), an adult recording kept out of it unless opened after its PIN, a signed-in address that
// is never handed to the player, and the notes of a failing address and of an unplayable scheme.
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "features/media/tv_media_resume.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_server_play.h"
#include "tv/tv_browser_fixture.h"

#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;
using test::FolderBackend;

namespace {

// Answers resolveUrl from a table; a missing entry answers none, a listed failure throws.
class ResolvingBackend : public FolderBackend {
public:
    // Addresses by entry id, read at the moment of the call, so a test may add one after the queue
    // is built and the queued file still gets it.
    QHash<QString, QString> urls;
    // Entry ids whose lookup throws. It is checked before urls, so an id listed in both throws.
    QStringList throwing;
    // Not owned. Null means the answer comes without waiting; a closed gate holds the lookup until
    // the test releases it, so the gate must outlive the running task.
    test::HoldGate *resolveGate = nullptr;
    // The connection is ignored, so an entry gets the same answer on every server. The entry is
    // taken by value, which keeps it alive in the coroutine while the gate holds it.
    QCoro::Task<std::optional<QString>> resolveUrl(TvServerConnection, TvServerEntry e) override {
        // Logged before the gate, because aScreenGoneDuringAWaitStopsQuietly takes this line as
        // the sign that the flow has reached the wait.
        calls << QStringLiteral("resolve:") + e.id;
        if (resolveGate)
            co_await resolveGate->pass();
        if (throwing.contains(e.id))
            throw std::runtime_error("unreachable");
        if (urls.contains(e.id))
            co_return std::optional<QString>(urls.value(e.id));
        co_return std::nullopt;
    }
};

// What the steps from steps() were asked to do, together with the answers they give back. The
// steps keep a raw pointer to it, so it has to outlive the TvServerPlay that uses them.
struct Played {
    QStringList notes;
    QList<TvServerPlayer> pages;
    QStringList asked;  // the resume questions' button texts
    // The reply to the resume question. Left empty it stands for Back, which is how
    // backOnTheQuestionPlaysNothing uses it.
    std::optional<qint64> answer;
    int pins = 0;
    bool pinOk = true;
};

TvServerEntry video(const QString &name, const QString &url) {
    return test::fileEntry("Films/" + name, name, url);
}

}  // namespace

class TestTvServerPlay : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    // Bound to the folder of m_data, so cleanup() lets it go before that folder's object.
    std::unique_ptr<TvMediaResume> m_resume;
    test::MemoryPinStore m_pins;
    test::MemoryLockSettings m_lockSettings{true, false, true};
    // Built on raw pointers to m_pins and m_lockSettings. Both are declared above it, so they are
    // destroyed after it.
    std::unique_ptr<AdultLock> m_lock;

    // Ties each step to the fake backend and to the record. It returns a plain value, so a test
    // can replace single steps before handing the set to TvServerPlay, as the test of the vanished
    // screen does with shown and askResume.
    TvServerPlaySteps steps(ResolvingBackend *backend, Played *p) {
        TvServerPlaySteps s;
        s.backend = [backend] { return backend; };
        s.shown = [] { return true; };
        s.note = [p](QString t) { p->notes << t; };
        s.lock = [this] { return m_lock.get(); };
        s.askPin = [p](QString) -> QCoro::Task<bool> {
            ++p->pins;
            co_return p->pinOk;
        };
        // Answers with the scripted value and not with the stored position; the stored position
        // only shows up in the recorded button text.
        s.askResume = [p](QString, qint64 stored) -> QCoro::Task<std::optional<qint64>> {
            p->asked << tvResumeButtonText(stored);
            co_return std::optional<qint64>(p->answer);
        };
        s.openPlayer = [p](TvServerPlayer page) -> QCoro::Task<> {
            p->pages << page;
            co_return;
        };
        s.resumeAt = [this](const QString &k) { return m_resume->resumeAt(k); };
        return s;
    }
    // The browser must get the same backend as the steps, since the listing comes through the
    // browser and the addresses through the steps.
    static void attach(TvMediaBrowser &b, TvMediaBackend *backend) {
        TvMediaBrowser::Host host;
        host.backend = [backend] { return backend; };
        host.shown = [] { return true; };
        b.setHost(std::move(host));
    }
    // No queue and an empty queue both give an empty list, so a comparison with a filled list also
    // proves that the queue exists.
    static QStringList titles(const std::optional<TvFileQueue> &q) {
        QStringList out;
        if (q)
            for (const QueuedFile &f : *q->items())
                out << f.title;
        return out;
    }

private Q_SLOTS:
    void init() {
        m_data = std::make_unique<test::DataDir>();
        m_resume = std::make_unique<TvMediaResume>();
        m_resume->bindToFolder(m_data->path());
        // A PIN is set, so the lock guards until it is entered.
        const QString salt = "00112233445566778899aabbccddeeff";
        // The hash is made with the salt and the 1000 rounds that the record itself states; change
        // them together or the hash no longer belongs to the record. The tests do not type 1234:
        // the askPin step answers with pinOk.
        m_pins.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                  .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        m_lock = std::make_unique<AdultLock>(&m_pins, &m_lockSettings);
        QVERIFY(test::await(m_lock->load()));
        // Matches the recording "Night Cam 2026-01-31 20.15.ts" in theFolderQueue by the start of
        // its name.
        m_lock->addAdultFolder("Night Cam");
    }
    void cleanup() {
        m_lock.reset();
        m_resume.reset();
        m_data.reset();
    }

    // Positions are in milliseconds of a 600000 ms film. 40000 is past the 15 s limit and asks
    // with "00:40"; 10000 is below it; 595000 leaves 5 s and counts as finished. The last two rows
    // differ in that 0 is not saved at all.
    void theResumeQuestion_data() {
        QTest::addColumn<qint64>("watched");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<qint64>("start");
        QTest::newRow("40 s watched") << qint64(40000) << QStringList{"Resume (00:40)"} << qint64(40000);
        QTest::newRow("10 s watched") << qint64(10000) << QStringList{} << qint64(0);
        QTest::newRow("finished") << qint64(595000) << QStringList{} << qint64(0);
        QTest::newRow("never played") << qint64(0) << QStringList{} << qint64(0);
    }
    void theResumeQuestion() {
        QFETCH(qint64, watched);
        QFETCH(QStringList, asked);
        QFETCH(qint64, start);
        ResolvingBackend backend;
        const TvServerEntry film = video("Film.mkv", "http://10.0.0.9/Film.mkv");
        backend.folders[""] = {film};
        TvMediaBrowser b;
        attach(b, &backend);
        const TvServerConnection dl = FakeTvMediaBackend::server("dl", TvServerKind::dlna, "10.0.0.9");
        QVERIFY(test::await(b.open(dl)));
        if (watched > 0)
            m_resume->save(TvMediaResume::keyFor("dl", film.id), watched, 600000);
        Played p;
        // Set in every row, also where no question is expected. With 10000 or 595000 a start of 0
        // then shows that the answer was not used.
        p.answer = watched;
        TvServerPlay play(&b, steps(&backend, &p));
        QVERIFY(test::await(play.openEntry(film)));
        QCOMPARE(p.asked, asked);
        QCOMPARE(p.pages.size(), 1);
        QCOMPARE(p.pages[0].startMs, start);
        // The urls table is empty here, so the backend answers none and the entry's own address is
        // used, as this server has no username.
        QCOMPARE(p.pages[0].fileUrl, "http://10.0.0.9/Film.mkv");
        QCOMPARE(p.pages[0].resumeKey, TvMediaResume::keyFor("dl", film.id));
        const TvPlayerScreen screen = p.pages[0].screen();
        // The page turns into a screen for a file alone, with neither a channel nor an item set
        // beside it.
        QVERIFY(screen.file() && !screen.channel && !screen.item);
        QCOMPARE(screen.startMs, start);
    }

    void backOnTheQuestionPlaysNothing() {
        ResolvingBackend backend;
        const TvServerEntry film = video("Film.mkv", "http://10.0.0.9/Film.mkv");
        backend.folders[""] = {film};
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("dl", TvServerKind::dlna, "10.0.0.9"))));
        m_resume->save(TvMediaResume::keyFor("dl", film.id), 40000, 600000);
        Played p;
        // The answer in p is still empty, so the question for the stored 40 s is asked once and
        // then left.
        TvServerPlay play(&b, steps(&backend, &p));
        QVERIFY(test::await(play.openEntry(film)));
        QCOMPARE(p.asked.size(), 1);
        QVERIFY(p.pages.isEmpty());
    }

    void theFolderQueue() {
        ResolvingBackend backend;
        const TvServerEntry a = video("A.mkv", "http://10.0.0.9/A.mkv");
        const TvServerEntry bb = video("B.mkv", "http://10.0.0.9/B.mkv");
        const TvServerEntry c = video("C.mp4", "http://10.0.0.9/C.mp4");
        const TvServerEntry song = video("Song.mp3", "http://10.0.0.9/Song.mp3");
        const TvServerEntry smb = video("Old.avi", "smb://10.0.0.9/Old.avi");
        const TvServerEntry rec = video("Night Cam 2026-01-31 20.15.ts", "http://10.0.0.9/rec.ts");
        const TvServerEntry sub = test::folderEntry("Films/Extras", "Extras");
        // The song, the folder and the smb file drop out, which leaves A, B and C at 0, 1 and 2; B
        // is the opened one, so the index is 1.
        backend.folders[""] = {a, song, sub, bb, smb, c};
        TvMediaBrowser b;
        attach(b, &backend);
        const TvServerConnection dl = FakeTvMediaBackend::server("dl", TvServerKind::dlna, "10.0.0.9");
        QVERIFY(test::await(b.open(dl)));
        Played p;
        TvServerPlay play(&b, steps(&backend, &p));
        const std::optional<TvFileQueue> q = play.queueFor(dl, bb);
        QVERIFY(q);
        QCOMPARE(titles(q), (QStringList{"A.mkv", "B.mkv", "C.mp4"}));
        QCOMPARE(q->index(), 1);
        QCOMPARE(q->current()->resumeKey, TvMediaResume::keyFor("dl", bb.id));
        QVERIFY(!play.queueFor(dl, song));
        // The queued file's address comes from the backend when the player reaches it.
        backend.urls[c.id] = "http://relay/C.mp4";
        const auto url = test::await((*q->items())[2].resolve([] { return false; }));
        // The outer optional says that the wait finished, the inner one holds the address. It
        // differs from the listed address of C.mp4, so the two cannot be confused.
        QCOMPARE(url, std::optional<std::optional<QString>>(QString("http://relay/C.mp4")));

        // An adult recording stays out while the lock guards, unless it is the opened one.
        backend.folders[""] = {a, rec, bb};
        // The browser still holds the old listing after the table changes, so it has to load again
        // before the queue is built from it.
        QVERIFY(test::await(b.loadListing()));
        QVERIFY(m_lock->guardsRecordingFile(rec.id, rec.name));
        QCOMPARE(titles(play.queueFor(dl, a)), (QStringList{"A.mkv", "B.mkv"}));
        // The table has the recording between A and B, but the queue puts it last: the order is by
        // name.
        QCOMPARE(titles(play.queueFor(dl, rec)), (QStringList{"A.mkv", "B.mkv", rec.name}));
        p.pinOk = false;
        QVERIFY(test::await(play.openEntry(rec)));
        QCOMPARE(p.pins, 1);
        QVERIFY(p.pages.isEmpty());
        p.pinOk = true;
        QVERIFY(test::await(play.openEntry(rec)));
        // The refused PIN is not remembered as an answer, so the second opening asks again and the
        // count goes from 1 to 2.
        QCOMPARE(p.pins, 2);
        QCOMPARE(p.pages.size(), 1);
        QCOMPARE(titles(p.pages[0].queue), (QStringList{"A.mkv", "B.mkv", rec.name}));
        QVERIFY(p.pages[0].adultGuard(nullptr));
        // The guard depends on the file it is asked about: true for the page as opened, false for
        // A.mkv in the same queue.
        QVERIFY(!p.pages[0].adultGuard(&(*p.pages[0].queue->items())[0]));
        // Opening a plain video needs no PIN.
        QVERIFY(test::await(play.openEntry(a)));
        QCOMPARE(p.pins, 2);
    }

    // The backend and the record are shared by the three blocks, while each block has its own
    // browser and server. Only the first opening succeeds, so the page count stays at 1 to the
    // end.
    void addressesAndTheirNotes() {
        ResolvingBackend backend;
        const TvServerEntry own = video("Own.mkv", "http://10.0.0.9/Own.mkv");
        const TvServerEntry bare = test::fileEntry("Films/Bare.mkv", "Bare.mkv");
        const TvServerEntry failing = video("Fail.mkv", "http://10.0.0.9/Fail.mkv");
        const TvServerEntry rtsp = test::fileEntry("Films/Cam.mkv", "Cam.mkv");
        backend.folders[""] = {own, bare, failing, rtsp};
        backend.throwing = {failing.id};
        // This entry has no address of its own, so the rtsp one from the backend is what gets
        // judged and turned down.
        backend.urls[rtsp.id] = "rtsp://10.0.0.9/cam";
        Played p;
        // A server without a sign-in: the entry's own address stands in.
        {
            TvMediaBrowser b;
            attach(b, &backend);
            TvServerConnection open = FakeTvMediaBackend::server("dav", TvServerKind::webdav, "10.0.0.9");
            QVERIFY(test::await(b.open(open)));
            TvServerPlay play(&b, steps(&backend, &p));
            QVERIFY(test::await(play.openEntry(own)));
            QCOMPARE(p.pages.size(), 1);
            QCOMPARE(p.pages.last().fileUrl, "http://10.0.0.9/Own.mkv");
            QVERIFY(test::await(play.openEntry(bare)));
            QCOMPARE(p.notes.last(), "Couldn't reach this server.");
            // This entry has its own address too, but a lookup that throws does not fall back to
            // it; only an empty answer does, as with Own.mkv.
            QVERIFY(test::await(play.openEntry(failing)));
            QCOMPARE(p.notes.last(), "Couldn't reach this server.");
            QVERIFY(test::await(play.openEntry(rtsp)));
            QCOMPARE(p.notes.last(), "This file can't be played on this TV.");
            QCOMPARE(p.pages.size(), 1);
        }
        // A signed-in server whose file the backend will not stream: nothing reaches the player.
        {
            TvMediaBrowser b;
            attach(b, &backend);
            TvServerConnection signedIn = FakeTvMediaBackend::server("dav2", TvServerKind::webdav, "10.0.0.9");
            // The username is what sets this server apart from the first block, where the same
            // entry played from its own address.
            signedIn.username = QString("vexo");
            QVERIFY(test::await(b.open(signedIn)));
            TvServerPlay play(&b, steps(&backend, &p));
            p.notes.clear();
            QVERIFY(test::await(play.openEntry(own)));
            QCOMPARE(p.notes, QStringList{"Couldn't reach this server."});
            QCOMPARE(p.pages.size(), 1);
            // The outer optional is filled and the inner one empty: the lookup finished and gave
            // no address, which is not the same as a wait that ran out.
            QCOMPARE(test::await(TvServerPlay::playableUrl(&backend, signedIn, own)),
                     std::optional<std::optional<QString>>(std::optional<QString>()));
        }
        // A file the TV cannot play by its listed address: the reason, no address asked.
        {
            TvMediaBrowser b;
            attach(b, &backend);
            QVERIFY(test::await(b.open(FakeTvMediaBackend::server("smb", TvServerKind::smb, "10.0.0.9"))));
            TvServerPlay play(&b, steps(&backend, &p));
            p.notes.clear();
            const TvServerEntry smbFile = test::fileEntry("Films/x.mkv", "x.mkv", QString("smb://10.0.0.9/x.mkv"));
            QVERIFY(test::await(play.openEntry(smbFile)));
            QCOMPARE(p.notes, QStringList{"This file can't be played on this TV."});
            QVERIFY(!backend.calls.contains("resolve:" + smbFile.id));
        }
    }

    void aScreenGoneDuringAWaitStopsQuietly() {
        // Each wait in turn: the address, then the resume question.
        for (const bool atQuestion : {false, true}) {
            ResolvingBackend backend;
            const TvServerEntry film = video("Film.mkv", "http://10.0.0.9/Film.mkv");
            backend.folders[""] = {film};
            TvMediaBrowser b;
            attach(b, &backend);
            QVERIFY(test::await(b.open(FakeTvMediaBackend::server("dl", TvServerKind::dlna, "10.0.0.9"))));
            // Saved in both rounds, so in the address round a flow that went on after the wait
            // would leave a mark in p.
            m_resume->save(TvMediaResume::keyFor("dl", film.id), 40000, 600000);
            Played p;
            bool shown = true;
            TvServerPlaySteps s = steps(&backend, &p);
            s.shown = [&shown] { return shown; };
            test::HoldGate gate;
            gate.close();
            bool waiting = false;
            if (atQuestion) {
                // After the gate only the parameter is used, which lives in the coroutine's own
                // frame. It returns the stored 40 s, so without a check of shown a page would
                // open.
                s.askResume = [&](QString, qint64 stored) -> QCoro::Task<std::optional<qint64>> {
                    waiting = true;
                    co_await gate.pass();
                    co_return std::optional<qint64>(stored);
                };
            } else {
                backend.resolveGate = &gate;
            }
            TvServerPlay play(&b, s);
            // Kept as a running task and not awaited yet, because it cannot finish while the gate
            // is closed.
            QCoro::Task<> running = play.openEntry(film);
            // The screen may go only once the flow stands at the wait under test; sooner, an
            // earlier check could stop it and the test would prove nothing about this one.
            QVERIFY(test::waitFor([&] { return atQuestion ? waiting : backend.calls.contains("resolve:" + film.id); }));
            // Must come before the release, so that the flow finds the screen gone when it
            // resumes.
            shown = false;
            gate.release();
            QVERIFY(test::await(std::move(running)));
            QVERIFY(p.pages.isEmpty());
            QVERIFY(p.notes.isEmpty());
        }
    }

    void folderOfTheRefAndTheLanguages() {
        ResolvingBackend backend;
        const TvServerEntry film = video("Film.mkv", "http://10.0.0.9/Film.mkv");
        backend.folders[""] = {test::folderEntry("Films", "Films")};
        backend.folders["Films"] = {film};
        TvMediaBrowser b;
        attach(b, &backend);
        QVERIFY(test::await(b.open(FakeTvMediaBackend::server("dl", TvServerKind::dlna, "10.0.0.9"))));
        Played p;
        TvServerPlay play(&b, steps(&backend, &p));
        // Opening a folder entry moves the browser into it and opens no player, so the page count
        // below is 1 from the film alone.
        QVERIFY(test::await(play.openEntry(b.shownEntries().first())));
        QCOMPARE(b.currentFolder(), std::optional<QString>("Films"));
        QVERIFY(test::await(play.openEntry(film)));
        QCOMPARE(p.pages.size(), 1);
        // The page carries the folder and the server it was opened from, here "Films" on "dl".
        QCOMPARE(p.pages[0].folder->folder, std::optional<QString>("Films"));
        QCOMPARE(p.pages[0].folder->connection.id, "dl");
        QCOMPARE(TvServerPlay::subtitleLanguages().last(), "en");
    }
};

QTEST_MAIN(TestTvServerPlay)
#include "tst_tv_server_play.moc"
