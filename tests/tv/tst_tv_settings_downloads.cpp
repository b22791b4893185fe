// The downloads card of the TV settings page on the real downloads front: the real queue,
// transfers from the provider fixture and the TV downloads adapter, with two temporary folders
// reported as USB disks over "vexotv/storage". Choosing a disk on the card sends the next
// download into that disk's downloads folder and names it in the free-space line; "This TV"
// sends the next one to the app's own folder; "Delete all downloads" stops the running one and
// removes every file.
#include "data/stores/settings_store.h"
#include "features/download_service.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "l10n/app_localizations.h"
#include "support/tv_disk_fixture.h"
#include "tv/detail/tv_download_menu.h"
#include "tv/settings/tv_settings_cards.h"
#include "tv_downloads_fixture.h"
#include "tv_home_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

struct Built {
    QList<TvSettingsRow> rows;
    QHash<QString, TvSettingsBuilder::Action> actions;
    QString text(const QString &key) const {
        for (const TvSettingsRow &r : rows)
            if (r.key == key)
                return r.data.value("text").toString();
        return "<absent>";
    }
};

Built build(TvDownloadsSettingsCard &card) {
    TvSettingsBuilder b;
    card.build(b, AppLocalizationsEn::instance(), nullptr);
    return {b.takeRows(), b.takeActions()};
}

}  // namespace

class TestTvSettingsDownloads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theCardPlacesAndDeletesRealDownloads() {
        test::ProviderFixture fixture;
        const QByteArray body(512 * 1024, 'm');
        for (const char *file : {"1.mkv", "2.mkv", "4.mkv"})
            fixture.setStreamBodyFor(file, body);
        // The third download never ends: it is running when everything is deleted.
        fixture.setStreamBodyFor("4.mkv", QByteArray(8 * 1024 * 1024, 'u'));
        fixture.setFault("/movie/fixture-user/fixture-pass/4.mkv", test::Fault::stallBody(256 * 1024));

        test::HomeFixture home;
        QVERIFY(home.app.start({test::shellProfile("p1", "One")}));
        home.state()->sourceFactory = [&](const Profile &p) -> std::shared_ptr<IptvSource> {
            auto s = std::make_shared<test::FixtureSource>(home.app.script(p.id()));
            s->base = fixture.baseUrl();
            return s;
        };
        QTemporaryDir stickTop, otherTop;
        test::TvDiskFixture disks(home.app.secure.messenger());
        QVERIFY(disks.show({test::TvDiskFixture::volume(stickTop.path(), "1111-AAAA", "KINGSTON", "exfat"),
                            test::TvDiskFixture::volume(otherTop.path(), "2222-BBBB", "SAMSUNG", "exfat")}));

        DownloadService service;
        HttpDownloadFacility::Options fo;
        fo.tableFolder = home.app.data.path();
        fo.secrets = SecureStore(&home.app.secure.messenger());
        fo.retryDelayMs = 20;
        fo.progressEveryMs = 0;
        service.setFacility(std::make_unique<HttpDownloadFacility>(std::move(fo)));
        TvDownloadsAdapter adapter(&service, [](QString url, HttpHeaders headers, qint64 timeoutMs) {
            return probeDownloadSize(url, timeoutMs, headers);
        });
        adapter.setStorage(&disks.storage);
        QVERIFY(test::await(adapter.init(home.state())));
        QVERIFY(home.openWith(test::homeCatalog()));

