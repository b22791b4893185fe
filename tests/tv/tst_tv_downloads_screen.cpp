// The TV downloads page's view-model over a real app state, download queue (a scripted
// facility) and adult lock: the sections and their lines, rows of other and removed accounts,
// what plays (catalog form with the user store's position, file form with its queue and resume
// point), the menus, a file gone behind the page's back, the focus place after a delete, and a
// progress report that changes its row only.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"
#include "features/media/tv_media_resume.h"
#include "features/tv_downloads_adapter.h"
#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "support/fake_download_facility.h"
#include "support/tv_disk_fixture.h"
#include "tv/downloads/tv_downloads_screen.h"
#include "tv_downloads_fixture.h"
#include "tv_home_fixture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

class TestTvDownloadsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::HomeFixture> m_home;
    std::unique_ptr<DownloadService> m_service;
    std::unique_ptr<TvDownloadsAdapter> m_adapter;
    std::unique_ptr<TvMediaResume> m_resume;
    std::unique_ptr<QTemporaryDir> m_resumeDir;
    std::unique_ptr<TvDownloadsScreenModel> m_page;
    test::FakeDownloadFacility *m_facility = nullptr;
    // What the page asked for.
    QList<TvPlayerScreen> m_played;
    QStringList m_snacks;
    QList<QStringList> m_optionIds;
    std::optional<QString> m_optionAnswer;
    bool m_confirm = true;
    int m_confirms = 0;
    QList<TvDownloadMenuActions> m_menus;
    QList<QList<TvDownloadRequest>> m_started;

    AppState *state() { return m_home->state(); }

    // `open`: profile p1 is open over the home catalog; else no profile is, until one opens.
    void start(bool open = true) {
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->app.start({test::shellProfile("p1", "One"), test::shellProfile("p2", "Two")}));
        m_service = std::make_unique<DownloadService>();
        auto facility = std::make_unique<test::FakeDownloadFacility>();
        m_facility = facility.get();
        m_service->setFacility(std::move(facility));
        m_adapter = std::make_unique<TvDownloadsAdapter>(
            m_service.get(), [](QString, HttpHeaders, qint64) -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; });
        m_adapter->setFreeSpace([](const QString &) { return std::optional<qint64>(5 * 1024 * 1024); });
        QVERIFY(test::await(m_adapter->init(state())));
        if (open) {
            QVERIFY(m_home->openWith(test::homeCatalog()));
        } else {
            state()->settings().setAutoRefreshOnOpen(false);
            test::writeLists(state()->catalogDir("p1"), {"x"}, {"y"});
            m_home->catalog = test::homeCatalog();
            // The builder runs on a worker that may outlive this case: it holds its catalog.
            state()->catalogBuilder = [catalog = m_home->catalog](const QString &, bool, bool) { return catalog; };
            m_home->lock = std::make_unique<test::ShellLock>([this] { return state()->catalog(); });
        }
        m_resumeDir = std::make_unique<QTemporaryDir>();
        m_resume = std::make_unique<TvMediaResume>();
        m_resume->bindToFolder(m_resumeDir->path());
    }
    void open() {
        m_page = std::make_unique<TvDownloadsScreenModel>();
        TvDownloadsScreenServices s;
        s.app = state();
        s.downloads = m_adapter.get();
        s.lock = &m_home->lock->lock;
        s.resume = m_resume.get();
        s.player = [this](QQuickItem *, TvPlayerScreen screen) -> QCoro::Task<> {
            m_played << screen;
            co_return;
        };
        s.askPin = [](QQuickItem *, QString) -> QCoro::Task<bool> { co_return true; };
        s.options = [this](QQuickItem *, QString, QList<TvOption> options) -> QCoro::Task<std::optional<QString>> {
            QStringList ids;
            for (const TvOption &o : options)
                ids << o.id;
            m_optionIds << ids;
            const std::optional<QString> answer = m_optionAnswer;  // co_return moves from what it is given
            co_return answer;
        };
        s.confirmDelete = [this](QQuickItem *) -> QCoro::Task<bool> {
            ++m_confirms;
            co_return m_confirm;
        };
        s.menu = [this](QQuickItem *, TvDownload, TvDownloadMenuActions actions) -> QCoro::Task<> {
            m_menus << actions;
            co_return;
        };
        s.startDownloads = [this](QQuickItem *, QList<TvDownloadRequest> requests) -> QCoro::Task<> {
            m_started << requests;
            co_return;
        };
        s.snack = [this](QQuickItem *, QString text) { m_snacks << text; };
        m_page->setServices(std::move(s));
        m_page->start();
    }
    // A record of `profile`; a finished one gets its file in the queue's folder.
    OfflineItem place(const QString &id, const QString &key, OfflineStatus status, const QString &profile = "p1",
                      bool withFile = true) {
        OfflineItem o = test::offlineRecord(id, key, status, status == OfflineStatus::done ? 1000 : 0,
                                            status == OfflineStatus::done ? 1 : 0.4);
        o.profileId = profile;
        o.title = "Title " + id;
        if (status == OfflineStatus::done) {
            o.file = id + ".mp4";
            if (withFile) {
                QDir().mkpath(m_service->dir());
                QFile f(m_service->dir() + "/" + o.file);
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray(1000, 'x'));
            }
        }
        m_service->place(o);
        return o;
    }
    // The list as "kind:key" lines.
    QStringList lines() const {
        QStringList out;
        const TvDownloadRowsModel *rows = m_page->rows();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QString kind = rows->value(i, TvDownloadRowsModel::KindRole).toString();
            out << (kind == "row" ? rows->value(i, TvDownloadRowsModel::KeyRole).toString()
                                  : rows->value(i, TvDownloadRowsModel::TextRole).toString());
        }
        return out;
    }
    QVariant role(const QString &key, int role) const {
        return m_page->rows()->value(m_page->rows()->indexOf(key), role);
    }

