// A USB disk in TV Home Media, in the real TV window under Xvfb, reached from the home menu: the
// disk row first with its free space, the "Videos on the Disk" question where the TV has not
// granted the disk, and the disk opened on its own folder after the note; shots of each in the
// three theme variants.
#include "core/text_helpers.h"
#include "data/stores/app_theme_variant.h"
#include "features/adult_lock.h"
#include "features/storage/tv_usb_media_backend.h"
#include "host_app.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/disk_free_text.h"
#include "support/fake_tv_media_backend.h"
#include "support/test_support.h"
#include "support/tv_disk_fixture.h"
#include "tv/media/tv_server_screen.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;

// One app instance serves the whole class. Members are destroyed in reverse order, so the app goes
// before the lock that was installed for it, and the lock before the PIN store it was given a
// pointer to. Keep that order when adding members.
class TestTvUsbGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    // The window is looked up on each use, because `m_app` is still null when this member is
    // constructed.
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    QTemporaryDir m_disk;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    // True once a route is current and its transition has completed. The waits below include it so
    // that keys and shots don't land in the middle of a page change.
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    // Grabs the current page once in each variant, so `shots("list")` gives three names that start
    // with "list-". Black is restored at the end, so the steps that follow run in the look they
    // started with.
    void shots(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }

private Q_SLOTS:
    void initTestCase() {
        // Set before the app starts, so QML warnings raised while it loads count as failures too.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // A start may show either the welcome page or the home screen, so the wait accepts both,
        // and the welcome is answered with keys only when it is there.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-usb"));
        m_shots->attach(window());
        // With no transition time, routes complete quickly and the waits on `settled()` stay
        // short.
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);
    }

    void aDiskFromTheHomeMenu() {
        const QString top = m_disk.path();
        QVERIFY(QDir().mkpath(top + "/Vexo Player"));
        QVERIFY(QDir().mkpath(top + "/Movies"));
        // An empty file will do: the test checks that its name is listed and never plays it.
        QFile own(top + "/Vexo Player/Holiday 2025.mkv");
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.close();
        // The TV's storage side answers the disk list alone: no permission to read whole disks.
        test::TvDiskFixture disks(*m_app->messenger());
        // The volume id becomes part of the item names looked up below: "5E2F-1A0C" gives
        // "server-usb:5E2F-1A0C" for the row.
        QVERIFY(disks.show({test::TvDiskFixture::volume(top, "5E2F-1A0C", "KINGSTON", "exfat")}));
        auto servers = std::make_unique<FakeTvMediaBackend>();
        TvServerConnection nas = FakeTvMediaBackend::server("nas", TvServerKind::smb, "192.168.1.30");
        nas.name = "NAS";
        servers->saved = {nas};
        // Installed before the page is opened from the menu. The backend owns the fake servers but
        // only points at the storage inside `disks`, so it must be replaced again before `disks`
        // goes out of scope.
        replaceTvMediaBackendForTest(std::make_unique<TvUsbMediaBackend>(std::move(servers), &disks.storage));

        QVERIFY(test::waitFor([&] { return find("menu.media") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("menu.media"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvServerScreen") != nullptr && settled(); }));
        const QString row = "server-usb:5E2F-1A0C";
        // Waiting for the focus as well as the row proves that the disk comes first, and it makes
        // the later Return key open the disk and not the NAS.
        QVERIFY(test::waitFor([&] { return find(row) && m_tv.focused() == row; }));
        const std::optional<qint64> free = diskFreeBytes(top + "/Vexo Player");
        QVERIFY(free);
        const QString line = find("tvServerLine-usb:5E2F-1A0C")->property("text").toString();
        QVERIFY2(line.startsWith("USB disk · ") && line.endsWith(" free"), qPrintable(line));
        // "USB disk · " is 11 characters and " free" is 5, so "USB disk · 12 GB free" leaves "12
        // GB". The disk is in use while the test runs, so the figure is compared through the
        // helper and not for equality.
        QVERIFY2(test::readsAsFreeNow(line.mid(11).chopped(5), *free), qPrintable(line + " / " + formatBytes(*free)));
        // The disk's row has neither an edit nor a remove button. The NAS row must have its edit
        // button, which shows that the lookup would find one.
        QVERIFY(!find("tvServerEdit-usb:5E2F-1A0C") && !find("tvServerRemove-usb:5E2F-1A0C"));
        QVERIFY(find("tvServerEdit-nas"));
        shots("list");

        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") && settled(); }));
        QCOMPARE(find("tvOptionsTitle")->property("text").toString(), QString("Videos on the Disk"));
        QVERIFY(find("tvOption.allow") && find("tvOption.own"));
        QVERIFY(find("tvOptionsNote")->property("text").toString().startsWith(
            "To show your videos on the USB disk the TV will ask for permission."));
        shots("ask");

        QVERIFY(m_tv.focusOn("tvOption.own"));
        m_tv.key(Qt::Key_Return);
        // The dialog closing and the browser appearing are separate changes, so the wait asks for
        // both, and for a finished transition, before the notice is read.
        QVERIFY(test::waitFor([&] { return !find("tvOptionsDialog") && find("tvServerBrowser") && settled(); }));
        QCOMPARE(TvNotices::instance()->text(), QString("Not allowed: only the app's own recordings are shown."));
        QQuickItem *page = find("tvServerScreen");
        auto *screen = page ? page->property("model").value<TvServerScreenModel *>() : nullptr;
        QVERIFY(screen);
        // The listing arrives after the page does, so the wait covers its end and its content.
        // `Movies` is on the disk as well, but must not show, because only the app's own folder
        // was opened.
        QVERIFY(test::waitFor([&] { return !screen->listing() && screen->entryNames() == QStringList{"Holiday 2025.mkv"}; }));
        QCOMPARE(screen->openName(), QString("KINGSTON"));
        shots("open");
        // Going back to the first route closes the page that uses the backend before that backend
        // is taken away.
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
        replaceTvMediaBackendForTest(nullptr);
    }
};

QTEST_MAIN(TestTvUsbGui)
#include "tst_tv_usb_gui.moc"
