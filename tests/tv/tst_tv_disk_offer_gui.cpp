// The disk-format advice in the real TV program under Xvfb: a disk plugged in while Settings is
// open is offered only once the user is back on TV home (the storage side's volume change), the
// offer leads to the steps this TV's capabilities allow, and is not made again; the steps of
// the TV's own route open the settings (which cannot open here: the 8 s message), and a result
// shows. Shots of the offer, both routes of the steps and a result in the three theme variants.
#include "data/stores/app_theme_variant.h"
#include "data/stores/settings_store.h"
#include "features/storage/tv_storage.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/downloads/tv_disk_format_host.h"
#include "tv/downloads/tv_disk_format_ui.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_notices.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <vexo/abi/method_channel.h>

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

// Drives one running TV program with key presses, through tests that share its state and depend on
// their declared order. initTestCase replaces the handler of the storage channel with a script
// that answers from m_records and logs method names in m_calls. plug() swaps the records and
// announces the change, and the reaction is read back from named QML items. The first test plugs
// the disk whose storage card the second one opens; the last two call the dialog functions
// directly. Each test closes its dialogs and ends on TV home, where the next one starts.
class TestTvDiskOfferGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // The lock is installed with a pointer to this store. Members are destroyed in reverse order,
    // so declaring it before m_lock makes it outlive the lock.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    // The window is looked up through a function because m_app is still null when this member is
    // initialised.
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    QTemporaryDir m_disk;
    QVariantList m_records;
    QStringList m_calls;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    QString focused() const { return m_tv.focused(); }
    QString textOf(const QString &name) const {
        QQuickItem *i = find(name);
        return i ? i->property("text").toString() : QString();
    }
    void key(int k) { m_tv.key(k); }
    // A route counts as settled once its transition has completed; a null current route counts as
    // not settled, so this can be polled during navigation.
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    // Returns null when the host item is not in the scene or its model has another type.
    // checkedSince() and the tests dereference the result directly, so they need the host item to
    // be loaded.
    TvDiskFormatHostModel *host() const {
        QQuickItem *h = find("tvDiskFormatHost");
        return h ? qobject_cast<TvDiskFormatHostModel *>(h->property("model").value<QObject *>()) : nullptr;
    }
    // Waits until the check counter has passed the given value and no check is scheduled or
    // running. Tests use it before asserting that no dialog exists, since that assertion would
    // also hold if the check had not happened yet.
    bool checkedSince(int checks) const {
        return test::waitFor([&] { return host()->checks() > checks && !host()->scheduled() && !host()->busy(); });
    }
    void shots(const QString &name) {
        // The plug-in notices of the TV start are not what these shots are about.
        TvNotices::instance()->hide();
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        // Back to black, so that the steps after the shots run in the same look as those before
        // them.
        m_shots->setLooks(AppThemeVariant::black);
    }
    QString channel() const { return QString::fromLatin1(TvStorage::kChannel); }
    // The TV's storage side tells the app its volumes changed.
    void plug(QVariantList records) {
        // The records must be in place before the message goes out, because the app learns the new
        // volumes by calling "volumes", which the script answers from m_records.
        m_records = std::move(records);
        m_app->messenger()->send(abi::Side::Host, channel(), abi::MethodCall{QStringLiteral("volumesChanged"), {}});
    }
    // The offer, the steps and the result share the item name tvDiskDialog, so the title is what
    // tells them apart when one dialog follows another.
    bool dialogTitled(const QString &title) const {
        return test::waitFor([&] { return find("tvDiskDialog") && settled() && textOf("tvDiskDialogTitle") == title; });
    }
    bool dialogClosed() const { return test::waitFor([&] { return !find("tvDiskDialog") && settled(); }); }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // The start may show the analytics question or go straight to home, so either one ends the
        // wait and the question is answered by keys if it is there.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            key(Qt::Key_Left);
            key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr && nav()->depth() == 1 && settled(); }, test::kHangMs));
        // The app's own storage start must be finished here, because the script below takes over
        // its channel.
        QVERIFY(TvStorage::instance()->initialized());
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-disk"));
        m_shots->attach(window());
        // The TV's storage side as a script: the disks the test plugs; its settings never open.
        m_app->messenger()->setHandler(abi::Side::Host, channel(), [this](const abi::MethodCall &c, abi::Reply reply) {
            m_calls << c.method;
            if (c.method == QLatin1String("volumes"))
                reply(abi::MethodResult::success(m_records));
            else if (c.method == QLatin1String("openStorageSettings"))
                reply(abi::MethodResult::success(false));
            else
                reply(abi::MethodResult::error("Failed", "not scripted"));
        });
        // This directory has to exist on the real filesystem: the plugged record and the hand-made
        // result both point to it, and the result dialog shows its free space.
        QVERIFY(QDir().mkpath(m_disk.filePath("Vexo Player")));
    }
    void cleanupTestCase() {
        // The script captures this object, so it is removed while the messenger still exists. The
        // shots are then released before the app whose window they are attached to.
        m_app->messenger()->setHandler(abi::Side::Host, channel(), {});
        m_shots.reset();
        m_app.reset();
    }

    // Plugged while Settings is open: nothing until home, then the offer, once.
    void theOfferWaitsForHome() {
        QVERIFY(m_tv.focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr && settled(); }));
        // The count is taken before the disk is plugged, so the check caused by the plug is
        // certain to be counted as new.
        const int before = host()->checks();
        // The state mounted_ro makes this a read-only issue even though the filesystem is ntfs.
        // The uuid gives the volume its id, so 5E2F-1A0C becomes usb:5E2F-1A0C.
        plug({QVariantMap{{"dir", m_disk.filePath("Vexo Player")}, {"root", m_disk.path()}, {"state", "mounted_ro"},
                          {"removable", true}, {"uuid", "5E2F-1A0C"}, {"label", "KINGSTON"}, {"fs", "ntfs"},
                          {"total", qint64(64) << 30}}});
        QVERIFY(test::waitFor([&] { return TvStorage::instance()->byId("usb:5E2F-1A0C").has_value(); }));
        QVERIFY(checkedSince(before));
        QVERIFY(!find("tvDiskDialog"));
        key(Qt::Key_Escape);
        QVERIFY(dialogTitled("KINGSTON can't be written to"));
        QVERIFY(test::waitFor([&] { return focused() == "tvDiskOfferHow"; }));
        QVERIFY(textOf("tvDiskOfferBody").startsWith("The TV can only read this disk"));
        // The warning is stored as volume id plus issue and is already there while the offer is
        // still open, before the user has answered it.
        QVERIFY(AppState::instance()->settings().tvDiskWarned().contains("usb:5E2F-1A0C:readOnly"));
        test::settle(150);
        shots("offer");

        // The steps this TV allows.
        key(Qt::Key_Return);
        // The format is asked from the code under test because it depends on what this TV reports;
        // the titles and texts below are built from the answer.
        const QString wanted = tvWantedFormat();
        QVERIFY(dialogTitled("Formatting the disk as " + wanted));
        const TvStorage *disks = TvStorage::instance();
        // Which branch runs depends on the capabilities of the running storage. Without formatting
        // on the TV there is no settings button, and the focus starts on Close.
        if (!disks->tvCanFormat()) {
            QCOMPARE(textOf("tvDiskStepsOutcome"), QString("This TV's Settings can't format a disk; format it on a computer."));
            QVERIFY(!find("tvDiskOpenSettings"));
            QVERIFY(test::waitFor([&] { return focused() == "tvDiskStepsClose"; }));
        } else {
            QVERIFY(find("tvDiskStepsTv"));
            QVERIFY(test::waitFor([&] { return focused() == "tvDiskOpenSettings"; }));
        }
        QCOMPARE(textOf("tvDiskStepsPc").count(": " + wanted), 2);
        shots("steps-this-tv");
        QVERIFY(m_tv.focusOn("tvDiskStepsClose"));
        key(Qt::Key_Return);
        QVERIFY(dialogClosed());

        // Not offered again: a page and back home check once more and show nothing.
        const int after = host()->checks();
        QVERIFY(m_tv.focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr && settled(); }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && settled(); }));
        // More than after + 1 means at least two further checks, one for opening the page and one
        // for coming home: if after is 5, the count must reach 7.
        QVERIFY(checkedSince(after + 1));
        QVERIFY(!find("tvDiskDialog"));
    }

    // The storage card of Settings opens the same offer for its disk, over the settings page.
    void theStorageCardOpensTheOffer() {
        QVERIFY(m_tv.focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr && settled(); }));
        const QString button = "tvDiskFormat-usb:5E2F-1A0C";
        // The page is asked to bring the card into view first, and the button is then awaited
        // because it may not be there at once.
        QMetaObject::invokeMethod(find("tvSettingsScreen"), "reveal", Q_ARG(QVariant, button));
        QVERIFY(test::waitFor([&] { return find(button) != nullptr; }));
        QVERIFY(m_tv.focusOn(button));
        key(Qt::Key_Return);
        // Opening by hand ignores the stored warning: the first test has already recorded this
        // disk and issue, yet the offer appears.
        QVERIFY(dialogTitled("KINGSTON can't be written to"));
        key(Qt::Key_Escape);
        QVERIFY(dialogClosed());
        // The first Escape closes just the dialog and leaves Settings open; the second one goes
        // back to home.
        QVERIFY(find("tvSettingsScreen"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && settled(); }));
    }

    // A TV that reports no capabilities: its settings' route, which cannot open here.
    void theTvRouteAndItsFailure() {
        TvStorage noCaps;  // never asked: no capabilities at all
        TvDiskFormatServices s = TvDiskFormatServices::standard();
        // The services hold a pointer to this local storage, so the test must not return before
        // the coroutine has finished; the wait for done below sees to that.
        s.storage = &noCaps;
        bool done = false;
        // The coroutine takes its values as parameters, not captures: parameters live in the
        // coroutine frame, while captures would be destroyed with the temporary lambda at the
        // first suspension.
        [](bool &d, QQuickItem *context, TvDiskFormatServices sv) -> QCoro::Task<> {
            co_await showTvDiskSteps(context, "usb:5E2F-1A0C", TvDiskIssue::readOnly, "KINGSTON", qint64(64) << 30, sv);
            d = true;
        }(done, find("tvHomeScreen"), s);
        QVERIFY(dialogTitled("Formatting the disk as exFAT"));
        QVERIFY(test::waitFor([&] { return focused() == "tvDiskOpenSettings"; }));
        QVERIFY(textOf("tvDiskStepsTv").startsWith("1. On the Storage page that opens"));
        QVERIFY(textOf("tvDiskStepsOutcome").startsWith("This disk is 32 GB or smaller"));
        test::settle(150);
        shots("steps-tv-route");
        key(Qt::Key_Return);
        QVERIFY(dialogClosed());
        QVERIFY(test::waitFor([&] { return done; }));
        QVERIFY(m_calls.contains("openStorageSettings"));
        // The script answered false to openStorageSettings, so no formatting may be left pending
        // for a settings page that never opened.
        QVERIFY(!TvDiskFormatter::instance()->pending());
        QVERIFY(test::waitFor([&] {
            return TvNotices::instance()->text() ==
                   "The TV's Settings couldn't be opened: go to Settings › Device Preferences › Storage.";
        }));
    }

    // The result is filled in by hand, so the dialog is tested without any disk being formatted.
    void aResult() {
        TvVolume v;
        v.id = "usb:NEW";
        v.label = "KINGSTON";
        v.dir = m_disk.filePath("Vexo Player");
        TvFormatResult r;
        r.outcome = TvFormatOutcome::exfat;
        r.label = "KINGSTON";
        r.volume = v;
        r.moved = 2;
        bool done = false;
        [](bool &d, QQuickItem *context, TvFormatResult res) -> QCoro::Task<> {
            co_await showTvDiskResult(context, res);
            d = true;
        }(done, find("tvHomeScreen"), r);
        QVERIFY(dialogTitled("Disk formatted"));
        QVERIFY(test::waitFor([&] { return focused() == "tvDiskResultOk"; }));
        QVERIFY(textOf("tvDiskResultText").startsWith("KINGSTON is exFAT now ("));
        // A question mark would mean that the free space was unknown; v.dir is a real directory,
        // so a figure is expected.
        QVERIFY(!textOf("tvDiskResultText").contains("(? free)"));
        QVERIFY(find("tvDiskResultRemoved"));
        test::settle(150);
        shots("result");
        key(Qt::Key_Return);
        QVERIFY(dialogClosed());
        QVERIFY(test::waitFor([&] { return done; }));
    }
};

QTEST_MAIN(TestTvDiskOfferGui)
#include "tst_tv_disk_offer_gui.moc"