private Q_SLOTS:
    void init() { UiLanguage::instance()->setLocale(QLocale("en_US")); }
    void cleanup() {
        m_page.reset();
        m_adapter.reset();
        m_service.reset();
        m_resume.reset();
        m_resumeDir.reset();
        m_home.reset();
        m_played.clear();
        m_snacks.clear();
        m_optionIds.clear();
        m_optionAnswer.reset();
        m_confirm = true;
        m_confirms = 0;
        m_menus.clear();
        m_started.clear();
    }

    // Own downloads by state, another saved account's with its line, a removed account's; the
    // headers in capitals; the removed queued row cannot go on; a failed own one is ready with
    // its status in the error colour and "Try again" only while its item is in the catalog.
    void theSections() {
        start();
        place("offR", "movie:1", OfflineStatus::running);
        place("offQ", "movie:2", OfflineStatus::queued);
        place("offP", "movie:4", OfflineStatus::paused);
        place("offD", "movie:2", OfflineStatus::done);
        place("offF", "movie:1", OfflineStatus::failed);
        place("offX", "movie:99", OfflineStatus::failed);
        place("offO", "movie:4", OfflineStatus::done, "p2");
        place("offGq", "movie:1", OfflineStatus::queued, "gone");
        place("offGd", "movie:2", OfflineStatus::done, "gone");
        open();
        QCOMPARE(lines(), (QStringList{"DOWNLOADING AND IN QUEUE", "offR", "offQ", "PAUSED", "offP", "READY TO WATCH OFFLINE",
                                       "offD", "offX", "offF", "FROM OTHER IPTV ACCOUNTS", "Two · 1", "offO",
                                       "FROM REMOVED IPTV ACCOUNTS", "offGq", "offGd"}));
        QCOMPARE(m_page->rowKeys(), (QStringList{"offR", "offQ", "offP", "offD", "offX", "offF", "offO", "offGq", "offGd"}));
        QVERIFY(!m_page->empty());
        QCOMPARE(role("offGq", TvDownloadRowsModel::StatusRole).toString(), QString("Can't continue: its IPTV account was removed"));
        QVERIFY(role("offF", TvDownloadRowsModel::FailedRole).toBool());
        QVERIFY(!role("offD", TvDownloadRowsModel::FailedRole).toBool());
        QVERIFY(role("offR", TvDownloadRowsModel::BarRole).toBool());
        QVERIFY(role("offP", TvDownloadRowsModel::BarRole).toBool());
        QVERIFY(!role("offQ", TvDownloadRowsModel::BarRole).toBool());
        // Playable: own finished, a removed account's finished with its file; never another
        // account's row.
        QVERIFY(role("offD", TvDownloadRowsModel::PlayableRole).toBool());
        QVERIFY(role("offGd", TvDownloadRowsModel::PlayableRole).toBool());
        QVERIFY(!role("offO", TvDownloadRowsModel::PlayableRole).toBool());
        QVERIFY(!role("offF", TvDownloadRowsModel::PlayableRole).toBool());
        // Try again while the item exists (movie:1), not for movie:99 nor a removed account's.
        QVERIFY(m_page->menuActions(*m_page->row("offF")).retry);
        QVERIFY(!m_page->menuActions(*m_page->row("offX")).retry);
        QVERIFY(!m_page->menuActions(*m_page->row("offGd")).retry);
        QVERIFY(m_page->menuActions(*m_page->row("offGd")).play);

        // Turkish headers with the dotted capital İ.
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        m_page->rebuild();
        QVERIFY(lines().contains(QString::fromUtf8("İNTERNETSİZ İZLEMEYE HAZIR")));
        QCOMPARE(role("offGq", TvDownloadRowsModel::StatusRole).toString(), QString::fromUtf8("Devam edemez: IPTV hesabı silindi"));
    }

    // With no profile open every download sits under another or a removed account; none is
    // playable from another account's row; the page is empty only without downloads.
    void noProfileOpen() {
        start(false);
        QVERIFY(!state()->active());
        place("offA", "movie:1", OfflineStatus::done);
        place("offB", "movie:2", OfflineStatus::queued, "gone");
        open();
        QCOMPARE(lines(), (QStringList{"FROM OTHER IPTV ACCOUNTS", "One · 1", "offA", "FROM REMOVED IPTV ACCOUNTS", "offB"}));
        QVERIFY(!role("offA", TvDownloadRowsModel::PlayableRole).toBool());
        // Its options: switch and delete; switching regroups it as an own row.
        m_optionAnswer = "switch";
        m_page->activate("offA");
        QVERIFY(test::waitFor([&] { return !m_optionIds.isEmpty(); }));
        QCOMPARE(m_optionIds.last(), (QStringList{"switch", "delete"}));
        QVERIFY(test::waitFor([&] { return state()->active() && state()->active()->id() == "p1"; }));
        QVERIFY(test::waitFor([&] { return lines().value(0) == "READY TO WATCH OFFLINE"; }));
        QVERIFY(role("offA", TvDownloadRowsModel::PlayableRole).toBool());

        m_page.reset();
        QVERIFY(test::await(m_service->remove("offA")));
        QVERIFY(test::await(m_service->remove("offB")));
        open();
        QVERIFY(m_page->empty());
        QVERIFY(m_page->rowKeys().isEmpty());
        QCOMPARE(m_page->focusKey(), QString());
    }

    // Another account's unfinished row offers cancel, which removes at once; delete asks first.
    void otherAccountOptions() {
        start();
        place("offO", "movie:1", OfflineStatus::paused, "p2");
        place("offD", "movie:2", OfflineStatus::done, "p2");
        open();
        m_optionAnswer = "cancel";
        m_page->activate("offO");
        QVERIFY(test::waitFor([&] { return !m_service->byId("offO"); }));
        QCOMPARE(m_optionIds.last(), (QStringList{"switch", "cancel"}));
        QCOMPARE(m_confirms, 0);
        m_optionAnswer = "delete";
        m_confirm = false;
        m_page->openOptions("offD");
        QVERIFY(test::waitFor([&] { return m_confirms == 1; }));
        test::settle(50);
        QVERIFY(m_service->byId("offD"));
        m_confirm = true;
        m_page->openOptions("offD");
        QVERIFY(test::waitFor([&] { return !m_service->byId("offD"); }));
        QCOMPARE(m_confirms, 2);
        QVERIFY(test::waitFor([&] { return m_page->empty(); }));
    }

    // The catalog form: the user store's position only above 15 s and not finished; the queue
    // holds the own finished downloads still in the catalog, at the chosen one.
    void catalogPlay_data() {
        QTest::addColumn<qint64>("position");  // -1: no progress
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("fromStart");
        QTest::addColumn<qint64>("start");
        QTest::newRow("no progress") << qint64(-1) << qint64(0) << false << qint64(0);
        QTest::newRow("15 s") << qint64(15000) << qint64(3600000) << false << qint64(0);
        QTest::newRow("16 s") << qint64(16000) << qint64(3600000) << false << qint64(16000);
        QTest::newRow("16 s from start") << qint64(16000) << qint64(3600000) << true << qint64(0);
        QTest::newRow("finished") << qint64(3550000) << qint64(3600000) << false << qint64(0);
    }
    void catalogPlay() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, fromStart);
        QFETCH(qint64, start);
        this->start();
        place("offA", "movie:1", OfflineStatus::done);
        place("offR", "movie:4", OfflineStatus::running);
        place("offB", "movie:2", OfflineStatus::done);
        place("offZ", "movie:99", OfflineStatus::done);
        if (position >= 0)
            state()->user()->saveProgress("movie:2", position, duration);
        open();
        const TvDownloadsScreenModel::Row *row = m_page->row("offB");
        QVERIFY(row);
        const bool resumable = position > 15000 && position < duration - 90000;
        QCOMPARE(m_page->resumable(row->download), resumable);
        if (fromStart) {
            test::await(m_page->play(*row, true));
        } else {
            m_page->activate("offB");
        }
        QVERIFY(test::waitFor([&] { return !m_played.isEmpty(); }));
        const TvPlayerScreen &s = m_played.last();
        QCOMPARE(s.item ? s.item->key : QString(), QString("movie:2"));
        QVERIFY(!s.fileUrl);
        QCOMPARE(s.startMs, start);
        QVERIFY(s.queue);
        QCOMPARE(s.queue->size(), 2);  // the running one and the one outside the catalog stay out
        QCOMPARE(s.queue->current()->item->key, QString("movie:2"));
        QCOMPARE(s.queue->index(), 0);  // offB is newer than offA
        // The menu of a resumable row offers "Play from start".
        m_page->openOptions("offB");
        QVERIFY(test::waitFor([&] { return !m_menus.isEmpty(); }));
        QCOMPARE(bool(m_menus.last().playFromStart), resumable);
    }

    // The file form (a removed account's downloads): the chosen one always, the others only
    // finished, known, present and unguarded; the resume point of "offline:" + id.
    void fileQueue() {
        start();
        place("offA", "movie:1", OfflineStatus::done, "gone");
        place("offB", "movie:2", OfflineStatus::done, "gone");
        place("offC", "movie:4", OfflineStatus::done, "gone", false);  // its file is gone
        place("offQ", "movie:4", OfflineStatus::paused, "gone");
        open();
        const TvDownloadsScreenModel::Row *row = m_page->row("offA");
        QVERIFY(row && row->removed);
        m_resume->save(TvMediaResume::offlineKey("offA"), 40000, 600000);
        // A download the lock guards and one the queue no longer knows, in the group as a row
        // built earlier would hold them.
        TvDownloadsScreenModel::Row r = *row;
        QList<TvDownload> group = *r.group;
        TvDownload adult = group.first();
        adult.id = "offAdult";
        adult.adult = true;
        TvDownload unknown = group.first();
        unknown.id = "offUnknown";
        group << adult << unknown;
        r.group = std::make_shared<const QList<TvDownload>>(group);
        QVERIFY(m_home->lock->lock.guarding());
        const std::optional<TvPlayerScreen> s = m_page->playScreen(r, false);
        QVERIFY(s);
        QVERIFY(!s->item);
        QCOMPARE(*s->fileUrl, m_service->dir() + "/offA.mp4");
        QCOMPARE(*s->resumeKey, QString("offline:offA"));
        QCOMPARE(*s->fileTitle, QString("Title offA"));
        QCOMPARE(s->startMs, qint64(40000));
        QVERIFY(s->fileQueue);
        QStringList ids;
        for (const QueuedFile &f : *s->fileQueue->items())
            ids << f.id + "=" + f.resumeKey;
        QCOMPARE(ids.join(","), QString("offB=offline:offB,offA=offline:offA"));
        QCOMPARE(s->fileQueue->current()->id, QString("offA"));
        const std::optional<std::optional<QString>> resolved =
            test::await(s->fileQueue->current()->resolve([] { return false; }));
        QCOMPARE(resolved && *resolved ? **resolved : QString(), m_service->dir() + "/offA.mp4");
        QCOMPARE(m_page->playScreen(r, true)->startMs, qint64(0));
        QVERIFY(m_page->resumable(r.download));
        // The chosen one is in its queue even when it is the only one there.
        const std::optional<TvPlayerScreen> b = m_page->playScreen(*m_page->row("offB"), false);
        QCOMPARE(b->fileQueue->current()->id, QString("offB"));
        QCOMPARE(b->startMs, qint64(0));

        // Its file deleted behind the page's back: the message, no player.
        QVERIFY(QFile::remove(m_service->dir() + "/offA.mp4"));
        m_page->activate("offA");  // still listed as playable from the last build
        QVERIFY(test::waitFor([&] { return !m_snacks.isEmpty() || !m_played.isEmpty(); }));
        QCOMPARE(m_snacks, QStringList{"This title is no longer in your list."});
        QVERIFY(m_played.isEmpty());
    }

    // Try again removes the failed download, then starts it anew with its item and sub line.
    void retry() {
        start();
        OfflineItem f = place("offF", "movie:1", OfflineStatus::failed);
        open();
        const TvDownloadMenuActions a = m_page->menuActions(*m_page->row("offF"));
        QVERIFY(a.retry && !a.play);
        a.retry();
        QVERIFY(test::waitFor([&] { return !m_started.isEmpty(); }));
        QVERIFY(!m_service->byId("offF"));
        QCOMPARE(m_started.last().size(), 1);
        QCOMPARE(m_started.last().first().item->key, QString("movie:1"));
    }

    // Deleting the focused row gives the focus to the row in its place, or to the last one.
    void focusAfterDelete() {
        start();
        place("offA", "movie:1", OfflineStatus::done);
        place("offB", "movie:2", OfflineStatus::done);
        place("offC", "movie:4", OfflineStatus::done);
        open();
        QCOMPARE(m_page->rowKeys(), (QStringList{"offC", "offB", "offA"}));
        QCOMPARE(m_page->focusKey(), QString("offC"));  // the first row when the page opens
        m_page->rowFocused("offB");
        QVERIFY(test::await(m_service->remove("offB")));
        QCOMPARE(m_page->focusKey(), QString("offA"));
        m_page->rowFocused("offA");
        QVERIFY(test::await(m_service->remove("offA")));
        QCOMPARE(m_page->focusKey(), QString("offC"));
    }

    // A progress report changes its row's status and bar only: no line moves, none is made
    // again, the list is never reset; a change of state moves the row to its section.
    void progressChangesItsRowOnly() {
        start();
        place("offA", "movie:1", OfflineStatus::done);
        OfflineItem running = place("offR", "movie:2", OfflineStatus::running);
        m_facility->tasks.insert("offR", DownloadTask{});
        open();
        QAbstractItemModelTester tester(m_page->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(m_page->rows(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(m_page->rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(m_page->rows(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(m_page->rows(), &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(m_page->rows(), &QAbstractItemModel::modelReset);
        const int builds = m_page->builds();
        m_facility->progress("offR", 0.5, 1000);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), m_page->rows()->indexOf("offR"));
        QVERIFY(role("offR", TvDownloadRowsModel::StatusRole).toString().contains("50"));
        QCOMPARE(role("offR", TvDownloadRowsModel::ProgressRole).toDouble(), 0.5);
        QCOMPARE(m_page->builds(), builds);
        QCOMPARE(inserted.size() + removed.size() + moved.size() + reset.size(), 0);

        // Paused: the row goes to its own section; nothing else is made again.
        QVERIFY(test::await(m_adapter->pause("offR")));
        m_facility->report("offR", DownloadTaskStatus::paused);
        QVERIFY(test::waitFor([&] { return lines().mid(0, 2) == QStringList{"PAUSED", "offR"}; }));
        QCOMPARE(reset.size(), 0);
        QCOMPARE(m_page->rowKeys(), (QStringList{"offR", "offA"}));
    }

    // The info line reads the queue's retention and target.
    void infoLine() {
        start();
        open();
        QVERIFY(m_page->infoText().startsWith("Downloads stay on this TV"));
        QVERIFY(m_page->infoText().contains(QString(" %1 after it finished").arg(m_adapter->retentionDays() == 1 ? "1 day" : QString::number(m_adapter->retentionDays()) + " days")));
        QVERIFY(test::waitFor([&] { return m_page->freeSpace()->loaded(); }));
        QCOMPARE(m_page->freeSpace()->text(), QString("Free on this TV: 5.0 MB"));
    }
};

QTEST_MAIN(TestTvDownloadsScreen)
#include "tst_tv_downloads_screen.moc"
