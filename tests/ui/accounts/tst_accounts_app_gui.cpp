// The road in, on the real app with a fresh data folder: from Home's more menu a user opens the
// IPTV accounts, types an Xtream Codes account of the provider fixture, saves it and sees Home
// show the catalog loading, then loaded; then the same with an M3U link. Screenshots of every step land in $VEXO_SHOTS_DIR/accounts.
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/real_app.h"
#include "ui/accounts/account_env.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

namespace {
// TextInput.Password of the QML text input.
constexpr int kPasswordEcho = 2;
}  // namespace

// Both tests share one running app and one provider, and Qt Test runs them in the order they are
// declared: the first needs a store without accounts and leaves an Xtream account active, and the
// second starts from that account and adds the M3U one. The helpers drive the window with real
// clicks and keys, while AppState is read beside it, so each step is checked on the screen and in
// the data behind it.
class TestAccountsApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Members are destroyed in reverse order, so the app is taken down before the provider it
    // talks to and before the data folder.
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;
    // Borrowed from m_app and set once the app has started; null until then.
    test::UiShots *m_shots = nullptr;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    Navigator *nav() const { return m_app.nav(); }
    bool settledOn(const QString &name) { return m_app.settledOn(name); }
    bool click(const QString &name) { return m_app.click(name); }
    AppState *state() const { return AppState::instance(); }
    // Succeeds only if the field holds exactly the typed text afterwards, so it suits an empty
    // field. Text left over from before would be mixed in and give false.
    bool type(const QString &field, const QString &text) {
        if (!click(field))
            return false;
        QQuickItem *input = find(field);
        // Keys go to the window, which hands them to the focused item; sent too early, the first
        // characters would land elsewhere.
        if (!test::waitFor([&] { return input->hasActiveFocus(); }))
            return false;
        typeKeys(text);
        return input->property("text").toString() == text;
    }
    // Goes one character at a time through Latin-1, where anything outside that set turns into a
    // zero, so callers keep to plain characters.
    void typeKeys(const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // The way a user goes: Home's more menu, then "IPTV Accounts".
    void openAccounts(const QString &menuShot = {}) {
        // Depth 1 means no page lies over Home, so the click below reaches Home's own button.
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && find("homeScreen") != nullptr; }));
        QVERIFY(click("homeMore"));
        QQuickItem *entry = nullptr;
        // The assignment inside the condition keeps the entry once it turns up, as the menu is
        // built only after the click.
        QVERIFY(test::waitFor([&] { return (entry = find("homeMenu_accounts")) != nullptr; }));
        QCOMPARE(entry->property("text").toString(), QString("IPTV Accounts"));
        // Without an account the menu offers nothing else.
        QCOMPARE(find("homeMenu_refresh") != nullptr, bool(state()->active()));
        // Positions are measured and a picture is taken next, so the menu gets a moment to come to
        // rest.
        test::settle(300);
        // Each entry draws its icon before its name: the people glyph, and the refresh arrow.
        const QList<std::pair<const char *, QString>> icons{{"accounts", QString::fromUtf8("\u263A")},
                                                            {"refresh", QString::fromUtf8("\u27F3")}};
        for (const auto &[value, glyph] : icons) {
            QQuickItem *row = find(QString("homeMenu_") + value);
            // Only the refresh row can be missing here, when no account is active; the accounts
            // row was waited for above.
            if (!row)
                continue;
            QQuickItem *icon = find(QString("homeMenuIcon_") + value);
            QVERIFY2(icon && icon->isVisible() && icon->width() > 0, value);
            QCOMPARE(icon->property("text").toString(), glyph);
            // The icon's left edge in the row's own coordinates. In a row 200 wide, an icon 20
            // wide at 16 ends at 36, which is within the left half of 100.
            const QPointF at = icon->mapToItem(row, QPointF(0, 0));
            QVERIFY2(at.x() >= 0 && at.x() + icon->width() <= row->width() / 2, value);
        }
        if (!menuShot.isEmpty())
            m_shots->grab(menuShot);
        QVERIFY(click("homeMenu_accounts"));
        QVERIFY(settledOn("profilesScreen"));
    }
    // Saves the form, sees Home show the catalog loading (the provider answers slowly) and then
    // the loaded catalog.
    void saveAndSeeTheCatalog(const QString &shot, const QString &expectedName) {
        QList<int> statuses;
        // Connected before the click, so that a loading status sent straight away is recorded too.
        QMetaObject::Connection link = connect(state(), &AppState::catalogStatusChanged, this,
                                               [&] { statuses << int(state()->catalogStatusValue()); });
        QVERIFY(click("accountSave"));
        // The name is compared because on the second run an account is active already, and a bare
        // check for one would pass at once.
        QVERIFY(test::waitFor([&] { return state()->active() && state()->active()->name() == expectedName; }, vexo::test::kHangMs));
        // Every pushed page is closed and Home shows the load under way.
        QVERIFY(test::waitFor([&] {
            return nav()->depth() == 1 && find("catalogLoading") != nullptr && !find("profileEditScreen") &&
                   !find("profilesScreen");
        }, vexo::test::kHangMs));
        // Holds only while the provider is still answering, which is why callers slow one of its
        // answers before they come here.
        QVERIFY(state()->catalogStatusValue() == CatalogStatus::loading);
        m_shots->grab(shot + "-loading");
        QVERIFY(test::waitFor([&] { return state()->catalogStatusValue() == CatalogStatus::ready; }, vexo::test::kHangMs));
        // The lambda writes to a local list through a reference, and the state object lives on
        // after this call.
        disconnect(link);
        QVERIFY(statuses.contains(int(CatalogStatus::loading)));
        QVERIFY(state()->catalog() && !state()->catalog()->isEmpty());
        QCOMPARE(state()->active()->name(), expectedName);
        QVERIFY(test::waitFor([&] { return find("homeDashboard") != nullptr && !find("catalogLoading"); }));
        // The line starts with the account name, and section keeps what stands before the first
        // bullet: "Living room • more" gives "Living room".
        QCOMPARE(find("homeAccountLine")->property("text").toString().section(" • ", 0, 0), expectedName);
        test::settle(300);
        m_shots->grab(shot);
    }

