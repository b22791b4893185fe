// The recordings section of the TV downloads page over a real recorder (its list file, part
// files and disk list in a private folder) and adult lock: the time and status lines, the
// options per state and their questions, why part 0 cannot be opened, what playing opens (the
// parts in a queue, each asked for when reached, from part 0's resume point), the PIN of an
// adult channel's recording, and a recording in progress whose length moves on.
#include "core/clock.h"
#include "features/media/tv_media_resume.h"
#include "features/recording/tv_recordings_file.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "tv/downloads/tv_downloads_screen.h"
#include "tv/downloads/tv_recording_rows.h"
#include "tv_home_fixture.h"
#include "tv_recorder_fixture.h"

#include <QtTest>

using namespace vexo;

namespace {

// Checks the text helpers for recording rows directly, and the page model over a recorder that
// loads a list written by the test. start() builds the home, the recorder and the resume store;
// open() then builds the page on pointers to them, so it has to come second. The callbacks given
// to the page note what it asked and reply from preset fields, and the tests compare those notes
// with the rows and the recorder's state. cleanup() drops the page before the objects it points
// to.
QString u8(const char *text) { return QString::fromUtf8(text); }

// The 30 seconds matter: the expected time is "09:05", so the start is cut to the minute; rounding
// would give 09:06.
const QDateTime kStart(QDate(2026, 12, 7), QTime(9, 5, 30));

// A recording of `parts` parts made at kStart for `seconds`; `up`: every part reached its target.
TvRecording recording(const QString &id, const QString &target, int seconds, int parts = 1, bool up = true) {
    // A finished recording by default; tests that want one in progress reset ended, and those that
    // want a failed one set failed.
    TvRecording r;
    r.id = id;
    r.channel = "News " + id;
    r.channelKey = "live:news";
    r.started = kStart;
    r.ended = kStart.addSecs(seconds);
    r.target = target;
    // Whatever is neither "tv" nor "dav" is called "Stick", so both "usb:1" and the unknown server
    // "gone" carry that name.
    r.targetName = target == "tv" ? QString() : target == "dav" ? "NAS" : "Stick";
    r.folder = "Vexo Player Kayıtlar/News";
    // Parts are named "News 0.ts", "News 1.ts" and so on, without a local path; start() fills that
    // in where a file is due. With parts = 0 the list stays empty, which the "no parts" case
    // needs.
    for (int i = 0; i < parts; ++i)
        r.parts.append({QString("News %1.ts").arg(i), std::nullopt, up});
    return r;
}

}  // namespace

// The table tests on text and options build their recordings themselves and need neither start()
// nor open(); the others get fresh objects from start() in each run.
class TestTvDownloadsRecordings : public QObject {
    Q_OBJECT

    std::unique_ptr<test::HomeFixture> m_home;
    std::unique_ptr<test::RecorderRig> m_rig;
    std::unique_ptr<TvMediaResume> m_resume;
    std::unique_ptr<QTemporaryDir> m_resumeDir;
    std::unique_ptr<TvDownloadsScreenModel> m_page;
    QList<TvPlayerScreen> m_played;
    QStringList m_snacks, m_pins;
    QList<QPair<QString, QStringList>> m_options;  // title, ids
    QList<QStringList> m_questions;                // title, text, yes
    // The id the options sheet replies with; without a value the sheet counts as closed without a
    // choice.
    std::optional<QString> m_optionAnswer;
    // What the confirm question and the PIN question reply; both say yes unless a test changes
    // them.
    bool m_confirm = true, m_pinAnswer = true;

    // The lock lives inside m_home, so this is valid only between start() and cleanup().
    AdultLock &lock() { return m_home->lock->lock; }