        TvCardDisks cardDisks = TvCardDisks::standard();
        cardDisks.storage = &disks.storage;
        cardDisks.root = [&] { return home.state()->root(); };
        int redraws = 0;
        TvDownloadsSettingsCard card(TvDownloadsSettingsCard::Source::of(&adapter), &cardDisks,
                                     &home.state()->settings(), [&] { ++redraws; });
        card.confirm = [](QQuickItem *, TvConfirm) -> QCoro::Task<bool> { co_return true; };
        auto movie = [&](int id) {
            auto m = std::make_shared<Movie>(
                *std::dynamic_pointer_cast<const Movie>(home.state()->catalog()->item("movie:" + QString::number(id))));
            m->containerExtension = "mkv";
            return m;
        };
        auto start = [&](int id) {
            const auto result = test::await(adapter.enqueue("p1", {TvDownloadRequest{movie(id), std::nullopt, std::nullopt}}));
            return result && result->queued == 1;
        };
        auto fileOf = [&](int id) {
            const std::optional<TvDownload> row = adapter.itemFor("p1", "movie:" + QString::number(id));
            return row ? adapter.fileOf(*row).value_or(QString()) : QString();
        };
        auto finished = [&](int id) {
            const std::optional<OfflineItem> r = service.itemFor("p1", "movie:" + QString::number(id));
            return r && r->status == OfflineStatus::done;
        };

        // KINGSTON on the card: stored, named in the free-space line, and the next download
        // gathers in its downloads folder.
        Built b = build(card);
        b.actions.value("tvDownloadTarget-usb:1111-AAAA")();
        QCOMPARE(home.state()->settings().tvDownloadTarget(), std::optional<QString>("usb:1111-AAAA"));
        b = build(card);
        QVERIFY2(b.text("tvDownloadsFree").contains("KINGSTON"), qPrintable(b.text("tvDownloadsFree")));
        QVERIFY(start(1));
        QVERIFY(test::waitFor([&] { return finished(1); }, 30000));
        const QString onStick = stickTop.path() + "/Vexo Player/Vexo Player İndirilenler/";
        QVERIFY2(fileOf(1).startsWith(onStick), qPrintable(fileOf(1)));
        QCOMPARE(QFileInfo(fileOf(1)).size(), qint64(body.size()));

        // "This TV": the next one goes to the app's own folder.
        build(card).actions.value("tvDownloadTarget-tv")();
        QCOMPARE(home.state()->settings().tvDownloadTarget(), std::optional<QString>("tv"));
        QVERIFY(start(2));
        QVERIFY(test::waitFor([&] { return finished(2); }, 30000));
        QVERIFY2(fileOf(2).startsWith(home.state()->root() + "/"), qPrintable(fileOf(2)));
        QVERIFY(QFile::exists(fileOf(2)));
        QVERIFY(redraws >= 2);

        // One more that stalls while running, then "Delete all downloads".
        QVERIFY(start(4));
        QVERIFY2(test::waitFor([&] {
            const std::optional<OfflineItem> r = service.itemFor("p1", "movie:4");
            return r && r->status == OfflineStatus::running;
        }, 30000), qPrintable([&] {
            const std::optional<OfflineItem> r = service.itemFor("p1", "movie:4");
            return r ? QString("status %1 progress %2").arg(int(r->status)).arg(r->progress) : QString("no record");
        }()));
        b = build(card);
        QCOMPARE(b.text("tvDownloadsCount"), "3 downloads · " + formatBytes(2 * body.size()));
        const QStringList files{fileOf(1), fileOf(2)};
        QVERIFY(test::await(card.deleteAll(nullptr, 3)));
        QCOMPARE(card.status(), QString("All downloads deleted."));
        QVERIFY(adapter.items().isEmpty());
        QVERIFY(service.itemsFor("p1").isEmpty());
        for (const QString &f : files)
            QVERIFY2(!QFile::exists(f), qPrintable(f));
        // Nothing of the stalled one is left on this TV either.
        QDirIterator it(home.state()->root(), {"*.mkv"}, QDir::Files, QDirIterator::Subdirectories);
        QStringList left;
        while (it.hasNext())
            left << it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
        QCOMPARE(build(card).text("tvDownloadsCount"), QString("Nothing downloaded yet"));
    }
};

QTEST_MAIN(TestTvSettingsDownloads)
#include "tst_tv_settings_downloads.moc"
