// The Flight Mode button over a real app state and a download service of the test's own: its
// states, the start (terms, destination, enqueue, message), the menu; the terms dialog, the
// destination sheet and the remaining-time text.
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "features/download_service.h"
#include "support/fake_download_facility.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_test_context.h"
#include "ui/sheets/destination_sheet.h"
#include "ui/offline/offline_button.h"
#include "ui/offline/offline_terms.h"

#include <QLocale>
#include <QtTest>

using namespace vexo;

namespace {

using Toast = test::ShellTestContext::Toast;
// Times are in milliseconds. One hour is 3,600,000, and the day below is built from it in 64 bits,
// so multiples such as 9 * kDay also fit.
constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;

// The key "movie:5" is what the tests put into a download record to make it belong to this movie.
// The name carries the year and the title does not, so a test can tell which of the two ends up in
// the record.
std::shared_ptr<Movie> makeMovie() {
    auto m = std::make_shared<Movie>();
    m->key = "movie:5";
    m->streamId = 5;
    m->name = "Night Train (1999)";
    m->title = "Night Train";
    m->year = 1999;
    m->icon = "http://127.0.0.1:1/m5.jpg";
    m->containerExtension = "mkv";
    return m;
}

// The series has its own key and a cover. An episode download uses both: the key as its itemKey,
// and the cover when the episode brings no picture.
std::shared_ptr<Series> makeSeries() {
    auto s = std::make_shared<Series>();
    s->key = "series:7";
    s->seriesId = 7;
    s->name = s->title = "Lost Things";
    s->cover = "http://127.0.0.1:1/s7.jpg";
    return s;
}

// The id is season * 100 + number, so season 1, episode 3 becomes "103" and its download key
// "ep:103". Ids stay unique only while numbers are below 100. Leaving out the image gives an
// episode without a picture of its own.
Episode makeEpisode(int season, int number, std::optional<QString> image = std::nullopt) {
    Episode e;
    e.id = QString::number(season * 100 + number);
    e.season = season;
    e.episodeNum = number;
    e.title = "The Door";
    e.containerExtension = "mp4";
    e.image = image;
    return e;
}

// Builds a destination that can be chosen in the sheet. The port follows the type, 21 for FTP and
// 80 for the rest, and the id is what a stored default or a record's destId refers to.
std::shared_ptr<UploadDestination> server(const QString &id, const QString &name, MediaSourceType type,
                                          const QString &host) {
    MediaConnection::Fields f;
    f.id = id;
    f.name = name;
    f.type = type;
    f.host = host;
    f.port = type == MediaSourceType::ftp ? 21 : 80;
    return std::make_shared<ConnDestination>(MediaConnection(f), nullptr);
}

// The language lives in one shared instance and would carry over from one test to the next, which
// is why init() and cleanup() both set it back to English.
void setLanguage(bool turkish) { UiLanguage::instance()->setLocale(QLocale(turkish ? "tr_TR" : "en_US")); }

}  // namespace

// Every test gets a fresh clock, app, context and download service from init(), then creates its
// button with makeButton(). Presses run as pending tasks: the test starts one, answers the dialog
// or sheet on top of the context, and only then awaits the result. The button gets plain pointers
// to the app state and the service, so both must outlive it.
class TestOfflineButton : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClockScope> m_clock;
    std::unique_ptr<test::ShellApp> m_app;
    // Stands in for the page around the button: it records what was shown, pushed and toasted, and
    // holds the dialog or sheet that is currently on top.
    std::shared_ptr<test::ShellTestContext> m_ctx;
    std::unique_ptr<DownloadService> m_downloads;
    std::unique_ptr<OfflineButtonModel> m_button;
    // Both lists are read through the providers set in init(), so a test may fill them at any time
    // before it starts the download.
    QList<std::shared_ptr<UploadDestination>> m_servers;
    // The flag is true for a DLNA server and false for another kind that cannot take downloads;
    // the string is the name shown.
    QList<QPair<bool, QString>> m_others;
    // The id "pa" is repeated as a literal in record(), in itemsFor() and in the scripted account,
    // so all of them must change together.
    const Profile m_a = test::shellProfile("pa", "A");

    // A borrowed pointer that is valid only between init() and cleanup(), while m_app exists.
    AppState *state() const { return m_app->state.get(); }
    // Reads the manual clock, so a stored time can be compared for equality and an age such as
    // "one hour ago" is exact.
    qint64 now() { return m_clock->clock.nowMs(); }

    // Replaces any earlier button. The services and the context are in place before the item is
    // set, so the model has its surroundings by the time it gets something to look up.
    void makeButton(ItemPtr item, std::optional<Episode> episode = std::nullopt) {
        m_button = std::make_unique<OfflineButtonModel>();
        m_button->setServices(state(), m_downloads.get());
        m_button->setContext(m_ctx);
        m_button->setItem(std::move(item), std::move(episode));
    }
    // Fills in just enough for the service to match the record to profile "pa" and a title. The id
    // is derived from the key, so two records for one key also share an id; progress, destination
    // and finish time keep their defaults until a test sets them.
    OfflineItem record(const QString &key, OfflineStatus status) {
        OfflineItem i;
        i.id = "d-" + key;
        i.profileId = "pa";
        i.key = key;
        i.status = status;
        return i;
    }
    // Waits until the top entry of the context is a T. An entry of another type does not count,
    // and if the wait runs out the result is null, so callers check it before use.
    template <typename T>
    T *waitForTop() {
        T *top = nullptr;
        test::waitFor([&] { return (top = qobject_cast<T *>(m_ctx->top())) != nullptr; });
        return top;
    }
    // Stores an acceptance from a day ago, so a start skips the terms dialog and goes straight to
    // the destination step.
    void acceptTerms() { state()->settings().setOfflineTermsAcceptedAt(now() - kDay); }