    // The recorder loads `list` (oldest first); local parts get files below the support folder.
    void start(QList<TvRecording> list) {
        // list is taken by value, so the paths written into it below do not reach the caller's
        // recordings.
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->openWith(test::homeCatalog()));
        m_rig = std::make_unique<test::RecorderRig>();
        MediaConnection::Fields dav;
        dav.id = "dav";
        dav.name = "NAS";
        dav.type = MediaSourceType::webdav;
        dav.host = "127.0.0.1";
        dav.port = 8080;
        // "dav" is the one saved server; a recording whose target is "gone" therefore finds none.
        m_rig->servers = {MediaConnection(dav)};
        // Local parts below the support folder; a server's parts not sent yet in the work folder.
        for (TvRecording &r : list)
            for (int i = 0; i < r.parts.size(); ++i) {
                // A part that has reached its server has no file on this TV and its local path
                // stays unset. A failed "dav" recording made with up = false does get one.
                if (!r.local() && r.parts[i].up)
                    continue;
                // The name joins recording id and part index: part 2 of recording "7" becomes
                // "7-2.ts".
                const QString path = (r.local() ? m_rig->data.path() + "/" + r.folder : m_rig->recordingsDir()) + "/" + r.id +
                                     "-" + QString::number(i) + ".ts";
                r.parts[i].local = path;
                QVERIFY(test::putFile(path, "part"));
            }
        // Encoded after the loop, because the list has to carry the local paths set there, and
        // written before load(), which reads it.
        QVERIFY(test::putFile(m_rig->recordingsDir() + "/recordings.json", TvRecordingsFile::encode(list)));
        QVERIFY(test::await(m_rig->rec->load()));
        // Shows that loading dropped no entry, so a row missing later is the page's doing.
        QCOMPARE(m_rig->rec->recordings().size(), list.size());
        m_resumeDir = std::make_unique<QTemporaryDir>();
        m_resume = std::make_unique<TvMediaResume>();
        // A temporary folder for each test, so no resume point is left over from another one.
        m_resume->bindToFolder(m_resumeDir->path());
    }
    void open() {
        m_page = std::make_unique<TvDownloadsScreenModel>();
        TvDownloadsScreenServices s;
        // The page gets plain pointers to the state, lock, resume store and recorder; they stay
        // owned by this class and have to outlive the page.
        s.app = m_home->state();
        s.lock = &lock();
        s.resume = m_resume.get();
        s.recorder = m_rig->rec.get();
        // Ends at once, so to the page the player has closed as soon as it opened. That lets a
        // test see what happens after playing.
        s.player = [this](QQuickItem *, TvPlayerScreen screen) -> QCoro::Task<> {
            m_played << screen;
            co_return;
        };
        // The text is noted before the reply, so m_pins counts refused questions too.
        s.askPin = [this](QQuickItem *, QString text) -> QCoro::Task<bool> {
            m_pins << text;
            const bool answer = m_pinAnswer;
            co_return answer;
        };
        // Keeps the ids, not the labels, and replies with the preset answer whether or not the
        // sheet offered it; a test has to compare m_options to know that it did.
        s.options = [this](QQuickItem *, QString title, QList<TvOption> options) -> QCoro::Task<std::optional<QString>> {
            QStringList ids;
            for (const TvOption &o : options)
                ids << o.id;
            m_options.append({title, ids});
            const std::optional<QString> answer = m_optionAnswer;
            co_return answer;
        };
        s.confirm = [this](QQuickItem *, QString title, QString text, QString yes) -> QCoro::Task<bool> {
            m_questions << QStringList{title, text, yes};
            const bool answer = m_confirm;
            co_return answer;
        };
        s.snack = [this](QQuickItem *, QString text) { m_snacks << text; };
        m_page->setServices(std::move(s));
        m_page->start();
    }
    // Headers appear by their text and other rows by their key, which makes the order of sections
    // and rows comparable in one list.
    QStringList lines() const {
        QStringList out;
        const TvDownloadRowsModel *rows = m_page->rows();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QString kind = rows->value(i, TvDownloadRowsModel::KindRole).toString();
            out << (kind == "header" ? rows->value(i, TvDownloadRowsModel::TextRole).toString()
                                     : rows->value(i, TvDownloadRowsModel::KeyRole).toString());
        }
        return out;
    }
    // Looks the key up on each call, so a row that has moved since the last rebuild is still
    // found.
    QVariant role(const QString &key, int role) const { return m_page->rows()->value(m_page->rows()->indexOf(key), role); }
    // Follows the current language, so setLocale() has to come before the texts are asked for.
    const AppLocalizations &texts() const { return UiLanguage::instance()->l10n(); }
    // The short settle lets the page's coroutine run on; tests still wait for the result they
    // expect.
    void play(const QString &id) {
        m_page->activate(TvDownloadsScreenModel::recordingKey(id));
        test::settle(20);
    }

