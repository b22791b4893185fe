// The Downloads page over a real app state (two saved accounts, one open) and a real download
// service with a scripted facility: its groups and sections, the status lines, the buttons, the
// orphans, the VOD target and queue, the play flows and the rows changing in place.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"
#include "l10n/ui_language.h"
#include "support/fake_download_facility.h"
#include "support/test_support.h"
#include "ui/downloads/downloads_screen.h"
#include "ui/netplayer/network_player_screen.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_catalog_fixture.h"
#include "ui/shell_test_context.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using S = OfflineStatus;
using M = DownloadsListModel;

namespace {

// Milliseconds in 64 bits. The 30 * kDay used below is 2,592,000,000, which is more than a 32-bit
// int can hold.
constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;

void setLanguage(bool turkish) { UiLanguage::instance()->setLocale(QLocale(turkish ? "tr_TR" : "en_US")); }

// Builds a movie record of the given account and state. The tests change single fields afterwards
// for episodes, uploads and adult titles.
OfflineItem record(const QString &id, const QString &profile, S status, qint64 order = 0) {
    OfflineItem i;
    i.id = id;
    i.profileId = profile;
    // Cuts the three letters "off" from the id, so "off12" gets the key "movie:12". An id needs
    // that prefix to give a sensible key.
    i.key = "movie:" + id.mid(3);
    i.itemKey = i.key;
    i.title = "T " + id;
    i.file = id + ".mp4";
    i.status = status;
    i.order = order;
    // A done record is complete and finished at this moment, so it has its whole keeping time
    // ahead and is listed. A test that wants an expired one moves finishedAtMs back.
    if (status == S::done) {
        i.progress = 1;
        i.finishedAtMs = Clock::nowMs();
    }
    return i;
}

}  // namespace

class TestDownloadsScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClockScope> m_clock;
    // Owns the app state that the page, the context and the tests reach through state(), so it has
    // to outlive m_page.
    std::unique_ptr<test::ShellApp> m_app;
    std::shared_ptr<test::ShellTestContext> m_ctx;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DownloadService> m_downloads;
    // Not owned: the facility belongs to the download service once it is handed over. The pointer
    // must be set again when the service is replaced.
    test::FakeDownloadFacility *m_f = nullptr;
    // Holds plain pointers to the state and the service, so it is destroyed before either of them.
    std::unique_ptr<DownloadsScreenModel> m_page;
    // The account that init() opens. m_b is saved but not open, and the profile id "gone" used in
    // the records belongs to neither, which makes those records orphans.
    const Profile m_a = test::shellProfile("pa", "Home TV");
    const Profile m_b = test::shellProfile("pb", "Work");

    AppState *state() const { return m_app->state.get(); }
    // Also called again after a test has put another service in place, because a page keeps the
    // pointer it was given. It gets no adult lock here; the test that needs one sets the services
    // again.
    void makePage() {
        m_page = std::make_unique<DownloadsScreenModel>();
        m_page->setServices(state(), m_downloads.get(), nullptr);
        m_page->setContext(m_ctx);
    }
    // The page's lines as "key" or "key|status" for rows.
    QStringList lines() {
        // Rebuilding first brings the rows up to date at once, without waiting for the event loop.
        // Tests that check whether the page updates by itself must read rows() directly instead.
        m_page->rebuild();
        QStringList out;
        const M *rows = m_page->rows();
        for (int r = 0; r < rows->rowCount(); ++r)
            out << rows->value(r, M::KeyRole).toString();
        return out;
    }
    QVariant role(const QString &id, int role) {
        m_page->rebuild();
        // The row is looked up by its key on every call, since a rebuild may have moved it.
        const int r = m_page->rows()->indexOf("row:" + id);
        return m_page->rows()->value(r, role);
    }
    // Stores the record as it is, past the usual queuing. With an id that is already there it
    // updates that record, which rowsChangeInPlace() uses to finish a download.
    void put(const OfflineItem &i) { m_downloads->place(i); }
    // Puts a small file where the service expects this record's copy. A few bytes are enough, as
    // the tests need it to exist and not to play. It is closed when f goes out of scope, before
    // the caller goes on.
    QString writeFile(const OfflineItem &i) {
        const QString path = *m_downloads->pathOf(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("video");
        return path;
    }

private Q_SLOTS:
    void init() {
        setLanguage(false);
        // The clock comes first, so that everything built after it, and the finish times in
        // record(), use the manual time.
        m_clock = std::make_unique<ManualClockScope>();
        m_app = std::make_unique<test::ShellApp>();
        QVERIFY(m_app->start({m_a, m_b}));
        // Both accounts are saved but only this one is opened, which puts records of "pb" under
        // the other accounts.
        QVERIFY(m_app->openAndIdle(m_a));
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->appState = state();
        m_dir = std::make_unique<QTemporaryDir>();
        m_downloads = std::make_unique<DownloadService>();
        auto f = std::make_unique<test::FakeDownloadFacility>();
        // The pointer is taken before the move below; afterwards f is empty.
        m_f = f.get();
        m_downloads->setFacility(std::move(f));
        // The service has to finish loading its folder before the page is built on it.
        QVERIFY(test::await(m_downloads->init(m_dir->path())));
        makePage();
    }
    void cleanup() {
        // Ends the flows still open in the context, and the short pause lets their coroutines run
        // out while the objects they use still exist.
        m_ctx->finishAll();
        test::settle(20);
        // From here the order is the reverse of init(): the page goes before the service and the
        // state it points to, and the clock goes last because the others may still read the time.
        m_page.reset();
        m_downloads.reset();
        m_ctx.reset();
        m_app.reset();
        m_clock.reset();
        setLanguage(false);
    }

    void theGroupsAndSectionsInOrder() {
        // Ids grow with the time of queuing: a larger id is newer.
        put(record("off10", "pa", S::done));
        // The order numbers 5 here and 2 for off14 run against the ids, so the test can tell which
        // of the two sorts the queue.
        put(record("off11", "pa", S::queued, 5));
        put(record("off12", "pa", S::failed));
        put(record("off13", "pa", S::running));
        put(record("off14", "pa", S::queued, 2));
        put(record("off15", "pa", S::paused));
        put(record("off16", "pa", S::done));
        put(record("off17", "pa", S::uploading));
        OfflineItem old = record("off18", "pa", S::done);
        old.finishedAtMs = Clock::nowMs() - 30 * kDay;  // expired: never listed
        put(old);
        put(record("off20", "pb", S::done));
        put(record("off21", "pb", S::queued, 9));
        put(record("off30", "gone", S::done));
        // In transfer the running one leads, then the queue by its order number: off14 (2) before
        // off11 (5). In ready the failed off12 comes first although its id is smaller, then the
        // done ones from the newest, off16 before off10. Another account's records follow without
        // section headers, its queued one first.
        const QStringList want{"header:uploading", "row:off17", "header:transfer", "row:off13", "row:off14", "row:off11",
                               "header:paused",    "row:off15", "header:ready",    "row:off12", "row:off16", "row:off10",
                               "header:others",    "note:others", "account:pb",    "row:off21", "row:off20",
                               "header:removed",   "note:removed", "row:off30"};
        QCOMPARE(lines(), want);
        QCOMPARE(m_page->rows()->value(0, M::TextRole).toString(), QString("UPLOADING TO SERVER"));
        // The number counts that account's listed records, here off20 and off21.
        QCOMPARE(m_page->rows()->value(m_page->rows()->indexOf("account:pb"), M::TextRole).toString(), QString("Work · 2"));
        QCOMPARE(m_page->rows()->value(m_page->rows()->indexOf("account:pb"), M::SwitchTextRole).toString(),
                 QString("Switch to Work"));
        QVERIFY(!m_page->empty());
        // Header texts are part of the rows, so the language change is followed by a rebuild
        // before they are read.
        setLanguage(true);
        m_page->rebuild();
        QCOMPARE(m_page->rows()->value(0, M::TextRole).toString(), QString::fromUtf8("SUNUCUYA YÜKLENİYOR"));
        QCOMPARE(m_page->rows()->value(m_page->rows()->indexOf("account:pb"), M::SwitchTextRole).toString(),
                 QString::fromUtf8("Work hesabına geç"));
    }

    // A queue file as a user's disk holds it, loaded by the service: the groups, their order and
    // every row's texts and buttons, in both languages.
    void aQueueFileListedByStateAndAccount() {
        QTemporaryDir support;
        QVERIFY(QFile::copy(test::sourceDir() + "/tests/fixtures/offline/offline.json", support.filePath("offline.json")));
        // QFile::copy() takes the permissions along, so a copy from a read-only source tree could
        // not be written by the service. This makes it writable.
        QFile::setPermissions(support.filePath("offline.json"), QFile::ReadOwner | QFile::WriteOwner);
        // The page points to the service that the next line destroys, so it goes first. m_f is set
        // again below for the same reason.
        m_page.reset();
        m_downloads = std::make_unique<DownloadService>();
        auto f = std::make_unique<test::FakeDownloadFacility>();
        DownloadTask held;
        held.taskId = "off1767000000000105";  // the running one's transfer lives on
        // The task is known to the facility before init() runs, so the service finds it while
        // loading and record 105 stays under the running transfers.
        f->tasks.insert(held.taskId, held);
        m_f = f.get();
        m_downloads->setFacility(std::move(f));
        QVERIFY(test::await(m_downloads->init(support.path())));
        makePage();
        // Only the last three digits differ: id(105) is "off1767000000000105".
        const auto id = [](int n) { return QString("off1767000000000%1").arg(n); };
        const auto row = [&](int n) { return "row:" + id(n); };
        // 107 stands before 106 because it is first in the queue, as its text "#1" shows, although
        // its id is larger. The failed 109 and 104 lead the ready section, then the done ones
        // follow by falling id. The removed account keeps the same pattern: 303 failed, 302
        // waiting, 301 done.
        const QStringList want{"header:transfer", row(105), row(107), row(106),
                               "header:paused",   row(108),
                               // the interrupted upload reads as failed after a restart
                               "header:ready",    row(109), row(104), row(111), row(110), row(102), row(101),
                               "header:others",   "note:others", "account:pb", row(202), row(201),
                               "header:removed",  "note:removed", row(303), row(302), row(301)};
        QCOMPARE(lines(), want);  // 103 expired a day ago

        struct Line {
            int n;
            const char *english;
            const char *turkish;
        };
        // Queue places are counted for each account on its own: 107 is "#1" in the open account
        // and 202 is "#1" in the other. The countdowns can be compared exactly because the manual
        // clock stands still.
        const Line texts[] = {
            {105, "Downloading 42%", "İndiriliyor %42"},
            {107, "In queue · #1", "Sırada · 1."},
            {106, "In queue · #2", "Sırada · 2."},
            {108, "Paused", "Duraklatıldı"},
            {109, "Server upload failed · retry", "Sunucuya yükleme başarısız · tekrar dene"},
            {104, "Download failed.", "İndirme başarısız."},
            {111, "Deleted in 6 d 23 h", "6 gün 23 sa sonra silinecek"},
            {110, "Saved to NAS", "NAS sunucusuna kaydedildi"},
            {102, "Deleted in 6 d 0 h", "6 gün 0 sa sonra silinecek"},
            {101, "700 MB · Deleted in 6 d 21 h", "700 MB · 6 gün 21 sa sonra silinecek"},
            {202, "In queue · #1", "Sırada · 1."},
            {303, "Download failed.", "İndirme başarısız."},
            {302, "Can't continue: its IPTV account was removed", "Devam edemez: IPTV hesabı silindi"},
            {301, "Deleted in 6 d 19 h", "6 gün 19 sa sonra silinecek"},
        };
        // role() rebuilds the list before it reads, so each pass sees texts made in the language
        // just set.
        for (bool turkish : {false, true}) {
            setLanguage(turkish);
            for (const Line &l : texts)
                QCOMPARE(role(id(l.n), M::StatusRole).toString(), QString::fromUtf8(turkish ? l.turkish : l.english));
            // 107 is to be sent to a server once downloaded and says so in the extra text. 106 has
            // no destination, and its extra text is empty.
            QCOMPARE(role(id(107), M::ExtraRole).toString(), QString::fromUtf8(turkish ? "NAS sunucusuna" : "To NAS"));
        }
        setLanguage(false);
        QCOMPARE(role(id(106), M::ExtraRole).toString(), QString());
        QCOMPARE(role(id(111), M::SubRole).toString(), QString::fromUtf8("S1 E4 · Home"));
        // The error mark goes with a failure of either kind, a failed upload (109) or a failed
        // download (104), and also with one whose account was removed (303).
        for (int n : {109, 104, 303})
            QVERIFY(role(id(n), M::StatusErrorRole).toBool());

        // The buttons of each row: move, pause, resume, retry, play (delete is always there).
        struct Buttons {
            int n;
            const char *shown;
        };
        // The words stand in the order in which the loop below collects them, as the two strings
        // are compared whole. Retry is offered for the failed upload (109) but not for the failed
        // download (104), and the copy saved to a server (110) can't be played here.
        const Buttons buttons[] = {
            {105, "pause"},        {107, "move pause"}, {106, "move pause"}, {108, "resume"},
            {109, "retry"},        {104, ""},           {111, "play"},       {110, ""},
            {101, "play"},         {202, "move pause"}, {201, ""},           {303, ""},
            {302, ""},             {301, ""},  // its file is not on the disk
        };
        for (const Buttons &b : buttons) {
            QStringList got;
            if (role(id(b.n), M::ShowMoveRole).toBool())
                got << "move";
            if (role(id(b.n), M::ShowPauseRole).toBool())
                got << "pause";
            if (role(id(b.n), M::ShowResumeRole).toBool())
                got << "resume";
            if (role(id(b.n), M::ShowRetryRole).toBool())
                got << "retry";
            if (role(id(b.n), M::PlayableRole).toBool())
                got << "play";
            // The check sits on one line for all rows, so the message names the record and the
            // buttons it did show.
            QVERIFY2(got.join(' ') == QLatin1String(b.shown), qPrintable(id(b.n) + ": " + got.join(' ')));
        }
        QVERIFY(role(id(105), M::BarRole).toBool() && !role(id(105), M::IndeterminateRole).toBool());
        QCOMPARE(role(id(105), M::ProgressRole).toDouble(), 0.42);
        // A bar at 0 % would say nothing for a paused download, so there is none.
        QVERIFY(!role(id(108), M::BarRole).toBool());  // paused at 0 %
    }

    // The rows are fed to downloadStatusLine() directly. The status travels as an int and is cast
    // back to the enum. An empty dst is not the same as "-": it means a destination whose name is
    // unknown.
    void theStatusLine_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("orphan");
        QTest::addColumn<QString>("dst");  // "-": none
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("up");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::addColumn<bool>("error");
        const auto u = [](const char *s) { return QString::fromUtf8(s); };
        // For an orphan that still waits, the removed account comes before the usual text: neither
        // the queue place nor "Paused" is shown. It is not marked as an error.
        QTest::newRow("orphan queued") << int(S::queued) << true << "-" << 0.0 << 0.0 << qint64(0)
                                       << "Can't continue: its IPTV account was removed" << u("Devam edemez: IPTV hesabı silindi") << false;
        QTest::newRow("orphan paused") << int(S::paused) << true << "-" << 0.4 << 0.0 << qint64(0)
                                       << "Can't continue: its IPTV account was removed" << u("Devam edemez: IPTV hesabı silindi") << false;
        QTest::newRow("queued") << int(S::queued) << false << "-" << 0.0 << 0.0 << qint64(0) << "In queue · #3" << u("Sırada · 3.") << false;
        // The percentage is rounded and not cut off: 0.456 reads 46%, not 45%.
        QTest::newRow("running") << int(S::running) << false << "-" << 0.456 << 0.0 << qint64(0) << "Downloading 46%"
                                 << u("İndiriliyor %46") << false;
        // A destination without a name falls back to the general word for a server. The percentage
        // comes from the upload progress, 0.25, and not from the finished download's 1.0.
        QTest::newRow("uploading, no name") << int(S::uploading) << false << "" << 1.0 << 0.25 << qint64(0)
                                            << "Uploading to server · 25%" << u("Sunucuya yükleniyor · %25") << false;
        QTest::newRow("uploading") << int(S::uploading) << false << "NAS" << 1.0 << 0.5 << qint64(0) << "Uploading to NAS · 50%"
                                   << u("NAS sunucusuna yükleniyor · %50") << false;
        QTest::newRow("paused") << int(S::paused) << false << "-" << 0.3 << 0.0 << qint64(0) << "Paused" << u("Duraklatıldı") << false;
        QTest::newRow("failed") << int(S::failed) << false << "-" << 0.3 << 0.0 << qint64(0) << "Download failed."
                                << u("İndirme başarısız.") << true;
        // The destination makes the difference: with one a failure is the upload's and offers a
        // retry, without one it reads as a failed download.
        QTest::newRow("failed upload") << int(S::failed) << false << "NAS" << 1.0 << 0.0 << qint64(0)
                                       << "Server upload failed · retry" << u("Sunucuya yükleme başarısız · tekrar dene") << true;
        QTest::newRow("done, size unknown") << int(S::done) << false << "-" << 1.0 << 0.0 << qint64(0) << "Deleted in R"
                                            << u("R sonra silinecek") << false;
        // 1536 bytes are 1.5 times 1024, hence "1.5 KB". A size of 0 counts as unknown, and the
        // row above leaves it out together with its separator.
        QTest::newRow("done with size") << int(S::done) << false << "-" << 1.0 << 0.0 << qint64(1536) << "1.5 KB · Deleted in R"
                                        << u("1.5 KB · R sonra silinecek") << false;
        // A copy saved to a server shows neither its size, though 10 bytes are known, nor a
        // countdown.
        QTest::newRow("saved to a server") << int(S::done) << false << "NAS" << 1.0 << 1.0 << qint64(10) << "Saved to NAS"
                                           << u("NAS sunucusuna kaydedildi") << false;
        // A finished download needs its account no more, so the orphan flag changes nothing in its
        // line.
        QTest::newRow("orphan done") << int(S::done) << true << "-" << 1.0 << 0.0 << qint64(0) << "Deleted in R"
                                     << u("R sonra silinecek") << false;
    }
    void theStatusLine() {
        QFETCH(int, status);
        QFETCH(bool, orphan);
        QFETCH(QString, dst);
        QFETCH(double, p);
        QFETCH(double, up);
        QFETCH(qint64, bytes);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        QFETCH(bool, error);
        OfflineItem i = record("off1", "pa", S(status));
        i.progress = p;
        i.uploadProgress = up;
        i.bytes = bytes;
        // Anything but "-" sets the destination id, also the empty name, which is how the nameless
        // upload comes about.
        if (dst != "-") {
            i.destId = QString("nas");
            i.destName = dst;
        }
        // 3 is the place in the queue and "R" stands for the remaining time. Both are passed in,
        // so the line is checked without a page, a queue or a clock.
        const DownloadStatusLine en = downloadStatusLine(i, orphan, 3, "R", false);
        QCOMPARE(en.text, english);
        QCOMPARE(en.error, error);
        QCOMPARE(downloadStatusLine(i, orphan, 3, "R", true).text, turkish);
    }

    // A failed upload names a full server (507); every other cause keeps the general line.
    void aFailedUploadNamesAFullServer_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("507") << "http-507" << "The server is full · retry" << "Sunucu dolu · tekrar dene";
        // "http-500" is among the general causes, so it is the exact code 507 that gets its own
        // text and not every HTTP failure.
        for (const char *cause : {"", "auth", "unreachable", "http-500", "failed"})
            QTest::newRow(cause) << cause << "Server upload failed · retry"
                                 << QString::fromUtf8("Sunucuya yükleme başarısız · tekrar dene");
    }
    void aFailedUploadNamesAFullServer() {
        QFETCH(QString, cause);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        OfflineItem i = record("off1", "pa", S::failed);
        // The destination makes this a failed upload; the cause then picks between the two texts.
        // Both kinds stay marked as errors.
        i.destId = QString("nas");
        i.destName = "NAS";
        i.uploadError = cause;
        const DownloadStatusLine en = downloadStatusLine(i, false, 3, "R", false);
        QCOMPARE(en.text, english);
        QVERIFY(en.error);
        QCOMPARE(downloadStatusLine(i, false, 3, "R", true).text, turkish);
    }

    // English needs the singular for 1 and the plural for 7 and 30. Turkish keeps the noun
    // unchanged after a number, so its column holds only the digits.
    void theRetentionInTheTexts_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("1") << 1 << "1 day" << "1";
        QTest::newRow("7") << 7 << "7 days" << "7";
        QTest::newRow("30") << 30 << "30 days" << "30";
    }
    void theRetentionInTheTexts() {
        QFETCH(int, days);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        // Set on the service, not on the page. The page's texts must show the new value, and later
        // the new language, without a rebuild in between.
        m_downloads->applyRetentionDays(days);
        QVERIFY(m_page->infoText().contains("deleted automatically " + english + " after it finishes"));
        QVERIFY(m_page->footerText().endsWith("deleted after " + english + "."));
        setLanguage(true);
        QVERIFY(m_page->infoText().contains(QString::fromUtf8("tamamlandıktan ") + turkish + QString::fromUtf8(" gün sonra")));
        QVERIFY(m_page->footerText().contains(QString::fromUtf8("kalır ve ") + turkish + QString::fromUtf8(" gün sonra silinir.")));
    }

    void movingIsOfferedInsideTheQueue() {
        put(record("off1", "pa", S::queued, 1));
        // A lone queued download still shows the move buttons, but has nowhere to go in either
        // direction.
        QCOMPARE(role("off1", M::ShowMoveRole).toBool(), true);
        QCOMPARE(role("off1", M::CanUpRole).toBool(), false);
        QCOMPARE(role("off1", M::CanDownRole).toBool(), false);
        put(record("off2", "pa", S::queued, 2));
        put(record("off3", "pa", S::queued, 3));
        put(record("off4", "pa", S::running));
        // With three in the queue the first can go down, the last can go up and the middle one
        // both ways. The running off4 is in the same section but is not a place to move to: off1
        // still can't go up.
        QCOMPARE(role("off1", M::CanUpRole).toBool(), false);
        QCOMPARE(role("off1", M::CanDownRole).toBool(), true);
        QCOMPARE(role("off2", M::CanUpRole).toBool(), true);
        QCOMPARE(role("off2", M::CanDownRole).toBool(), true);
        QCOMPARE(role("off3", M::CanUpRole).toBool(), true);
        QCOMPARE(role("off3", M::CanDownRole).toBool(), false);
        QCOMPARE(role("off4", M::ShowMoveRole).toBool(), false);
        QCOMPARE(role("off4", M::ShowPauseRole).toBool(), true);
        // Another account's queued download: the moves are there, both off.
        put(record("off5", "pb", S::queued, 4));
        put(record("off6", "pb", S::queued, 5));
        QCOMPARE(role("off5", M::ShowMoveRole).toBool(), true);
        // off6 follows off5 in that account's queue, so the move is off because the account is not
        // open and not for lack of a neighbour.
        QCOMPARE(role("off5", M::CanDownRole).toBool(), false);
        QCOMPARE(role("off6", M::CanUpRole).toBool(), false);
        m_page->moveDown("off1");
        // mid(1, 4) skips the section header. The running off4 stays on top, and off1 and off2
        // have changed places.
        QCOMPARE(lines().mid(1, 4), (QStringList{"row:off4", "row:off2", "row:off1", "row:off3"}));
    }

    void theProgressBar_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("up");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<bool>("indeterminate");
        // A paused download shows a bar only once it has progress, while a running one shows it
        // from the start, moving without a value until the first progress arrives.
        QTest::newRow("paused at 0") << int(S::paused) << 0.0 << 0.0 << false << false;
        QTest::newRow("paused at 30") << int(S::paused) << 0.3 << 0.0 << true << false;
        QTest::newRow("running at 0") << int(S::running) << 0.0 << 0.0 << true << true;
        QTest::newRow("running at 40") << int(S::running) << 0.4 << 0.0 << true << false;
        // An upload is measured by its own progress: the download stands at 1.0, yet at upload 0
        // the bar has no value to show.
        QTest::newRow("uploading at 0") << int(S::uploading) << 1.0 << 0.0 << true << true;
        QTest::newRow("queued") << int(S::queued) << 0.0 << 0.0 << false << false;
    }
    void theProgressBar() {
        QFETCH(int, status);
        QFETCH(double, p);
        QFETCH(double, up);
        QFETCH(bool, bar);
        QFETCH(bool, indeterminate);
        // Unlike theStatusLine(), this goes through the service and the page, because the bar is
        // decided in the list's rows.
        OfflineItem i = record("off1", "pa", S(status));
        i.progress = p;
        i.uploadProgress = up;
        put(i);
        QCOMPARE(role("off1", M::BarRole).toBool(), bar);
        QCOMPARE(role("off1", M::IndeterminateRole).toBool(), indeterminate);
    }

    void orphansAndOtherAccounts() {
        put(record("off1", "gone", S::queued, 1));
        put(record("off2", "gone", S::paused));
        const OfflineItem kept = record("off3", "gone", S::done);
        put(kept);
        // off3 gets its file and off4 does not. That is the one difference between them, and it
        // decides whether Play is offered.
        writeFile(kept);
        put(record("off4", "gone", S::done));  // its file is gone
        OfflineItem sent = record("off5", "pa", S::done);
        sent.destId = QString("nas");
        sent.destName = "NAS";
        put(sent);
        const OfflineItem theirs = record("off6", "pb", S::done);
        put(theirs);
        writeFile(theirs);
        // The mark goes into the open account's store, although the record belongs to "pb". off6
        // must still read as unwatched, since this store says nothing about what the other account
        // has seen.
        state()->user()->markWatched(theirs.key);
        const OfflineItem mine = record("off7", "pa", S::done);
        put(mine);
        writeFile(mine);
        state()->user()->markWatched(mine.key);

        for (const char *id : {"off1", "off2"}) {
            QCOMPARE(role(id, M::StatusRole).toString(), QString("Can't continue: its IPTV account was removed"));
            // An orphan that waits can't be moved, paused, resumed, played or retried. The message
            // names the record at which the loop stopped.
            for (int r : {M::ShowMoveRole, M::ShowPauseRole, M::ShowResumeRole, M::PlayableRole, M::ShowRetryRole})
                QVERIFY2(!role(id, r).toBool(), id);
        }
        QCOMPARE(role("off3", M::PlayableRole).toBool(), true);
        QCOMPARE(role("off4", M::PlayableRole).toBool(), false);
        QCOMPARE(role("off5", M::StatusRole).toString(), QString("Saved to NAS"));
        QCOMPARE(role("off5", M::PlayableRole).toBool(), false);
        // The file is on the disk, but the copy belongs to a saved account that is not open. It
        // becomes playable after the switch below.
        QCOMPARE(role("off6", M::PlayableRole).toBool(), false);
        QCOMPARE(role("off6", M::WatchedRole).toBool(), false);
        QCOMPARE(role("off7", M::PlayableRole).toBool(), true);
        QCOMPARE(role("off7", M::WatchedRole).toBool(), true);
        // Watching a copy to its end elsewhere marks its row: the page follows the account.
        const OfflineItem later = record("off8", "pa", S::done);
        put(later);
        QCOMPARE(role("off8", M::WatchedRole).toBool(), false);
        state()->user()->markWatched(later.key);
        // Reads the rows directly on purpose. role() would rebuild the list and hide a page that
        // missed the change in the account's store.
        QVERIFY(test::waitFor([&] {
            return m_page->rows()->value(m_page->rows()->indexOf("row:off8"), M::WatchedRole).toBool();
        }));

        // Switching to the other account makes its copies the active group.
        m_page->switchTo("pb");
        // The switch runs on after the call returns, so the test waits for the account itself and
        // then gives the page a moment to follow.
        QVERIFY(test::waitFor([&] { return state()->active() && state()->active()->id() == "pb"; }));
        test::settle(20);
        const QStringList now = lines();
        QCOMPARE(now.first(), QString("header:ready"));
        QCOMPARE(now.at(1), QString("row:off6"));
        QCOMPARE(role("off6", M::PlayableRole).toBool(), true);
        // The accounts have changed sides: the one open before is now listed under the others.
        QVERIFY(now.contains("account:pa"));
    }

    void nothingListedIsTheEmptyPage() {
        QVERIFY(m_page->empty());
        QCOMPARE(m_page->rows()->rowCount(), 0);
        QCOMPARE(m_page->emptyTitle(), QString("Nothing downloaded yet"));
        // A held queue with nothing in it is still the empty page.
        QVERIFY(test::await(m_downloads->setQueuePaused(true)));
        test::settle(10);
        QVERIFY(m_page->empty());
        put(record("off1", "pa", S::queued));
        // No rebuild here: the page has to notice the new record by itself within a turn of the
        // event loop.
        test::settle(10);
        QVERIFY(!m_page->empty());
        QCOMPARE(m_page->queueButtonText(), QString("Resume queue"));
        QCOMPARE(m_page->heldNote(), QString::fromUtf8("Queue paused — nothing downloads until you resume it."));
        m_page->toggleQueue();
        test::settle(10);
        // The toggle must reach the service. The button text and the note then follow from the
        // service's state.
        QVERIFY(!m_downloads->queuePaused());
        QCOMPARE(m_page->queueButtonText(), QString("Pause queue"));
        QVERIFY(m_page->heldNote().isEmpty());
    }

    void rowsChangeInPlace() {
        // The open account and a source for the stream address are set before pump(), so that it
        // can start off200. The transfer itself is scripted through m_f.
        m_downloads->setActiveProfile(QString("pa"));
        m_downloads->streamUrlFor = [](const OfflineItem &) { return std::optional<QString>("http://127.0.0.1:9/x"); };
        // Twenty finished rows around the running one, so that redrawing the whole list for a
        // single progress report would show up in the signals.
        for (int k = 0; k < 20; ++k)
            put(record(QString("off%1").arg(100 + k), "pa", S::done));
        OfflineItem run = record("off200", "pa", S::queued, 1);
        put(run);
        m_downloads->pump();
        test::settle(10);
        QCOMPARE(m_downloads->byId("off200")->status, S::running);
        // Draws the list before the spies are attached, so the first filling is not counted.
        lines();
        QSignalSpy resets(m_page->rows(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(m_page->rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(m_page->rows(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(m_page->rows(), &QAbstractItemModel::dataChanged);
        for (int k = 1; k <= 10; ++k) {
            // k / 20.0 climbs from 0.05 to 0.5, which gives the "50%" checked below.
            m_f->progress("off200", k / 20.0, 1000);
            test::settle(5);
        }
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(removes.count(), 0);
        // At least one and not ten, as several reports may be drawn together.
        QVERIFY(changes.count() >= 1);
        // The first argument of dataChanged is the top left index. It must be the running
        // download's row each time; a change starting at another row means too much was redrawn.
        for (const QList<QVariant> &c : changes)
            QCOMPARE(c.at(0).toModelIndex().row(), m_page->rows()->indexOf("row:off200"));
        QCOMPARE(role("off200", M::StatusRole).toString(), QString("Downloading 50%"));
        // A report and another change in the same turn: the other change is drawn too, and so is
        // the report.
        m_f->progress("off200", 0.6, 1000);
        // No pause between this and the report above, so both fall into the same turn. One
        // insertion and "60%" show that neither swallowed the other.
        put(record("off203", "pa", S::queued, 4));
        test::settle(10);
        QCOMPARE(inserts.count(), 1);
        QVERIFY(m_page->rows()->indexOf("row:off203") >= 0);
        QCOMPARE(role("off200", M::StatusRole).toString(), QString("Downloading 60%"));
        m_f->progress("off200", 0.65, 1000);
        test::settle(10);
        QCOMPARE(role("off200", M::StatusRole).toString(), QString("Downloading 65%"));
        // A move is a move.
        put(record("off201", "pa", S::queued, 2));
        put(record("off202", "pa", S::queued, 3));
        // Draws the two new rows first. Otherwise their insertion would still be pending and be
        // counted with the move.
        lines();
        QSignalSpy moves(m_page->rows(), &QAbstractItemModel::rowsMoved);
        inserts.clear();
        // off202 has order 3 and goes one place up, ahead of off201 with 2. The view must see one
        // row moved, not a removal and an insertion.
        m_downloads->move("off202", -1);
        test::settle(10);
        QCOMPARE(moves.count(), 1);
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(resets.count(), 0);
        // A finished download moves to the ready section: its row travels, it is not made anew.
        removes.clear();
        moves.clear();
        // Starts from the stored record so that what the transfer reported is kept: the 1000 bytes
        // appear in the row's last text.
        OfflineItem finished = *m_downloads->byId("off200");
        finished.status = S::done;
        finished.progress = 1;
        finished.finishedAtMs = Clock::nowMs();
        put(finished);
        test::settle(10);
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(removes.count(), 0);
        // At least one, because the place of the row is what counts and not the number of steps
        // that bring it there.
        QVERIFY(moves.count() >= 1);
        QCOMPARE(resets.count(), 0);
        const QStringList after = lines();
        QVERIFY(after.indexOf("row:off200") > after.indexOf("header:ready"));
        // Finished at the current manual time, so the whole keeping time of 7 days is left.
        QCOMPARE(role("off200", M::StatusRole).toString(), QString("1000 B · Deleted in 7 d 0 h"));
    }

    // The limit is exclusive: at 15,000 ms the title starts from the beginning, at 15,001 ms it
    // resumes right there. 3,550,000 of 3,600,000 ms leaves 50 seconds, which counts as finished
    // and starts over.
    void theVodTarget_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("start");
        QTest::newRow("15 000 ms") << qint64(15000) << qint64(3600000) << qint64(0);
        QTest::newRow("15 001 ms") << qint64(15001) << qint64(3600000) << qint64(15001);
        QTest::newRow("finished") << qint64(3550000) << qint64(3600000) << qint64(0);
    }
    void theVodTarget() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(qint64, start);
        test::ShellCatalog c;
        OfflineItem movie = record("off1", "pa", S::done);
        // The record gets the key of a title that is in the catalog, since the target is found by
        // itemKey.
        movie.itemKey = movie.key = c.heat->key;
        state()->user()->saveProgress(movie.key, position, duration);
        std::optional<VodTarget> t = DownloadsScreenModel::targetFor(movie, c.catalog.get(), state()->user());
        QVERIFY(t);
        QCOMPARE(t->item, ItemPtr(c.heat));
        QVERIFY(!t->episode);
        QCOMPARE(t->startMs, start);

        OfflineItem ep = record("off2", "pa", S::done);
        // For an episode the two keys differ: itemKey names the series to look up in the catalog,
        // key the episode under which the progress is kept.
        ep.itemKey = c.lost->key;
        ep.key = "ep:701";
        ep.episode = Json::parse(R"({"id":"701","number":4,"title":"Home"})");
        state()->user()->saveProgress("ep:701", position, duration);
        t = DownloadsScreenModel::targetFor(ep, c.catalog.get(), state()->user());
        QVERIFY(t && t->episode);
        QCOMPARE(t->episode->id, QString("701"));
        // The JSON holds neither season nor extension. The season falls back to 1, and "mp4"
        // agrees with the record's file name, off2.mp4.
        QCOMPARE(t->episode->season, 1);
        QCOMPARE(t->episode->episodeNum, 4);
        QCOMPARE(t->episode->containerExtension, QString("mp4"));
        QCOMPARE(t->startMs, start);

        OfflineItem gone = movie;
        gone.itemKey = "movie:999";
        // A title that has left the catalog gives no target at all, so play() has to be ready for
        // an empty result.
        QVERIFY(!DownloadsScreenModel::targetFor(gone, c.catalog.get(), state()->user()));
    }

    void theVodQueueKeepsTheTappedOne() {
        test::ShellCatalog c;
        const auto copy = [&](const char *id, const ItemPtr &item, S st = S::done) {
            OfflineItem i = record(id, "pa", st);
            // Without an item the record gets a key the catalog doesn't hold, which stands for a
            // title that has disappeared.
            i.itemKey = i.key = item ? item->key : QString("movie:999");
            return i;
        };
        // Two of the four can't be queued: off2 is not in the catalog and off3 is not downloaded
        // yet. off1 and off4 are left, so the tapped off4 moves from place 3 in the list to index
        // 1 in the queue.
        const QList<OfflineItem> list{copy("off1", c.heat), copy("off2", nullptr), copy("off3", c.alien, S::queued),
                                      copy("off4", c.up)};
        std::optional<VodQueue> q = DownloadsScreenModel::queueFor(list, list[3], c.catalog.get(), nullptr, nullptr);
        QVERIFY(q);
        QCOMPARE(q->size(), 2);
        QCOMPARE(q->index(), 1);
        QCOMPARE(q->current()->item, ItemPtr(c.up));
        // When the tapped title itself can't be found there is no queue, instead of one that
        // starts with another title.
        QVERIFY(!DownloadsScreenModel::queueFor(list, list[1], c.catalog.get(), nullptr, nullptr));
    }

    void theVodQueueLeavesGuardedCopiesOut() {
        test::ShellCatalog c;
        test::ShellLock lock([&] { return c.catalog; });
        lock.lock.activeProfileId = [] { return std::optional<QString>("pa"); };
        // Checked first, because with an open lock nothing would be left out and the sizes below
        // would mean something else.
        QVERIFY(lock.lock.guarding());
        const auto copy = [&](const char *id, const ItemPtr &item) {
            OfflineItem i = record(id, "pa", S::done);
            i.itemKey = i.key = item->key;
            return i;
        };
        const QList<OfflineItem> list{copy("off1", c.heat), copy("off2", c.night), copy("off3", c.up)};
        std::optional<VodQueue> q = DownloadsScreenModel::queueFor(list, list[0], c.catalog.get(), nullptr, &lock.lock);
        QVERIFY(q);
        // off2 is the guarded title. Starting from off1 it is skipped, so the queue goes straight
        // from off1 to off3.
        QCOMPARE(q->size(), 2);
        QCOMPARE(q->current()->item, ItemPtr(c.heat));
        QCOMPARE((*q->items())[1].item, ItemPtr(c.up));
        // The tapped adult copy stays in its own queue (its PIN was asked before).
        q = DownloadsScreenModel::queueFor(list, list[1], c.catalog.get(), nullptr, &lock.lock);
        QVERIFY(q);
        // Now the guarded copy is the tapped one, so it stays between its neighbours and the index
        // still points to it.
        QCOMPARE(q->size(), 3);
        QCOMPARE(q->index(), 1);
        QCOMPARE(q->current()->item, ItemPtr(c.night));
    }

    void playingACopy() {
        state()->user()->saveProgress("movie:2", 60000, 3600000);
        // A title that left the catalog answers with the toast and stays.
        put(record("off1", "pa", S::done));
        m_page->play("off1");
        // play() runs on after it returns, so the test waits for the toast before it checks that
        // no page was opened and the record is still there.
        QVERIFY(test::waitFor([&] { return !m_ctx->toasts.empty(); }));
        QCOMPARE(m_ctx->toasts.back().text, QString("This title is no longer in your list."));
        QVERIFY(m_ctx->toasts.back().error);
        QVERIFY(m_ctx->pushed.empty());
        QVERIFY(m_downloads->byId("off1"));
    }

    void playingAFileOfARemovedAccount() {
        const OfflineItem a = record("off1", "gone", S::done);
        OfflineItem b = record("off2", "gone", S::done);
        // The second line joins the title in the player, which gives "T off2 · S1 E2".
        b.subLine = "S1 E2";
        put(a);
        put(b);
        // Both files are written because the player's queue below is expected to hold both copies.
        writeFile(a);
        const QString file = writeFile(b);
        m_page->rebuild();
        m_page->play("off2");
        QVERIFY(test::waitFor([&] { return !m_ctx->pushed.empty(); }));
        const PageRoute &r = m_ctx->pushed.back().route;
        // With its account gone there is no catalog to look the title up in, so the copy opens in
        // the file player with the path on the disk as its address.
        QCOMPARE(r.name, QString("networkPlayer"));
        const auto screen = r.payload.value<std::shared_ptr<const NetworkPlayerScreen>>();
        QVERIFY(screen);
        QCOMPARE(screen->url, file);
        QCOMPARE(screen->title, QString("T off2 · S1 E2"));
        // The position is kept under the record's id, and the queue entry must use the same key,
        // or resuming would depend on how the copy was opened.
        QCOMPARE(screen->resumeKey, std::optional<QString>("offline:off2"));
        QVERIFY(screen->queue);
        QCOMPARE(screen->queue->size(), 2);
        QCOMPARE(screen->queue->current()->id, QString("off2"));
        QCOMPARE(screen->queue->current()->resumeKey, QString("offline:off2"));

        // Its file gone: the toast, and the row stays.
        QFile::remove(file);
        // The list has not been rebuilt since the file was removed, so the row is still drawn as
        // it was. play() has to check the disk itself.
        m_page->play("off2");
        QVERIFY(test::waitFor([&] { return !m_ctx->toasts.empty(); }));
        QCOMPARE(m_ctx->toasts.back().text, QString("This title is no longer in your list."));
        QVERIFY(lines().contains("row:off2"));
    }

    void adultCopies() {
        test::ShellCatalog c;
        test::ShellLock lock([&] { return c.catalog; });
        lock.lock.activeProfileId = [] { return std::optional<QString>("pa"); };
        // Sets the services again, this time with the lock, as makePage() passes none.
        m_page->setServices(state(), m_downloads.get(), &lock.lock);
        OfflineItem adult = record("off1", "gone", S::done);
        adult.adult = true;
        put(adult);
        writeFile(adult);
        const OfflineItem plain = record("off2", "gone", S::done);
        put(plain);
        writeFile(plain);
        QVERIFY(lock.lock.guarding());
        // While the lock guards, the adult copy is missing from the list altogether; the plain one
        // of the same removed account is not affected.
        QVERIFY(!lines().contains("row:off1"));
        QVERIFY(lines().contains("row:off2"));
        QCOMPARE(test::await(lock.lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        QVERIFY(lines().contains("row:off1"));
        // The lock closes after the list was drawn: Play asks for the PIN first.
        lock.lock.appHidden();
        // One millisecond past the limit, counted while the app is hidden. The manual clock makes
        // this instant, and the lock is asked again only after appShown().
        m_clock->clock.advance(AdultLock::kRelockAfterMs + 1);
        lock.lock.appShown();
        QVERIFY(lock.lock.guarding());
        QStringList asked;
        bool answer = false;
        // askPin is static and so shared by all pages and later tests. The one in place is kept
        // here and put back once the copy has played.
        const auto previous = DownloadsScreenModel::askPin;
        DownloadsScreenModel::askPin = [&](QQuickItem *, QString prompt) -> QCoro::Task<bool> {
            asked << prompt;
            co_return answer;
        };
        m_page->play("off1");
        // Refused PIN: the pause leaves time for a wrong page to open before the check that none
        // did.
        test::settle(10);
        QCOMPARE(asked, QStringList{"Enter the PIN for adult content."});
        QVERIFY(m_ctx->pushed.empty());
        // The page closed while the PIN was asked: nothing plays, even with the right PIN.
        answer = true;
        DownloadsScreenModel::askPin = [&](QQuickItem *, QString prompt) -> QCoro::Task<bool> {
            asked << prompt;
            // The page closes while the question is still open and before the answer comes back,
            // so the flow has to look again after it resumes.
            m_ctx->isMounted = false;
            co_return answer;
        };
        // (The rebuild after the lock closed took the copy off the list: the flow is called as
        // the drawn list's tap would.)
        m_page->playFile(*m_downloads->byId("off1"), {*m_downloads->byId("off1")});
        test::settle(10);
        // One question from the refused try and one from this. A closed page ends the flow without
        // a toast as well.
        QCOMPARE(asked.size(), 2);
        QVERIFY(m_ctx->pushed.empty());
        QVERIFY(m_ctx->toasts.empty());
        m_ctx->isMounted = true;
        DownloadsScreenModel::askPin = [&](QQuickItem *, QString prompt) -> QCoro::Task<bool> {
            asked << prompt;
            co_return answer;
        };
        // The right PIN plays it; the queue leaves the other guarded copies out but keeps it.
        m_page->playFile(*m_downloads->byId("off1"), {*m_downloads->byId("off1"), *m_downloads->byId("off2")});
        // The copy is offered together with the plain off2, and the queue must still start at the
        // adult one that was tapped.
        QVERIFY(test::waitFor([&] { return !m_ctx->pushed.empty(); }));
        DownloadsScreenModel::askPin = previous;
        const auto screen = m_ctx->pushed.back().route.payload.value<std::shared_ptr<const NetworkPlayerScreen>>();
        QVERIFY(screen && screen->queue);
        QCOMPARE(screen->queue->current()->id, QString("off1"));
        // The player gets the rule along with the queue: it still reports this entry as one that
        // needs the PIN.
        QVERIFY(screen->asksPin(screen->queue->current()));
    }

    void deletingAsksFirst_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no") << false;
        QTest::newRow("delete") << true;
    }
    void deletingAsksFirst() {
        QFETCH(bool, answer);
        put(record("off1", "pa", S::done));
        // Set before remove(), because the context answers the question with this value.
        m_ctx->confirmAnswer = answer;
        m_page->remove("off1");
        QVERIFY(test::waitFor([&] { return m_ctx->confirms == 1; }));
        // Gives the deletion time to finish, or a wrong one time to happen, before the record is
        // looked up.
        test::settle(10);
        QCOMPARE(m_ctx->asked.back().title, QString("Delete download?"));
        QCOMPARE(m_ctx->asked.back().message, QString("You can download it again later."));
        QCOMPARE(m_ctx->asked.back().yes, QString("Delete"));
        QCOMPARE(m_ctx->asked.back().no, QString("No"));
        QVERIFY(m_ctx->asked.back().destructive);
        // The record is still there exactly when the answer was no, so one line covers both rows.
        QCOMPARE(m_downloads->byId("off1").has_value(), !answer);
    }
};

QTEST_MAIN(TestDownloadsScreen)
#include "tst_downloads_screen.moc"