private Q_SLOTS:
    void init() {
        setLanguage(false);
        // The clock comes first and is released last, so the app and the service live entirely
        // under manual time.
        m_clock = std::make_unique<ManualClockScope>();
        m_app = std::make_unique<test::ShellApp>();
        QVERIFY(m_app->start({m_a}));
        // The profile has to be open before the button is used, since the button shows and starts
        // downloads for that profile.
        QVERIFY(m_app->openAndIdle(m_a));
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->appState = state();
        m_downloads = std::make_unique<DownloadService>();
        m_servers.clear();
        m_others.clear();
        // The lambdas return the members as they are at the moment of the call, so assigning
        // m_servers or m_others later in a test takes effect without setting the providers again.
        m_downloads->destinationsProvider = [this] { return m_servers; };
        m_downloads->otherServersProvider = [this] { return m_others; };
    }
    void cleanup() {
        // A test that stops at a failed check may leave a dialog open and a press waiting. Ending
        // them and letting events run for a moment allows the press to finish while the button it
        // belongs to still exists.
        m_ctx->finishAll();
        test::settle(20);
        // The button goes before the service and the app because it holds plain pointers to both;
        // the clock goes last.
        m_button.reset();
        m_downloads.reset();
        m_ctx.reset();
        m_app.reset();
        m_clock.reset();
        setLanguage(false);
    }

    // --- what it shows

    void itShowsTheLiveDownload_data() {
        // Enum values travel through the table as int, so they need no metatype of their own; the
        // test casts them back.
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("upload");
        QTest::addColumn<bool>("toServer");
        QTest::addColumn<qint64>("finishedAgo");  // -1: unfinished
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("ring");
        // What the ring should show, which is not always the stored progress: an upload shows its
        // own share, and a record that only offers a new start shows 0.
        QTest::addColumn<double>("shownProgress");
        using S = OfflineButtonModel::State;
        const QString start = "Download for Flight Mode", startTr = QString::fromUtf8("Uçak Modu için indir");
        // The test body queues another title first, so this one is second in line and the label
        // says #2.
        QTest::newRow("queued second") << int(OfflineStatus::queued) << 0.0 << 0.0 << false << qint64(-1) << int(S::queued)
                                       << QString::fromUtf8("In queue · #2") << QString::fromUtf8("Sırada · 2.")
                                       << "hourglass" << false << 0.0;
        // The label rounds 45.6 to 46 percent, while the ring keeps the exact 0.456.
        QTest::newRow("running") << int(OfflineStatus::running) << 0.456 << 0.0 << false << qint64(-1) << int(S::running)
                                 << "Downloading 46%" << QString::fromUtf8("İndiriliyor %46") << "" << true << 0.456;
        // A transfer at 0 still has the ring and no icon, unlike an upload at 0 further down.
        QTest::newRow("running at 0 spins") << int(OfflineStatus::running) << 0.0 << 0.0 << false << qint64(-1)
                                            << int(S::running) << "Downloading 0%" << QString::fromUtf8("İndiriliyor %0")
                                            << "" << true << 0.0;
        QTest::newRow("paused at 0 spins") << int(OfflineStatus::paused) << 0.0 << 0.0 << false << qint64(-1) << int(S::paused)
                                           << "Paused" << QString::fromUtf8("Duraklatıldı") << "" << true << 0.0;
        // The download part is complete at 1.0, but the shown progress is that of the upload.
        // While that is 0 the cloud icon is used instead of a ring.
        QTest::newRow("uploading, nothing sent yet")
            << int(OfflineStatus::uploading) << 1.0 << 0.0 << true << qint64(-1) << int(S::uploading)
            << QString::fromUtf8("Uploading to server · 0%") << QString::fromUtf8("Sunucuya yükleniyor · %0") << "cloud_upload"
            << false << 0.0;
        // Once part of the file has been sent, the ring replaces the icon and follows
        // uploadProgress, 0.5 here, not the finished download's 1.0.
        QTest::newRow("uploading half") << int(OfflineStatus::uploading) << 1.0 << 0.5 << true << qint64(-1)
                                        << int(S::uploading) << QString::fromUtf8("Uploading to server · 50%")
                                        << QString::fromUtf8("Sunucuya yükleniyor · %50") << "" << true << 0.5;
        // With 7 days of retention and a finish one hour ago, 167 hours are left, which is 6 days
        // and 23 hours.
        QTest::newRow("ready on this device")
            << int(OfflineStatus::done) << 1.0 << 0.0 << false << kHour << int(S::done)
            << QString::fromUtf8("Ready offline · 6 d 23 h") << QString::fromUtf8("İnternetsiz hazır · 6 gün 23 sa")
            << "download_done" << false << 1.0;
        QTest::newRow("failed offers a new start") << int(OfflineStatus::failed) << 0.3 << 0.0 << false << qint64(-1)
                                                   << int(S::none) << start << startTr << "download_offline" << false << 0.0;
        // A copy that went to a server is not on this device, so the button returns to its start
        // state although the record is done.
        QTest::newRow("sent to a server offers a new start") << int(OfflineStatus::done) << 1.0 << 1.0 << true << kHour
                                                             << int(S::none) << start << startTr << "download_offline"
                                                             << false << 0.0;
        // Eight days is past the 7 days of retention, so the record no longer counts as ready even
        // though it still exists.
        QTest::newRow("expired offers a new start") << int(OfflineStatus::done) << 1.0 << 0.0 << false << 8 * kDay
                                                    << int(S::none) << start << startTr << "download_offline" << false << 0.0;
    }
    void itShowsTheLiveDownload() {
        QFETCH(int, status);
        QFETCH(double, progress);
        QFETCH(double, upload);
        QFETCH(bool, toServer);
        QFETCH(qint64, finishedAgo);
        QFETCH(int, state);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        QFETCH(QString, icon);
        QFETCH(bool, ring);
        QFETCH(double, shownProgress);
        makeButton(makeMovie());
        QCOMPARE(m_button->label(), QStringLiteral("Download for Flight Mode"));
        // The spy is attached after the item is set, so it counts only changes that come from the
        // download service.
        QSignalSpy changed(m_button.get(), &OfflineButtonModel::changed);
        m_downloads->enqueue(record("movie:1", OfflineStatus::queued));  // another title, first in the queue
        OfflineItem i = record("movie:5", OfflineStatus(status));
        // The high order places this record after the other title, which gives queue position 2 in
        // the queued row.
        i.order = 100;  // behind the other title
        i.progress = progress;
        i.uploadProgress = upload;
        if (toServer) {
            i.destId = "srv1";
            i.destName = "NAS";
        }
        // The value -1 leaves the finish time unset; the others are ages counted back from the
        // manual clock.
        if (finishedAgo >= 0)
            i.finishedAtMs = now() - finishedAgo;
        // place() stores the record in the given status, so states such as uploading or done can
        // be shown without running a transfer.
        QVERIFY(m_downloads->place(i));
        // At least one signal is required rather than an exact number, since the other title's
        // enqueue may also notify the button.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(m_button->stateIndex(), state);
        QCOMPARE(m_button->label(), english);
        QCOMPARE(m_button->icon(), icon);
        QCOMPARE(m_button->ring(), ring);
        QCOMPARE(m_button->progress(), shownProgress);
        // Only a download that is ready on this device gets the accented icon.
        QCOMPARE(m_button->accentIcon(), state == int(OfflineButtonModel::State::done));
        // The same button is asked again after the switch, so the label must follow the current
        // language and not the one it was created under.
        setLanguage(true);
        QCOMPARE(m_button->label(), turkish);
    }

    // The record has the right key and a running status; only its profile differs, so the profile
    // alone must keep it off the button.
    void anotherProfilesDownloadIsNotShown() {
        makeButton(makeMovie());
        OfflineItem other = record("movie:5", OfflineStatus::running);
        other.profileId = "pb";
        m_downloads->place(other);
        QCOMPARE(m_button->state(), OfflineButtonModel::State::none);
    }

    void remainingTime_data() {
        QTest::addColumn<qint64>("left");  // -1: no expiry
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        // 47.5 hours is 1 day and 23 hours; from one day upwards the minutes are dropped.
        QTest::newRow("47 h 30 min") << qint64(47 * kHour + 30 * 60000) << "1 d 23 h" << QString::fromUtf8("1 gün 23 sa");
        QTest::newRow("59 min") << qint64(59 * 60000) << "0 h 59 min" << "0 sa 59 dk";
        // 59 minutes and 59 seconds shows as 59 minutes: units are cut off, never rounded up, so
        // the text does not promise more time than is left.
        QTest::newRow("a second short of an hour") << qint64(kHour - 1000) << "0 h 59 min" << "0 sa 59 dk";
        QTest::newRow("just under a day") << qint64(kDay - 60000) << "23 h 59 min" << "23 sa 59 dk";
        QTest::newRow("a day") << kDay << "1 d 0 h" << QString::fromUtf8("1 gün 0 sa");
        // The text is capped at 8 days, so 9 days left still reads "8 d 0 h".
        QTest::newRow("over 8 days") << qint64(9 * kDay) << "8 d 0 h" << QString::fromUtf8("8 gün 0 sa");
        // An expiry in the past is held at zero and gives no negative text. Five minutes are used
        // because -1 is taken as the mark for no expiry.
        QTest::newRow("past") << qint64(-5 * 60000) << "0 h 0 min" << "0 sa 0 dk";
        QTest::newRow("no expiry") << qint64(-1) << "0 h 0 min" << "0 sa 0 dk";
    }
    void remainingTime() {
        QFETCH(qint64, left);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        // The current time is passed in as an argument, so any fixed value works and only its
        // distance to the expiry matters.
        const qint64 t = 1767225600000;
        const std::optional<qint64> expires = left == -1 ? std::nullopt : std::optional<qint64>(t + left);
        QCOMPARE(formatRemaining(AppLocalizationsEn::instance(), expires, t), english);
        QCOMPARE(formatRemaining(AppLocalizationsTr::instance(), expires, t), turkish);
    }

    // --- starting a download

    void theFirstPressAsksTheTermsAndCancelStartsNothing() {
        makeButton(makeMovie());
        // The press stays pending until the dialog is answered, so it is awaited only at the end
        // of the test.
        auto press = m_button->pressNow();
        auto *terms = waitForTop<OfflineTermsDialog>();
        QVERIFY(terms);
        QVERIFY(m_ctx->shown.back().dialog);
        terms->accept();  // the box is not checked: refused
        test::settle(20);
        // The refused accept must leave the same dialog open; if it closed, the press would go on
        // with unaccepted terms or end too early.
        QCOMPARE(m_ctx->top(), terms);
        terms->cancel();
        QVERIFY(test::await(std::move(press)));
        // Cancelling stores nothing, so the next press asks again.
        QCOMPARE(state()->settings().offlineTermsAcceptedAt(), std::optional<qint64>());
        QVERIFY(m_downloads->itemsFor("pa").isEmpty());
        QVERIFY(m_ctx->toasts.empty());
    }

    void acceptingStoresTheTimeAndQueuesTheMovie() {
        makeButton(makeMovie());
        auto press = m_button->pressNow();
        auto *terms = waitForTop<OfflineTermsDialog>();
        QVERIFY(terms);
        terms->setChecked(true);
        terms->accept();
        QVERIFY(test::await(std::move(press)));
        // The manual clock has not moved since the press, so the stored time can be compared
        // exactly.
        QCOMPARE(state()->settings().offlineTermsAcceptedAt(), std::optional<qint64>(now()));
        const QList<OfflineItem> items = m_downloads->itemsFor("pa");
        QCOMPARE(items.size(), 1);
        const OfflineItem &i = items[0];
        // The start creates its own id with this prefix, which sets the record apart from the "d-"
        // ids made by record().
        QVERIFY(i.id.startsWith("off"));
        QCOMPARE(i.key, QStringLiteral("movie:5"));
        // For a movie both keys are the same; for an episode, key names the episode and itemKey
        // the series.
        QCOMPARE(i.itemKey, QStringLiteral("movie:5"));
        QCOMPARE(i.title, QStringLiteral("Night Train"));
        QCOMPARE(i.picture, QStringLiteral("http://127.0.0.1:1/m5.jpg"));
        QCOMPARE(i.containerExtension, QStringLiteral("mkv"));
        QVERIFY(!i.isEpisode());
        QVERIFY(i.subLine.isEmpty());
        // No server is saved, so no destination sheet appeared and the unset destination means
        // this device.
        QVERIFY(!i.destId);
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{
                                    {"Added to the download queue. It is deleted automatically 7 days after it finishes.", false}}));
        QCOMPARE(m_button->state(), OfflineButtonModel::State::queued);
        // Queue positions count from 1. No facility is set in this test, so nothing takes the
        // record out of the queue.
        QCOMPARE(m_downloads->queuePosition(i), std::optional<int>(1));
    }

    void anEpisodeIsStoredWithItsLine_data() {
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("line");
        QTest::newRow("English") << false << QString::fromUtf8("S1 E3 · The Door");
        QTest::newRow("Turkish") << true << QString::fromUtf8("S1 B3 · The Door");
    }
    void anEpisodeIsStoredWithItsLine() {
        QFETCH(bool, turkish);
        QFETCH(QString, line);
        acceptTerms();
        setLanguage(turkish);
        makeButton(makeSeries(), makeEpisode(1, 3));
        // If the wait runs out there is no value, and value_or(false) turns that into a failed
        // check as well.
        QVERIFY(test::await(m_button->startNow()).value_or(false));
        QVERIFY(m_ctx->shown.empty());  // accepted before, no server saved: nothing asked
        // value(0) yields a default record when the list is empty, so a missing download fails the
        // comparisons below instead of reading past the end.
        const OfflineItem i = m_downloads->itemsFor("pa").value(0);
        QCOMPARE(i.key, QStringLiteral("ep:103"));
        QCOMPARE(i.itemKey, QStringLiteral("series:7"));
        QCOMPARE(i.subLine, line);
        QCOMPARE(i.title, QStringLiteral("Lost Things"));
        QCOMPARE(i.picture, QStringLiteral("http://127.0.0.1:1/s7.jpg"));  // no picture of its own
        QCOMPARE(i.containerExtension, QStringLiteral("mp4"));
        QVERIFY(i.isEpisode());
        // Comparing the text pins the order of the fields too, and shows that a missing image is
        // left out rather than written as null.
        QCOMPARE(QString::fromStdString(i.episode.dump()),
                 QStringLiteral(R"({"id":"103","season":1,"number":3,"title":"The Door","ext":"mp4"})"));
        QCOMPARE(i.sourceId(), QStringLiteral("103"));
    }

    void theQueueMessageNamesTheRetentionAndASingleConnection_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("connections");  // 0: unknown
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("text");
        // The sentence starts with a space because it is appended directly to the retention
        // sentence.
        const QString one = " Your account allows 1 connection, so the download pauses while you watch something.";
        QTest::newRow("1 day") << 1 << 0 << false << "Added to the download queue. It is deleted automatically 1 day after it finishes.";
        QTest::newRow("7 days, one connection")
            << 7 << 1 << false << "Added to the download queue. It is deleted automatically 7 days after it finishes." + one;
        // Only a limit of exactly one connection adds the second sentence; two connections, like
        // an unknown number, leave it out.
        QTest::newRow("two connections") << 3 << 2 << false
                                         << "Added to the download queue. It is deleted automatically 3 days after it finishes.";
        QTest::newRow("Turkish, one connection")
            << 7 << 1 << true
            << QString::fromUtf8("İndirme kuyruğuna eklendi. Bittikten 7 gün sonra otomatik silinir. Hesabınız 1 bağlantıya "
                                 "izin verdiği için bir şey izlerken indirme duraklar.");
    }
    void theQueueMessageNamesTheRetentionAndASingleConnection() {
        QFETCH(int, days);
        QFETCH(int, connections);
        QFETCH(bool, turkish);
        QFETCH(QString, text);
        // With 0 the account is left untouched, which is the case where the limit is unknown.
        if (connections > 0) {
            // The account as the provider reports it on the next sign-in.
            m_app->script("pa")->account.maxConnections = connections;
            QVERIFY(m_app->refresh());
            QCOMPARE(state()->account()->maxConnections, std::optional<int>(connections));
        }
        acceptTerms();
        setLanguage(turkish);
        // Set before the start, because the message names the retention that applies when the
        // title is queued.
        m_downloads->applyRetentionDays(days);
        makeButton(makeMovie());
        QVERIFY(test::await(m_button->startNow()).value_or(false));
        QCOMPARE(m_ctx->toasts.back(), (Toast{text, false}));
    }

    void aServerIsChosenInTheSheetWhenOneIsSaved() {
        acceptTerms();
        m_servers = {server("srv1", "NAS", MediaSourceType::webdav, "nas.local")};
        // The stored default only preselects the server and fills in the folder; the sheet still
        // opens so that the user can confirm or change it.
        m_downloads->setDefaultDest("srv1");
        m_downloads->setDefaultDestFolder("Films");
        makeButton(makeMovie());
        auto start = m_button->startNow();
        auto *sheet = waitForTop<DestinationSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->selection(), std::optional<QString>("srv1"));
        QCOMPARE(sheet->folder(), QStringLiteral("Films"));
        // The spaces around the path are there to be trimmed: "  Films/New " is stored as
        // "Films/New".
        sheet->setFolder("  Films/New ");
        sheet->confirm();
        QCOMPARE(test::await(std::move(start)), std::optional<bool>(true));
        const OfflineItem i = m_downloads->itemsFor("pa").value(0);
        QCOMPARE(i.destId, std::optional<QString>("srv1"));
        QCOMPARE(i.destName, QStringLiteral("NAS"));
        QCOMPARE(i.destFolder, QStringLiteral("Films/New"));
        // For a server the message speaks of the upload and leaves out the automatic deletion.
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Added to the queue. It uploads to NAS once the download finishes.", false}));
    }

    void aDismissedSheetOrAGoneButtonEndsWithoutAMessage_data() {
        QTest::addColumn<bool>("leaves");
        QTest::newRow("sheet dismissed") << false;
        QTest::newRow("page left meanwhile") << true;
    }
    void aDismissedSheetOrAGoneButtonEndsWithoutAMessage() {
        QFETCH(bool, leaves);
        acceptTerms();
        m_others = {{true, "TV box"}};  // only a DLNA server: the sheet still shows
        makeButton(makeMovie());
        auto start = m_button->startNow();
        auto *sheet = waitForTop<DestinationSheet>();
        QVERIFY(sheet);
        if (leaves) {
            // The page is gone before the answer arrives. Even a confirmed choice must then be
            // dropped, with no record and no message.
            m_ctx->isMounted = false;
            sheet->confirm();
        } else {
            m_ctx->dismissTop();
        }
        // Both ways return a plain false, so the task did end; a wait that ran out would give no
        // value and fail here.
        QCOMPARE(test::await(std::move(start)), std::optional<bool>(false));
        QVERIFY(m_downloads->itemsFor("pa").isEmpty());
        QVERIFY(m_ctx->toasts.empty());
    }

    void aTitleQueuedMeanwhileIsReportedAsAlreadyDownloading() {
        acceptTerms();
        m_servers = {server("srv1", "NAS", MediaSourceType::webdav, "nas.local")};
        makeButton(makeMovie());
        auto start = m_button->startNow();
        auto *sheet = waitForTop<DestinationSheet>();
        QVERIFY(sheet);
        // Another page starts the same title while the sheet is open.
        QVERIFY(m_downloads->enqueue(record("movie:5", OfflineStatus::queued)));
        // The check for a running download has to hold after the sheet closes, not just before it
        // opens. The two records have different ids, so the duplicate is recognised by its key.
        sheet->confirm();
        QCOMPARE(test::await(std::move(start)), std::optional<bool>(false));
        QCOMPARE(m_downloads->itemsFor("pa").size(), 1);
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{"This title is already downloading.", false}}));
    }

    // --- steering a download

    void theMenuPausesShowsAndCancels() {
        makeButton(makeMovie());
        // A transfer that runs, through a scripted facility.
        auto facility = std::make_unique<test::FakeDownloadFacility>();
        // Ownership moves to the service on the next line; this pointer stays usable for scripting
        // while m_downloads lives.
        test::FakeDownloadFacility *f = facility.get();
        m_downloads->setFacility(std::move(facility));
        // The facility, the stream address and the active profile are all set before the title is
        // queued, so the service can start it at once and the button goes straight to running.
        m_downloads->streamUrlFor = [](const OfflineItem &) { return std::optional<QString>("http://127.0.0.1:1/m5.mkv"); };
        m_downloads->setActiveProfile(QString("pa"));
        QVERIFY(m_downloads->enqueue(record("movie:5", OfflineStatus::queued)));
        QCOMPARE(m_button->state(), OfflineButtonModel::State::running);
        const QString id = m_downloads->itemsFor("pa").value(0).id;
        // Presses the button, checks that the menu has the same three rows each time, picks one
        // and waits for the press to end. It serves both the running and the queued state.
        auto pressAndPick = [&](const QString &row) {
            auto press = m_button->pressNow();
            auto *menu = waitForTop<OfflineMenuSheet>();
            QVERIFY(menu);
            QStringList ids, keys;
            for (const SheetRow &r : menu->rows()) {
                ids << r.id;
                keys << r.key;
            }
            QCOMPARE(ids, (QStringList{"pause", "downloads", "cancel"}));
            QCOMPARE(keys, (QStringList{"offlinePause", "offlineShowDownloads", "offlineCancel"}));
            QCOMPARE(menu->rows()[2].tone, QStringLiteral("danger"));
            menu->activate(row);
            QVERIFY(test::await(std::move(press)));
        };
        pressAndPick("pause");
        QVERIFY(f->calls.contains("pause:" + id));
        // The facility reports the pause itself, as a real transfer would after being told to
        // stop; the button's state is checked after that report.
        f->report(id, DownloadTaskStatus::paused);
        QCOMPARE(m_button->state(), OfflineButtonModel::State::paused);
        // Paused: a press resumes at once, at the byte where it stopped.
        QVERIFY(test::await(m_button->pressNow()));
        QVERIFY(f->calls.contains("resume:" + id));
        QCOMPARE(m_button->state(), OfflineButtonModel::State::running);
        f->report(id, DownloadTaskStatus::paused);
        QCOMPARE(m_button->state(), OfflineButtonModel::State::paused);
        // With the whole queue held, resuming cannot start the transfer, so the press only moves
        // the title from paused back to queued.
        QVERIFY(test::await(m_downloads->setQueuePaused(true)));
        QVERIFY(test::await(m_button->pressNow()));
        QCOMPARE(m_button->state(), OfflineButtonModel::State::queued);  // it waits in the held queue
        pressAndPick("downloads");
        QCOMPARE(m_ctx->pushed.back().route.name, QStringLiteral("downloads"));
        // Cancelling removes the record altogether, which takes the button back to its start
        // state.
        pressAndPick("cancel");
        QCOMPARE(m_button->state(), OfflineButtonModel::State::none);
        QVERIFY(m_downloads->itemsFor("pa").isEmpty());
    }

    void aFinishedOrUploadingDownloadOpensTheDownloadsPage_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("uploading") << int(OfflineStatus::uploading);
        QTest::newRow("done") << int(OfflineStatus::done);
    }
    void aFinishedOrUploadingDownloadOpensTheDownloadsPage() {
        QFETCH(int, status);
        makeButton(makeMovie());
        OfflineItem i = record("movie:5", OfflineStatus(status));
        // Finishing right now leaves the done record its whole retention, so it counts as ready
        // and not as expired.
        i.finishedAtMs = now();
        m_downloads->place(i);
        auto press = m_button->pressNow();
        QVERIFY(test::waitFor([&] { return !m_ctx->pushed.empty(); }));
        QCOMPARE(m_ctx->pushed.back().route.name, QStringLiteral("downloads"));
        // In these states a press goes to the page directly, with no menu in between.
        QVERIFY(m_ctx->shown.empty());
        // The pushed page is closed first, so that a press waiting for it can end.
        m_ctx->finishAll();
        QVERIFY(test::await(std::move(press)));
    }

    // --- the terms dialog and the destination sheet

    void theTermsNameTheRetentionPeriod_data() {
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("url");
        // One day checks the singular form; the period comes from the argument and is not fixed in
        // the text.
        QTest::newRow("1 day") << false << 1
                               << "• A download is a personal copy for this app only: it cannot be shared or exported and is "
                                  "deleted automatically 1 day after it finishes."
                               << "https://vexoplayer.app/terms.html";
        QTest::newRow("7 days") << false << 7
                                << "• A download is a personal copy for this app only: it cannot be shared or exported and is "
                                   "deleted automatically 7 days after it finishes."
                                << "https://vexoplayer.app/terms.html";
        QTest::newRow("Turkish") << true << 7
                                 << QString::fromUtf8("• İndirilen kopya yalnız bu uygulamada, kişisel kullanım içindir: "
                                                      "paylaşılamaz, dışa aktarılamaz ve indirme bittikten 7 gün sonra "
                                                      "otomatik silinir.")
                                 << "https://vexoplayer.app/kullanim-kosullari.html";
    }
    void theTermsNameTheRetentionPeriod() {
        QFETCH(bool, turkish);
        QFETCH(int, days);
        QFETCH(QString, second);
        QFETCH(QString, url);
        // The two branches have different types, so one is cast to the common base; the reference
        // then binds to the shared instance without a copy.
        const AppLocalizations &l10n =
            turkish ? static_cast<const AppLocalizations &>(AppLocalizationsTr::instance()) : AppLocalizationsEn::instance();
        OfflineTermsDialog terms(l10n, days);
        QCOMPARE(terms.lines().size(), 4);
        QCOMPARE(terms.lines()[1], second);
        for (const QString &line : terms.lines())
            QVERIFY(line.startsWith(QString::fromUtf8("• ")));
        QVERIFY(terms.lines()[2].contains("Vexo Player"));
        // The address follows the language of the texts passed in, not the language set in
        // UiLanguage.
        QCOMPARE(terms.termsUrl(), QUrl(url));
        QCOMPARE(terms.title(), turkish ? QString::fromUtf8("Uçak Modu – Lütfen Okuyun")
                                        : QString::fromUtf8("Flight Mode – Please Read"));
    }

    void theSheetStartsFromTheStoredDefault_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");  // empty: this device
        QTest::newRow("a saved server") << "srv2" << "srv2";
        // A default that points to a server no longer in the list falls back to this device, so
        // the sheet never starts on a missing choice.
        QTest::newRow("a deleted server") << "gone" << "";
        QTest::newRow("nothing stored") << "" << "";
    }
    void theSheetStartsFromTheStoredDefault() {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        // The arguments are the servers, the ones that take no files, the stored id, the stored
        // folder and the flag for choosing a default.
        DestinationSheet sheet({server("srv1", "NAS", MediaSourceType::webdav, "nas.local"),
                                server("srv2", "Box", MediaSourceType::ftp, "box.local")},
                               {}, stored, "Films", false);
        QCOMPARE(sheet.selectedText(), selected);
        // A folder only makes sense on a server, so the field is hidden for this device even
        // though "Films" was passed in.
        QCOMPARE(sheet.folderShown(), !selected.isEmpty());
        const QVariantList rows = sheet.choices();
        // This device always comes first, followed by the two servers in the order given, hence
        // three rows.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].toMap().value("subtitle").toString(), QString::fromUtf8("nas.local · WebDAV"));
        QCOMPARE(rows[2].toMap().value("subtitle").toString(), QString::fromUtf8("box.local · FTP"));
        QCOMPARE(rows[0].toMap().value("selected").toBool(), selected.isEmpty());
    }

    void switchingBackToThisDeviceDropsTheFolder() {
        DestinationSheet sheet({server("srv1", "NAS", MediaSourceType::webdav, "nas.local")}, {}, "", "Films", false);
        // The stored folder is not part of the answer while this device is selected.
        QCOMPARE(sheet.choice(), DownloadDestinationChoice::thisDevice());
        // Selecting the server brings back the folder given at the start, so it was kept and not
        // cleared.
        sheet.activate("srv1");
        QVERIFY(sheet.folderShown());
        QCOMPARE(sheet.folder(), QStringLiteral("Films"));
        QCOMPARE(sheet.choice(), (DownloadDestinationChoice{"srv1", "NAS", "Films"}));
        sheet.setFolder("  Series  ");
        // The choice carries the trimmed text, so "  Series  " becomes "Series".
        QCOMPARE(sheet.choice().folder, QStringLiteral("Series"));
        sheet.activate("device");
        QVERIFY(!sheet.folderShown());
        QCOMPARE(sheet.choice(), DownloadDestinationChoice::thisDevice());
        // The answer survives its trip through the sheet host.
        const DownloadDestinationChoice nas{"srv1", "NAS", "x"};
        QCOMPARE(DestinationSheet::fromVariant(DestinationSheet::toVariant(nas)), std::optional<DownloadDestinationChoice>(nas));
        // An empty variant means no answer at all, which must stay distinct from choosing this
        // device.
        QCOMPARE(DestinationSheet::fromVariant(QVariant()), std::nullopt);
    }

    void serversThatTakeNoFilesAreListedDisabled() {
        DestinationSheet sheet({}, {{true, "TV box"}, {false, "Shares"}}, "", "", false);
        const QVariantList rows = sheet.choices();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].toMap().value("subtitle").toString(), QStringLiteral("DLNA is read-only: files can't be saved to it"));
        QCOMPARE(rows[2].toMap().value("subtitle").toString(), QStringLiteral("Not yet supported for downloads"));
        QVERIFY(!rows[1].toMap().value("enabled").toBool());
        // The disabled row is activated by its own id, so it is the sheet that must refuse it; the
        // selection stays unset, which stands for this device.
        sheet.activate(rows[1].toMap().value("id").toString());
        QVERIFY(!sheet.selection());
        // With servers listed but none writable, only the read-only note appears; with no servers
        // at all, as below, only the other note does.
        QVERIFY(sheet.noServerNote().isEmpty());
        QVERIFY(sheet.readOnlyNote().startsWith("To download to a server"));

        DestinationSheet empty({}, {}, "", "", false);
        QCOMPARE(empty.choices().size(), 1);
        QVERIFY(empty.noServerNote().startsWith("No writable server saved."));
        QVERIFY(empty.readOnlyNote().isEmpty());
    }

    // Only the last argument differs between the two sheets: false asks where this download goes,
    // true sets the default for later ones.
    void titleAndConfirmFollowTheDefaultFlag() {
        DestinationSheet pick({}, {}, "", "", false);
        DestinationSheet def({}, {}, "", "", true);
        QCOMPARE(pick.title(), QStringLiteral("Where should it download?"));
        QCOMPARE(pick.confirmText(), QStringLiteral("Download"));
        QCOMPARE(def.title(), QStringLiteral("Default Download Location"));
        QCOMPARE(def.confirmText(), QStringLiteral("Save"));
    }
};

// Supplies main() and runs the private slots as tests, using the functions ending in _data as
// their tables. The class is declared in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(TestOfflineButton)
#include "tst_offline_button.moc"
