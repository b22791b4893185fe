// TV Home Media in the real TV window under Xvfb, reached from the home menu as a new user would,
// over a fake backend: the empty page, a scan with found servers, the remove question, the add
// form with both field errors, the edit form with the password hint, the sign-in page with share
// buttons, the reach dialog with "Current" and the sign-in-again tile, and the outside sign-in
// with an error; shots of each in the three theme variants.
#include "data/stores/app_theme_variant.h"
#include "features/adult_lock.h"
#include "host_app.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_tv_media_backend.h"
#include "support/test_support.h"
#include "tv/media/tv_server_add_screen.h"
#include "tv/media/tv_server_screen.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;

// Works one running TV app as a user would: keys go in through the window driver, and the checks
// find items by name and read their properties. initTestCase starts the app once, gets past the
// welcome page if there is one and swaps in the fake backend, which both tests then share. The
// order of the tests matters, because the second one edits the two servers that the first one put
// in the backend. Each test enters from the home menu and has to end there, so that the next can
// enter the same way.
class TestTvServerApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Declared before the lock, which is given a pointer to it, so it is destroyed after the lock.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    // The driver gets a function and not a window, because the app doesn't exist yet when the
    // members are made.
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    // Only a view: the app owns the backend after the swap in initTestCase. The tests use it to
    // script answers and to read what was called.
    FakeTvMediaBackend *m_backend = nullptr;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    // Reads the page's model property as the wanted type. The result is null when the page isn't
    // there or its model has another type, so callers check it or wait for the page first.
    template <typename T>
    T *modelOf(const QString &page) const {
        QQuickItem *p = find(page);
        return p ? p->property("model").value<T *>() : nullptr;
    }
    // True once the present route has finished opening. Waiting for an item alone is not enough,
    // as it can exist while its page is still coming in.
    bool settled() const { return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed; }
    // In a text field the focus sits on the item in its tile property and not on the field itself,
    // so the driver's focused() name is not used for fields.
    bool focusedOn(const QString &field) const {
        QQuickItem *f = find(field);
        QQuickItem *tile = f ? f->property("tile").value<QQuickItem *>() : nullptr;
        return tile && tile->hasActiveFocus();
    }
    // Waits for the item and a finished route, moves the focus there and sends Return. True means
    // only that the key was sent, so callers still have to wait for its effect.
    bool pressOn(const QString &name) {
        if (!test::waitFor([&] { return find(name) != nullptr && settled(); }) || !m_tv.focusOn(name))
            return false;
        m_tv.key(Qt::Key_Return);
        return true;
    }
    // Takes three pictures for each name, one per theme variant, and leaves the black one on, so
    // the next step starts from the same look each time.
    void shots(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    // Closes everything above the first route, however many pages are open. A failed check in here
    // returns from this helper only, not from the test that called it.
    void backToHome() {
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }
    void openFromHome() {
        QVERIFY(test::waitFor([&] { return find("menu.media") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("menu.media"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvServerScreen") != nullptr && settled(); }));
    }

private Q_SLOTS:
    void initTestCase() {
        // Set before the app starts, so QML warnings during start-up make the test fail too.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Either page may come first. Left and Return answer the welcome page when it is the one,
        // and the home page is then awaited in both cases.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        auto backend = std::make_unique<FakeTvMediaBackend>();
        // The pointer is taken before the move, since the unique_ptr is empty afterwards. The swap
        // comes before Home Media is opened for the first time.
        m_backend = backend.get();
        replaceTvMediaBackendForTest(std::move(backend));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-server"));
        m_shots->attach(window());
        // Without transition times the routes complete almost at once, which keeps the many waits
        // for settled() short.
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);
    }

    void theEmptyPageAndAScan() {
        m_backend->saved.clear();
        openFromHome();
        QVERIFY(find("tvServerEmpty"));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvServerScan"; }));
        // Before any scan the page must not claim that nothing was found. That text would be wrong
        // here, as opening the page doesn't search by itself, which the check on the calls
        // confirms.
        QCOMPARE(find("tvServerEmpty")->property("body").toString().startsWith("No servers found"), false);
        shots("empty");
        QVERIFY(!m_backend->calls.contains("discover"));

        // The second server has the same kind and address as the saved NAS below, so the page
        // leaves it out of the results. That is why the heading counts 1 although the scan returns
        // 2.
        m_backend->found = {TvDiscoveredServer{"Living Room", "192.168.1.20", TvServerKind::dlna, "f1"},
                            TvDiscoveredServer{"NAS", "192.168.1.30", TvServerKind::smb, "f2"}};
        TvServerConnection nas = FakeTvMediaBackend::server("nas", TvServerKind::smb, "192.168.1.30");
        nas.name = "NAS";
        nas.username = QString("vexo");
        TvServerConnection dav = FakeTvMediaBackend::server("dav", TvServerKind::webdav, "192.168.1.40");
        dav.name = "Router disk";
        dav.reach = TvServerReach::both;
        dav.outsideLabel = "disk.example.org/webdav/";
        dav.outsideUser = "vexo";
        m_backend->saved = {nas, dav};
        // The list was written straight into the fake, so the signal has to be sent by hand for
        // the page to show the new servers.
        Q_EMIT m_backend->connectionsChanged();
        QVERIFY(pressOn("tvServerScan"));
        QVERIFY(test::waitFor([&] { return find("tvServerFoundHeading") != nullptr; }));
        QCOMPARE(find("tvServerFoundHeading")->property("text").toString(), "Servers Found (1)");
        QVERIFY(find("found-f1") && !find("found-f2"));
        // Only the server with a reach of both has the tag. The one without outside access must
        // not show it.
        QVERIFY(find("tvRemoteTag-dav") && !find("tvRemoteTag-nas"));
        QVERIFY(m_tv.focusOn("server-nas"));
        shots("list");

        // The remove question: Cancel has the focus.
        QVERIFY(pressOn("tvServerRemove-dav"));
        // The focus is part of the wait because the next key is Return: sent too early, it could
        // land on something other than Cancel.
        QVERIFY(test::waitFor([&] { return find("tvServerConfirm") && settled() && m_tv.focused() == "tvServerConfirmCancel"; }));
        QCOMPARE(find("tvServerConfirmQuestion")->property("text").toString(),
                 QString::fromUtf8("Remove “Router disk” from your servers?"));
        shots("remove");
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvServerConfirm") && settled(); }));
        // Cancel must leave both servers in place, and the second test relies on them.
        QCOMPARE(m_backend->saved.size(), 2);
        backToHome();
    }

    void theFormsAndTheOutsideDialogs() {
        openFromHome();
        // "Add manually": SMB with both field errors.
        QVERIFY(pressOn("tvServerAddManual"));
        QVERIFY(test::waitFor([&] { return find("tvServerAddScreen") && settled(); }));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvServerKind-dlna"; }));
        QVERIFY(pressOn("tvServerKind-smb"));
        auto *form = modelOf<TvServerAddScreenModel>("tvServerAddScreen");
        QVERIFY(form);
        QVERIFY(test::waitFor([&] { return form->isSmb() && find("server-share"); }));
        // With the host still empty and the port out of range both fields are wrong at once, so
        // both errors must show while the focus goes to the host.
        form->setPort("99999");
        QVERIFY(pressOn("server-save"));
        QVERIFY(test::waitFor([&] { return !form->hostError().isEmpty() && focusedOn("server-host"); }));
        QVERIFY(!form->portError().isEmpty());
        shots("add-errors");
        // Down in the Port of an SMB form moves on; in a DLNA form it goes to Save.
        QVERIFY(pressOn("tvServerFormCancel"));
        QVERIFY(test::waitFor([&] { return !find("tvServerAddScreen") && settled(); }));
        QVERIFY(m_backend->manual.isEmpty());

        // "Edit" of the server with a user name: the password hint.
        QVERIFY(pressOn("tvServerEdit-nas"));
        QVERIFY(test::waitFor([&] { return find("tvServerAddScreen") && settled(); }));
        // An edit form opens with the focus on the server's own kind, where a new form starts on
        // DLNA.
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvServerKind-smb"; }));
        QCOMPARE(find("server-pass")->property("hint").toString(), "Leave empty to keep the saved password");
        shots("edit");
        QVERIFY(pressOn("tvServerFormCancel"));
        QVERIFY(test::waitFor([&] { return !find("tvServerAddScreen") && settled(); }));
        // Closing the form gives the focus back to the row it was opened from.
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "server-nas"; }));

        // The edit form of the server with outside access: the reach dialog with "Current" and
        // the sign-in-again tile, then the sign-in page with an error.
        QVERIFY(pressOn("tvServerEdit-dav"));
        QVERIFY(test::waitFor([&] { return find("tvServerAddScreen") && settled(); }));
        QVERIFY(pressOn("tvServerFormOutside"));
        // The dialog opens on the reach the server has now, which is both for this one.
        QVERIFY(test::waitFor([&] { return find("tvReachDialog") && settled() && m_tv.focused() == "tvRemoteReach-both"; }));
        QVERIFY(find("tvRemoteSignInAgain") && find("tvRemoteCurrent"));
        shots("reach");
        QVERIFY(pressOn("tvRemoteSignInAgain"));
        QVERIFY(test::waitFor([&] { return find("tvOutsideSignInScreen") && settled() && focusedOn("remote.user"); }));
        auto *signIn = modelOf<TvOutsideSignInScreenModel>("tvOutsideSignInScreen");
        QCOMPARE(signIn->user(), "vexo");
        QCOMPARE(find("tvRemoteAddressText")->property("text").toString(), "disk.example.org/webdav/");
        m_backend->check = TvOutsideCheck::badLogin;
        QVERIFY(pressOn("remote.connect"));
        QVERIFY(test::waitFor([&] { return find("tvRemoteSignInError") && m_tv.focused() == "remote.connect"; }));
        QCOMPARE(find("tvRemoteSignInError")->property("text").toString(), "Wrong user name or password.");
        QCOMPARE(m_backend->checked.last().address, "https://disk.example.org/webdav/");
        shots("outside-sign-in");
        // Cancel brings the reach dialog back; Back there leaves the form as it was.
        QVERIFY(pressOn("tvRemoteCancel"));
        QVERIFY(test::waitFor([&] { return find("tvReachDialog") && settled(); }));
        m_tv.key(Qt::Key_Escape);
        // Escape closes the dialog only, so the edit form must still be there, and no reach may
        // have been sent to the backend.
        QVERIFY(test::waitFor([&] { return !find("tvReachDialog") && find("tvServerAddScreen") && settled(); }));
        QVERIFY(m_backend->reaches.isEmpty());
        QVERIFY(pressOn("tvServerFormCancel"));
        QVERIFY(test::waitFor([&] { return !find("tvServerAddScreen") && settled(); }));

        // A found SMB server: the sign-in page offers the shares.
        m_backend->found = {TvDiscoveredServer{"Office", "192.168.1.50", TvServerKind::smb, "f3"}};
        QVERIFY(pressOn("tvServerScan"));
        QVERIFY(test::waitFor([&] { return find("found-f3") != nullptr; }));
        m_backend->signIn = TvSignInResult{std::nullopt, TvSignInFailure::chooseShare, {"media", "backup"}};
        QVERIFY(pressOn("found-f3"));
        QVERIFY(test::waitFor([&] { return find("tvServerSignInScreen") && settled() && focusedOn("signin-user"); }));
        QCOMPARE(find("tvSignInTitle")->property("text").toString(), "Office");
        // No user name or password is typed: the fake gives its scripted answer in any case, and
        // that answer is the list of shares.
        QVERIFY(pressOn("signin-save"));
        QVERIFY(test::waitFor([&] { return find("tvSignInShare-media") && m_tv.focused() == "tvSignInShare-media"; }));
        QVERIFY(find("tvSignInShare-backup"));
        shots("sign-in-shares");
        m_backend->signIn = TvSignInResult{FakeTvMediaBackend::server("office", TvServerKind::smb, "192.168.1.50"), std::nullopt, {}};
        QVERIFY(pressOn("tvSignInShare-backup"));
        // A sign-in that succeeds doesn't return to the list but opens the new server's browser.
        QVERIFY(test::waitFor([&] { return !find("tvServerSignInScreen") && find("tvServerBrowser") && settled(); }));
        QCOMPARE(m_backend->signInShares.last(), QString("backup"));
        // Back at the server's top goes to the list with the focus on its row.
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvServerBrowser") && m_tv.focused() == "server-office"; }));
        // The server is now a saved one at the same address, so its entry among the found servers
        // is gone.
        QVERIFY(!find("found-f3"));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvServerScreen") && settled(); }));
    }
};

QTEST_MAIN(TestTvServerApp)
#include "tst_tv_server_gui.moc"