private Q_SLOTS:
    // Qt Test calls this before each data row too, so a Turkish row does not colour the next one.
    void init() { UiLanguage::instance()->setLocale(QLocale("en_US")); }
    void cleanup() {
        // The page goes first because it holds plain pointers into the recorder, the resume store
        // and the home, which are released after it.
        m_page.reset();
        m_rig.reset();
        m_resume.reset();
        m_resumeDir.reset();
        m_home.reset();
        m_played.clear();
        m_snacks.clear();
        m_pins.clear();
        m_options.clear();
        m_questions.clear();
        m_optionAnswer.reset();
        m_confirm = m_pinAnswer = true;
        UiLanguage::instance()->setLocale(QLocale("en_US"));
    }

    void timeLine_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("clip");  // 0: not a clip
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("want");
        // A clip shows its clip length in words, other recordings their duration: 65 s is 01:05,
        // and 3601 s is 1:00:01, where the hour field appears.
        QTest::newRow("clip") << 30 << 30 << "en" << "07.12.2026 09:05 · last 30 s";
        QTest::newRow("clip tr") << 30 << 30 << "tr" << "07.12.2026 09:05 · son 30 sn";
        QTest::newRow("65 s") << 65 << 0 << "en" << "07.12.2026 09:05 · 01:05";
        QTest::newRow("an hour") << 3601 << 0 << "en" << "07.12.2026 09:05 · 1:00:01";
    }
    void timeLine() {
        QFETCH(int, seconds);
        QFETCH(int, clip);
        QFETCH(QString, lang);
        QFETCH(QString, want);
        UiLanguage::instance()->setLocale(QLocale(lang == "tr" ? "tr_TR" : "en_US"));
        // clipSeconds stays unset for clip = 0, which is what makes it an ordinary recording.
        TvRecording r = recording("1", "tv", seconds);
        if (clip)
            r.clipSeconds = clip;
        QCOMPARE(tvRecordingWhen(texts(), r), want);
    }

    // The first matching line wins; the unplugged disk only while not recording.
    void statusLine_data() {
        QTest::addColumn<QString>("state");  // done, failed, uploading, recording
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("want");
        // The recording itself is done, so without the missing disk it would read "On Stick", as
        // in a later row; the missing disk comes before that.
        QTest::newRow("unplugged") << "done" << "usb:1" << true << "en" << "This recording is on Stick; the disk isn't plugged in.";
        QTest::newRow("unplugged tr") << "done" << "usb:1" << true << "tr" << u8("Bu kayıt Stick diskinde; disk takılı değil.");
        QTest::newRow("unplugged while recording") << "recording" << "usb:1" << true << "en" << "Recording · 00:10";
        QTest::newRow("failed") << "failed" << "dav" << false << "en" << "Couldn't reach NAS; on this TV";
        QTest::newRow("failed tr") << "failed" << "dav" << false << "tr" << u8("NAS hedefine gönderilemedi; bu TV'de");
        QTest::newRow("done here") << "done" << "tv" << false << "en" << "On This TV";
        QTest::newRow("done here tr") << "done" << "tv" << false << "tr" << u8("Bu TV içinde");
        QTest::newRow("done on a disk") << "done" << "usb:1" << false << "en" << "On Stick";
        // Sending has no flag of its own: the recording has ended, has not failed, and its part is
        // not up yet.
        QTest::newRow("sending") << "uploading" << "dav" << false << "en" << u8("Sending to NAS…");
        QTest::newRow("sending tr") << "uploading" << "dav" << false << "tr" << u8("NAS hedefine gönderiliyor…");
        QTest::newRow("recording tr") << "recording" << "tv" << false << "tr" << "Kaydediliyor · 00:10";
    }
    void statusLine() {
        QFETCH(QString, state);
        QFETCH(QString, target);
        QFETCH(bool, unplugged);
        QFETCH(QString, lang);
        QFETCH(QString, want);
        // Ten seconds after the start, which gives the "00:10" of the rows still recording; the
        // others show no running time.
        ManualClockScope clock(kStart.toMSecsSinceEpoch() + 10000);
        UiLanguage::instance()->setLocale(QLocale(lang == "tr" ? "tr_TR" : "en_US"));
        // Only "done" has its part at the target. "recording" also loses its end below, and
        // "failed" gets the flag, so each state is built from these fields alone.
        TvRecording r = recording("1", target, 60, 1, state == "done");
        if (state == "recording")
            r.ended.reset();
        r.failed = state == "failed";
        // The last argument is the name of the missing disk, or no value when the disk is there.
        QCOMPARE(tvRecordingStatus(texts(), r, unplugged ? std::optional<QString>("Stick") : std::nullopt), want);
    }

    void optionsPerState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("removeLabel");
        // It already has a part, yet while it runs it can be neither played nor removed.
        QTest::newRow("recording") << "recording" << "tv" << 1 << QStringList{} << "";
        QTest::newRow("done here") << "done" << "tv" << 2 << QStringList{"play", "remove"} << "Delete";
        // The label follows the target: a recording here is deleted, while one bound for a server
        // only leaves the list, even if it failed or is still being sent.
        QTest::newRow("done on a server") << "done" << "dav" << 1 << QStringList{"play", "remove"} << "Remove from List";
        QTest::newRow("failed") << "failed" << "dav" << 1 << QStringList{"play", "retry", "remove"} << "Remove from List";
        QTest::newRow("sending") << "uploading" << "dav" << 1 << QStringList{"play", "remove"} << "Remove from List";
        // With nothing to open, "play" goes but "remove" stays, so an empty recording can still be
        // cleared away.
        QTest::newRow("no parts") << "done" << "tv" << 0 << QStringList{"remove"} << "Delete";
    }
    void optionsPerState() {
        QFETCH(QString, state);
        QFETCH(QString, target);
        QFETCH(int, parts);
        QFETCH(QStringList, ids);
        QFETCH(QString, removeLabel);
        TvRecording r = recording("1", target, 60, parts, state == "done");
        if (state == "recording")
            r.ended.reset();
        r.failed = state == "failed";
        const QList<TvOption> options = tvRecordingOptions(texts(), r);
        QStringList got;
        for (const TvOption &o : options)
            got << o.id;
        QCOMPARE(got, ids);
        // An empty label marks the row without options, where last() on an empty list would not be
        // allowed.
        if (!removeLabel.isEmpty())
            QCOMPARE(options.last().label, removeLabel);
        // The page's test for playable and the "play" entry have to agree, or a row could offer
        // what its sheet does not.
        QCOMPARE(tvRecordingPlayable(r), ids.contains("play"));
    }

    void removeQuestions_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("want");
        QTest::newRow("here") << "tv" << "en"
                              << QStringList{"Delete", "Delete this recording? It is deleted from This TV too.", "Delete"};
        QTest::newRow("here tr") << "tv" << "tr"
                                 << QStringList{"Sil", u8("Kayıt silinsin mi? Bu TV içinden de silinir."), "Sil"};
        // A disk is treated like this TV: the file goes too, and the question names the disk. Only
        // a server keeps its copy.
        QTest::newRow("disk") << "usb:1" << "en"
                              << QStringList{"Delete", "Delete this recording? It is deleted from Stick too.", "Delete"};
        QTest::newRow("server") << "dav" << "en"
                                << QStringList{"Remove from List", "It leaves this list; the recording stays on its server.",
                                               "Remove from List"};
        QTest::newRow("server tr") << "dav" << "tr"
                                   << QStringList{u8("Listeden Kaldır"), u8("Bu listeden çıkar; kayıt sunucusunda kalır."),
                                                  u8("Listeden Kaldır")};
    }
    void removeQuestions() {
        QFETCH(QString, target);
        QFETCH(QString, lang);
        QFETCH(QStringList, want);
        UiLanguage::instance()->setLocale(QLocale(lang == "tr" ? "tr_TR" : "en_US"));
        const TvQuestion q = tvRecordingRemoveQuestion(texts(), recording("1", target, 60));
        // The extra parentheses keep the commas inside the braces from being read as macro
        // arguments.
        QCOMPARE((QStringList{q.title, q.text, q.yes}), want);
    }

    // After every download section, with the recorder's rows; recordings alone keep the empty
    // message away; an adult channel's recording only while adult content shows and the lock
    // is open.
    void theSection() {
        TvRecording adult = recording("3", "tv", 60);
        adult.channel = "Late";
        adult.adult = true;
        // The list is oldest first and the page shows it the other way round, so rec-2 comes
        // before rec-1. All three start at kStart, so the start time cannot decide the order.
        start({recording("1", "tv", 60), recording("2", "dav", 60), adult});
        open();
        QVERIFY(!m_page->empty());
        QCOMPARE(lines(), (QStringList{"RECORDINGS", "rec-2", "rec-1"}));
        QCOMPARE(m_page->rowKeys(), (QStringList{"rec-2", "rec-1"}));
        QCOMPARE(role("rec-1", TvDownloadRowsModel::KindRole).toString(), QString("recording"));
        QCOMPARE(role("rec-1", TvDownloadRowsModel::TitleRole).toString(), QString("News 1"));
        QCOMPARE(role("rec-1", TvDownloadRowsModel::SubRole).toString(), QString("07.12.2026 09:05 · 01:00"));
        QCOMPARE(role("rec-1", TvDownloadRowsModel::StatusRole).toString(), QString("On This TV"));
        QCOMPARE(role("rec-2", TvDownloadRowsModel::StatusRole).toString(), QString("On NAS"));
        QVERIFY(role("rec-1", TvDownloadRowsModel::PlayableRole).toBool());
        QVERIFY(!role("rec-1", TvDownloadRowsModel::RecordingRole).toBool());
        // The focus starts on the first recording, not on the header above it.
        QCOMPARE(m_page->focusKey(), QString("rec-2"));

        // The right PIN opens the lock, and the adult recording appears without the test asking
        // for a rebuild.
        QCOMPARE(test::await(lock().check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        QVERIFY(test::waitFor([&] { return m_page->rowKeys().size() == 3; }));
        QCOMPARE(m_page->rowKeys().first(), QString("rec-3"));
        // Hiding adult content takes the row away again although the PIN was given just before;
        // both conditions have to hold.
        QVERIFY(test::await(lock().setShowAdult(false)));
        QVERIFY(test::waitFor([&] { return m_page->rowKeys().size() == 2; }));

        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        // Called by hand so that the header is made again with the Turkish text.
        m_page->rebuild();
        QCOMPARE(lines().first(), u8("KAYITLAR"));
    }

    // Part 0's address, the parts in a queue from 0 (each part's address asked when the player
    // reaches it), part 0's resume point, the title with the time line; the page rebuilds
    // after the player.
    void playsPartAfterPart() {
        start({recording("7", "tv", 65, 3)});
        // The path is copied before the file is removed, because the test puts the file back at
        // the same place later.
        const QString part2 = *m_rig->rec->recording("7")->parts[2].local;
        QVERIFY(QFile::remove(part2));  // comes later
        // Position 40000 of 600000 under part 0's key "rec:7:0"; the player has to be handed
        // startMs = 40000.
        m_resume->save(TvMediaResume::recordingKey("7", 0), 40000, 600000);
        open();
        // Taken before playing, so a higher count afterwards proves a rebuild that opening the
        // page did not cause.
        const int builds = m_page->builds();
        play("7");
        QVERIFY(test::waitFor([&] { return m_played.size() == 1; }));
        // A reference into m_played, good as long as nothing more is played in this test.
        const TvPlayerScreen &s = m_played[0];
        QCOMPARE(s.fileUrl, m_rig->rec->recording("7")->parts[0].local);
        QCOMPARE(s.fileTitle, std::optional<QString>("News 7 · 07.12.2026 09:05 · 01:05"));
        QCOMPARE(s.resumeKey, std::optional<QString>("rec:7:0"));
        QCOMPARE(s.startMs, qint64(40000));
        QVERIFY(s.fileQueue);
        QCOMPARE(s.fileQueue->index(), 0);
        QCOMPARE(int(s.fileQueue->size()), 3);
        for (int i = 0; i < 3; ++i) {
            // All parts share the title, while id and resume key carry the index: part 1 is "7-1"
            // with "rec:7:1", so each part keeps its own position.
            const QueuedFile &f = (*s.fileQueue->items())[i];
            QCOMPARE(f.id, "7-" + QString::number(i));
            QCOMPARE(f.resumeKey, "rec:7:" + QString::number(i));
            QCOMPARE(f.title, *s.fileTitle);
        }
        // The counterpart of the adult recording's test, where the same call has to say yes.
        QVERIFY(!s.adultTest(&(*s.fileQueue->items())[0]));
        QVERIFY(test::waitFor([&] { return m_page->builds() > builds; }));
        // Part 2's file appears after the player opened: its resolver finds it when reached.
        QVERIFY(test::putFile(part2, "part"));
        // The outer dereference unwraps the await; what remains is the optional address, compared
        // with the path just filled.
        QCOMPARE(*test::await((*s.fileQueue->items())[2].resolve([] { return false; })), std::optional<QString>(part2));
        QCOMPARE(*test::await((*s.fileQueue->items())[1].resolve([] { return false; })),
                 m_rig->rec->recording("7")->parts[1].local);
    }

    // Without part 0's address a 3 s message says why: the unplugged disk, a local file gone, a
    // server no longer saved. Nothing plays.
    void whyPartZeroCannotOpen_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("want");
        QTest::newRow("disk") << "usb:1" << "en" << "This recording is on Stick; the disk isn't plugged in.";
        QTest::newRow("file") << "tv" << "en" << "The recording's file wasn't found (it may have been deleted).";
        QTest::newRow("file tr") << "tv" << "tr" << u8("Kaydın dosyası bulunamadı (silinmiş olabilir).");
        // No saved server has the id "gone", so no address can be made although the part counts as
        // sent.
        QTest::newRow("server") << "gone" << "en" << "Its server is no longer saved on this TV.";
        QTest::newRow("server tr") << "gone" << "tr" << u8("Kaydın sunucusu artık bu TV'de kayıtlı değil.");
    }
    void whyPartZeroCannotOpen() {
        QFETCH(QString, target);
        QFETCH(QString, lang);
        QFETCH(QString, want);
        UiLanguage::instance()->setLocale(QLocale(lang == "tr" ? "tr_TR" : "en_US"));
        start({recording("1", target, 60)});
        // Removes part 0's file where start() made one. A part already on a server has no local
        // path and passes by.
        if (const auto local = m_rig->rec->recording("1")->parts[0].local)
            QVERIFY(QFile::remove(*local));
        open();
        play("1");
        QVERIFY(test::waitFor([&] { return !m_snacks.isEmpty(); }));
        // The whole list is compared, so a second message would fail the test too.
        QCOMPARE(m_snacks, QStringList{want});
        QVERIFY(m_played.isEmpty());
        QCOMPARE(m_page->rowKeys(), QStringList{"rec-1"});  // still listed
    }

    // A server recording's part plays from the server through the saved server's address.
    void aServerRecordingPlaysFromTheServer() {
        // The part is up, so start() gave it no local file and the address can come only from the
        // server.
        start({recording("1", "dav", 60)});
        open();
        play("1");
        QVERIFY(test::waitFor([&] { return m_played.size() == 1; }));
        QCOMPARE(m_rig->played.size(), 1);
        // The space in "News 0.ts" has to arrive encoded in the address.
        QVERIFY(m_played[0].fileUrl && m_played[0].fileUrl->endsWith("News%200.ts"));
    }

    // An adult channel's recording listed while the lock was open asks the PIN when the lock
    // has closed by the time it plays; a wrong or cancelled PIN plays nothing.
    void anAdultRecordingAsksThePin() {
        TvRecording adult = recording("3", "tv", 60);
        adult.adult = true;
        start({adult});
        // The lock is opened before open(), since the page would otherwise not list the recording
        // at all.
        QCOMPARE(test::await(lock().check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        open();
        QCOMPARE(m_page->rowKeys(), QStringList{"rec-3"});
        // A copy, because the row is gone by the time it is played; playRecording() takes the
        // recording itself and needs no row.
        const TvRecording listed = *m_page->recordingRow("rec-3");
        QVERIFY(test::await(lock().setShowAdult(false)));
        // Hiding and showing again ends the access the PIN had given, so the lock guards once more
        // and the row disappears.
        QVERIFY(test::await(lock().setShowAdult(true)));  // shown again, locked
        QVERIFY(lock().guarding());
        QVERIFY(m_page->rowKeys().isEmpty());
        // Stands for a wrong PIN and a cancelled question alike, since the callback gives the page
        // just yes or no.
        m_pinAnswer = false;
        test::await(m_page->playRecording(listed));
        QCOMPARE(m_pins, QStringList{"Enter the PIN for adult content."});
        QVERIFY(m_played.isEmpty());
        m_pinAnswer = true;
        test::await(m_page->playRecording(listed));
        // Two in total: the refused attempt and this one, so the refusal was not remembered.
        QCOMPARE(m_pins.size(), 2);
        QCOMPARE(m_played.size(), 1);
        // The player can ask this of a queued file and learns that it is adult content.
        QVERIFY(m_played[0].adultTest(&(*m_played[0].fileQueue->items())[0]));
    }

    // "Delete" asks with the target and removes the recording with its part files; "Remove
    // from List" asks the server's question; "Send Again" clears the failed flag; Cancel
    // leaves it.
    void removeAndSendAgain() {
        // Not up and failed, so start() keeps its part in the work folder, as after a sending that
        // did not succeed.
        TvRecording failed = recording("2", "dav", 60, 1, false);
        failed.failed = true;
        start({recording("1", "tv", 60, 2), failed});
        // Copied beforehand, because the recording and its paths can no longer be asked for once
        // it is removed.
        const QList<TvRecordingPart> parts = m_rig->rec->recording("1")->parts;
        open();
        m_optionAnswer = "remove";
        m_confirm = false;
        m_page->openOptions("rec-1");
        QVERIFY(test::waitFor([&] { return m_questions.size() == 1; }));
        QCOMPARE(m_options.last(), (QPair<QString, QStringList>("News 1", {"play", "remove"})));
        QCOMPARE(m_questions[0][1], QString("Delete this recording? It is deleted from This TV too."));
        // There is no event to wait for when nothing should happen, so a short pause gives an
        // unwanted removal time to show.
        test::settle(20);
        QVERIFY(m_rig->rec->recording("1"));
        m_confirm = true;
        m_page->openOptions("rec-1");
        QVERIFY(test::waitFor([&] { return !m_rig->rec->recording("1"); }));
        // Both part files have to go, not just the first one.
        for (const TvRecordingPart &p : parts)
            QVERIFY(!QFile::exists(*p.local));
        QVERIFY(test::waitFor([&] { return m_page->rowKeys() == QStringList{"rec-2"}; }));

        QCOMPARE(role("rec-2", TvDownloadRowsModel::StatusRole).toString(), QString("Couldn't reach NAS; on this TV"));
        QVERIFY(role("rec-2", TvDownloadRowsModel::FailedRole).toBool());
        m_optionAnswer = "retry";
        m_page->openOptions("rec-2");
        // Clearing the flag is what is checked, not that the sending succeeds; the row then loses
        // its failed mark as well.
        QVERIFY(test::waitFor([&] { return !m_rig->rec->recording("2")->failed; }));
        QCOMPARE(m_options.last().second, (QStringList{"play", "retry", "remove"}));
        QVERIFY(test::waitFor([&] { return !role("rec-2", TvDownloadRowsModel::FailedRole).toBool(); }));

        m_optionAnswer = "remove";
        // Works on the recording just sent again, and its question is the server's one. With the
        // last recording gone the page counts as empty.
        m_page->openOptions("rec-2");
        QVERIFY(test::waitFor([&] { return !m_rig->rec->recording("2"); }));
        QCOMPARE(m_questions.last()[0], QString("Remove from List"));
        QVERIFY(test::waitFor([&] { return m_page->empty(); }));
    }

    // A recording in progress: the record dot, no play icon, its length moving on each second;
    // OK opens an options sheet without entries.
    void aRecordingInProgress() {
        // An empty list is loaded, so the recording started below is the only one.
        start({});
        // Has to be set before the recorder starts, because the id is the start time in
        // milliseconds since the epoch.
        ManualClockScope clock(kStart.toMSecsSinceEpoch());
        test::HandUpstream up(QByteArray(kTsPacket * 10, 'x'));
        QVERIFY(test::await(m_rig->rec->start(nullptr, "News 5", QString("live:news"), m_rig->tv(), up.url())));
        const QString id = m_rig->rec->currentRecording()->id;
        QCOMPARE(id, QString::number(kStart.toMSecsSinceEpoch()));
        clock.clock.advance(10000);
        open();
        const QString key = "rec-" + id;
        QCOMPARE(m_page->rowKeys(), QStringList{key});
        QVERIFY(role(key, TvDownloadRowsModel::RecordingRole).toBool());
        QVERIFY(!role(key, TvDownloadRowsModel::PlayableRole).toBool());
        QCOMPARE(role(key, TvDownloadRowsModel::StatusRole).toString(), QString("Recording · 00:10"));
        // Only the clock moves, with no rebuild() and no wait, and both lines already show 00:11;
        // the length has to follow the clock when the row is read.
        clock.clock.advance(1000);
        QCOMPARE(role(key, TvDownloadRowsModel::StatusRole).toString(), QString("Recording · 00:11"));
        QCOMPARE(role(key, TvDownloadRowsModel::SubRole).toString(), QString("07.12.2026 09:05 · 00:11"));
        // The same call plays a finished recording; for a running one it opens the sheet, and
        // nothing plays.
        m_page->activate(key);
        QVERIFY(test::waitFor([&] { return m_options.size() == 1; }));
        QCOMPARE(m_options[0], (QPair<QString, QStringList>("News 5", {})));
        QVERIFY(m_played.isEmpty());
    }
};

QTEST_MAIN(TestTvDownloadsRecordings)
#include "tst_tv_downloads_recordings.moc"