private Q_SLOTS:
    // Qt Test forgets these patterns when a test function ends, so they are set again before each
    // one; the call in initTestCase covers the start of the app.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(6, 5, 4);
        // Built after the fixture because each entry holds its base URL. Entry 1 is named "News
        // 1", has the id "c1" and points to /live/s/1.ts.
        QByteArray playlist = "#EXTM3U\n";
        for (int i = 1; i <= 5; ++i)
            playlist += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"News\",News " +
                        QByteArray::number(i) + "\n" + m_fixture->baseUrl().toUtf8() + "/live/s/" + QByteArray::number(i) +
                        ".ts\n";
        m_fixture->setFile("/lists/family.m3u", playlist, "audio/x-mpegurl");
        // A fresh data folder: the welcome page first.
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("accounts"), &error), qPrintable(error));
        m_shots = &m_app.shots();
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(state()->hasSettings());
        QVERIFY(state()->profiles().profiles().isEmpty());
    }

    void cleanupTestCase() { m_app.removeProfiles(); }

    void anXtreamAccountIsTypedSavedAndItsCatalogLoads() {
        QVERIFY(find("homeWelcome"));
        m_shots->grab("00-home-welcome");
        openAccounts("00-home-more-menu");
        QVERIFY(find("profilesEmpty"));
        QVERIFY(find("profilesNotice"));
        m_shots->grab("01-accounts-empty");
        QVERIFY(click("emptyStatePrimary"));
        QVERIFY(settledOn("profileEditScreen"));
        m_shots->grab("02-editor-new");

        // A wrong password first: the error in plain words, nothing saved.
        QVERIFY(type("accountUrlInput", m_fixture->baseUrl()));
        QVERIFY(type("accountUserInput", "anna"));
        QVERIFY(type("accountPassInput", "wrong"));
        QVERIFY(click("accountSave"));
        QVERIFY(test::waitFor([&] { return find("accountFormError") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(state()->profiles().profiles().isEmpty());
        m_shots->grab("03-editor-wrong-password");

        QQuickItem *pass = find("accountPassInput");
        QVERIFY(click("accountPassInput"));
        // Selects the wrong password so that the first key replaces it; type() would add to it and
        // fail its comparison.
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        typeKeys("s3cret-pass");
        QCOMPARE(pass->property("text").toString(), QString("s3cret-pass"));
        // Shown as dots.
        QCOMPARE(pass->property("echoMode").toInt(), kPasswordEcho);
        QVERIFY(type("accountNameInput", "Living room"));
        m_shots->grab("04-editor-xtream-typed");
        // Set only now, so the failed login above ran at full speed and the loading page stays up
        // long enough to be seen.
        m_fixture->setFault("get_series", test::Fault::slow(64, 100));
        saveAndSeeTheCatalog("05-home-after-xtream", "Living room");
        // The provider is shared with the next test, which sets a delay of its own.
        m_fixture->clearFaults();
        QCOMPARE(state()->active()->kind(), ProfileKind::xtream);
        QCOMPARE(state()->profiles().profiles().size(), 1);
    }

    void anM3uLinkIsTypedSavedAndItsCatalogLoads() {
        openAccounts("06-home-more-menu-with-account");
        QVERIFY(find("accountTile"));
        m_shots->grab("06-accounts-one-active");
        QVERIFY(click("profilesAdd"));
        QVERIFY(settledOn("profileEditScreen"));
        // Picking the kind by hand switches the form, which is why the user field is gone further
        // down.
        QVERIFY(click("accountKindM3u"));
        QVERIFY(type("accountUrlInput", m_fixture->baseUrl() + "/lists/family.m3u"));
        QCOMPARE(find("accountUrlInput")->property("echoMode").toInt(), kPasswordEcho);
        QVERIFY(!find("accountUserInput"));
        m_shots->grab("07-editor-m3u-typed");
        m_fixture->setFault("/lists/family.m3u", test::Fault::slow(40, 100));
        // No name was typed, so the account takes the host of its link as its name.
        saveAndSeeTheCatalog("08-home-after-m3u", "127.0.0.1");
        m_fixture->clearFaults();
        QCOMPARE(state()->active()->kind(), ProfileKind::m3u);
        // The playlist has five entries and the Xtream account six live channels, so a catalog
        // left over from the first account would fail here.
        QCOMPARE(state()->catalog()->channels().size(), size_t(5));

        openAccounts();
        // The M3U account was added beside the first one and did not replace it.
        QCOMPARE(state()->profiles().profiles().size(), 2);
        m_shots->grab("09-accounts-two");
    }
};

QTEST_MAIN(TestAccountsApp)
#include "tst_accounts_app_gui.moc"
