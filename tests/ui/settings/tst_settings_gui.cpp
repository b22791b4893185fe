// The settings page on the real app with a fresh data folder: the Settings tab at 600 px and
// wider, the page pushed from Home below that, the first row before and after an Xtream account
// of the provider fixture is added through the editor, the list status line in both languages,
// the Playback section and the Shortcuts page. Screenshots in the three themes land in
// $VEXO_SHOTS_DIR/settings.
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/real_app.h"
#include "ui/settings/settings_screen.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;

class TestSettingsGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::ProviderFixture> m_fixture;
    test::RealApp m_app;
    test::UiShots *m_shots = nullptr;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    bool click(const QString &name) { return m_app.click(name); }
    AppState *state() const { return AppState::instance(); }
    SettingsScreen *page() const {
        QQuickItem *screen = find("settingsScreen");
        return screen ? screen->property("screenModel").value<SettingsScreen *>() : nullptr;
    }
    bool type(const QString &field, const QString &text) { return m_app.typeInto(field, text); }

    // Back on the first page, its transition ended.
    bool onTheShell() const {
        return test::waitFor([&] {
            return m_app.nav()->depth() == 1 && m_app.nav()->currentRoute()->status() == NavRoute::Status::completed;
        }, test::kHangMs);
    }
    void resize(int width, int height = 800) {
        window()->resize(width, height);
        QTRY_COMPARE(window()->width(), width);
        test::settle(200);
    }
    // Scrolls the settings list so that the row of that id is at the top, and waits for it.
    bool reveal(const QString &id) {
        auto *list = find("settingsList");
        SettingsScreen *model = page();
        if (!list || !model)
            return false;
        int index = -1;
        const QVariantList rows = model->rows();
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantMap r = rows[i].toMap();
            if (r.value("id").toString() == id || r.value("key").toString() == id)
                index = i;
        }
        if (index < 0)
            return false;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1));
        test::settle(200);
        return true;
    }
    // Whether a text item under `root` that is drawn (visible and not transparent up to the root)
    // reads `text`.
    static bool shownText(QQuickItem *root, const QString &text) {
        if (!root)
            return false;
        const std::function<bool(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible() || item->opacity() <= 0.01)
                return false;
            if (item->inherits("QQuickText") && item->property("text").toString() == text && item->width() > 0)
                return true;
            for (QQuickItem *child : item->childItems())
                if (walk(child))
                    return true;
            return false;
        };
        return walk(root);
    }
    void allThemes(const QString &shot) {
        for (AppThemeVariant v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(shot + "-" + QStringList{"black", "graphite", "light"}[int(v)]);
        }
        m_shots->setLooks(AppThemeVariant::black);
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_fixture = std::make_unique<test::ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(1, 0, 2);
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("settings"), &error), qPrintable(error));
        m_shots = &m_app.shots();
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, test::kHangMs));
        QVERIFY(state()->profiles().profiles().isEmpty());
        resize(1280);
    }
    void cleanupTestCase() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_app.removeProfiles();
        // The PIN set on the way lives in the keyring, which outlives the process.
        if (AdultLock::instance()->hasPin())
            test::await(AdultLock::instance()->removePin());
    }

    void theTabShowsThePageWithoutAnAccount() {
        QVERIFY(click("shellRailSettings"));
        QTRY_VERIFY(find("settingsScreen"));
        QCOMPARE(find("settingsTitle")->property("text").toString(), QString("Settings"));
        QVERIFY(!find("settingsBack"));
        QVERIFY(!find("settingsBackToHome"));
        QTRY_VERIFY(find("settingsAddAccount"));
        QVERIFY(!find("settingsRefresh"));
        test::settle(300);
        m_shots->grab("00-settings-no-account");
    }

    void anAccountAddedThroughTheEditorShowsUp() {
        QVERIFY(click("settingsAddAccount"));
        QVERIFY(m_app.settledOn("profileEditScreen"));
        QVERIFY(type("accountUrlInput", m_fixture->baseUrl()));
        QVERIFY(type("accountUserInput", "anna"));
        QVERIFY(type("accountPassInput", "s3cret-pass"));
        QVERIFY(type("accountNameInput", "Living room"));
        QVERIFY(click("accountSave"));
        QVERIFY(test::waitFor([&] { return state()->catalogStatusValue() == CatalogStatus::ready; }, test::kHangMs));
        QTRY_VERIFY(find("settingsScreen") && !find("profileEditScreen"));
        QTRY_VERIFY(find("settingsRefresh"));
        QVERIFY(!find("settingsAddAccount"));
        QTRY_COMPARE(page()->row("account").value("title").toString(), QString("Living room"));
        QTRY_VERIFY(page()->row("refresh").value("hint").toString().endsWith(" • 1 channel, 0 movies, 2 series"));
        QVERIFY(page()->row("refresh").value("hint").toString().startsWith("Last updated: "));
        test::settle(300);
        allThemes("01-settings-account");
    }

    void turkishShowsItsCountsAndCapitals() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        QTRY_VERIFY(page()->row("refresh").value("hint").toString().endsWith(QString::fromUtf8(" • 1 kanal, 0 film, 2 dizi")));
        QTRY_COMPARE(page()->row("downloadsHeader").value("title").toString(), QString::fromUtf8("İNDİRMELER"));
        test::settle(300);
        m_shots->grab("02-settings-turkish");
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        QTRY_COMPARE(find("settingsTitle")->property("text").toString(), QString("Settings"));
    }

    void theFrameFollowsTheWidth() {
        resize(600);
        QTRY_VERIFY(find("settingsScreen"));
        QVERIFY(find("shellRail"));
        QVERIFY(!find("settingsBack"));
        QVERIFY(!find("settingsBackToHome"));
        m_shots->grab("03-settings-600");

        // A failed step leaves neither the narrow window nor a pushed page to the functions after it.
        const auto restore = qScopeGuard([&] {
            window()->resize(1280, 800);
            m_app.nav()->popUntil(m_app.nav()->routeAt(0));
        });
        // Narrower while on the tab: the page goes over Home, pushed, with the usual back arrow.
        // It moves when the shell has laid out the new width, which under load can come well
        // after the window reports it.
        resize(599);
        QVERIFY(m_app.settledOn("settingsScreen"));
        QTRY_VERIFY(find("settingsBack"));
        QVERIFY(!find("settingsBackToHome"));
        test::settle(300);
        m_shots->grab("04-settings-599-pushed");
        QVERIFY(click("settingsBack"));
        QVERIFY(onTheShell());
        QTRY_VERIFY(find("shellBar") && find("homeScreen") && !find("settingsScreen"));

        // Home's tool pushes it the same way.
        QVERIFY(click("homeSettings"));
        QVERIFY(m_app.settledOn("settingsScreen"));
        QTRY_VERIFY(find("settingsBack"));
        QCOMPARE(m_app.nav()->depth(), 2);
        QVERIFY(click("settingsBack"));
        QVERIFY(onTheShell());
        QTRY_VERIFY(!find("settingsScreen"));
        resize(1280);
    }

    void thePlaybackSectionAndTheShortcutsPage() {
        QVERIFY(click("shellRailSettings"));
        QTRY_VERIFY(find("settingsScreen"));
        QVERIFY(reveal("playbackHeader"));
        test::settle(300);
        allThemes("05-settings-playback");
        QVERIFY(reveal("aw"));
        test::settle(200);
        m_shots->grab("06-settings-languages");
        QVERIFY(reveal("privacyHeader"));
        m_shots->grab("07-settings-privacy");
        QVERIFY(reveal("aboutHeader"));
        m_shots->grab("08-settings-about-adult");

        QVERIFY(reveal("shortcuts"));
        QVERIFY(click("settingsShortcuts"));
        QVERIFY(m_app.settledOn("shortcutsSettingsScreen"));
        test::settle(300);
        allThemes("09-shortcuts");
        // A step on the real page reaches the store.
        const int before = state()->settings().playerShortcuts().singleSkipSeconds();
        QVERIFY(click("skipStep.increase"));
        QTRY_COMPARE(state()->settings().playerShortcuts().singleSkipSeconds(), before + 1);
        // The typed value through the real dialog.
        QVERIFY(click("skipStep.value"));
        QVERIFY(m_app.settledOn("secondsDialog"));
        QVERIFY(type("secondsField", "301"));
        QTRY_VERIFY(!find("secondsSave")->isEnabled());
        m_shots->grab("10-seconds-dialog-out-of-range");
        QVERIFY(type("secondsField", "10"));
        QTRY_VERIFY(find("secondsSave")->isEnabled());
        // With a value in the field its name is still shown.
        QVERIFY(shownText(find("secondsDialog"), "Seconds"));
        m_shots->grab("10-seconds-dialog-filled");
        QVERIFY(click("secondsSave"));
        QTRY_COMPARE(state()->settings().playerShortcuts().singleSkipSeconds(), 10);
        QVERIFY(m_app.settledOn("shortcutsSettingsScreen"));
        QVERIFY(click("shortcutsBack"));
        QTRY_VERIFY(find("settingsScreen"));
    }

    // Setting a PIN adds a row (Change PIN and Remove PIN take Set PIN's place): the list stays
    // where the user was, the rows above the PIN rows where they stood.
    void setPinLeavesTheListWhereItWas() {
        QTRY_VERIFY(find("settingsScreen"));
        QVERIFY(reveal("setPin"));
        QQuickItem *list = find("settingsList");
        QVERIFY(list);
        const auto rowTop = [&](const QString &name) {
            QQuickItem *row = find(name);
            return row ? row->mapToItem(list, QPointF()).y() : -1e9;
        };
        const double before = rowTop("settingsAdultPinAtLaunch");
        QVERIFY2(before > 0 && before < list->height(), qPrintable(QString::number(before)));
        QVERIFY(list->property("contentY").toDouble() > 300);
        QVERIFY(click("settingsAdultPinSet"));
        QVERIFY(m_app.settledOn("newPinDialog"));
        QVERIFY(type("adultPinNew", "2468"));
        QVERIFY(type("adultPinRepeat", "2468"));
        QVERIFY(click("adultPinSave"));
        QTRY_VERIFY(find("settingsAdultPinChange"));
        test::settle(300);
        const double after = rowTop("settingsAdultPinAtLaunch");
        QVERIFY2(qAbs(after - before) < 24, qPrintable(QString("%1 then %2").arg(before).arg(after)));
        QVERIFY(rowTop("settingsAdultPinChange") > after);
        m_shots->grab("13-settings-after-set-pin");
    }

    // The shipped build has no key of its own and no site links: "Save and test" with every field
    // empty still answers, with the OpenSubtitles line saying that no key is entered.
    void subtitleServicesWithNoKeysSayWhy() {
        QTRY_VERIFY(find("settingsScreen"));
        QVERIFY(reveal("subServices"));
        QVERIFY(click("settingsSubServices"));
        QVERIFY(m_app.settledOn("subtitleServicesScreen"));
        QVERIFY(!find("subSvcOsSignUp") && !find("subSvcSsSignUp"));
        QVERIFY(click("subSvcSave"));
        const QString line = "subSvcStatus-OpenSubtitles: no API key entered.";
        QTRY_VERIFY_WITH_TIMEOUT(find(line) != nullptr, test::kHangMs);
        QVERIFY(!find("subSvcStatus-SubSource: no API key entered."));
        QQuickItem *list = find("subSvcList");
        QVERIFY(list);
        list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
        test::settle(300);
        m_shots->grab("14-subtitle-services-no-keys");
        QVERIFY(click("subSvcBack"));
        QTRY_VERIFY(find("settingsScreen"));
    }

    void theThemeSegmentsRecolourTheApp() {
        QVERIFY(reveal("appearanceHeader"));
        QVERIFY(click("themePicker.2"));
        QTRY_COMPARE(state()->settings().themeVariant(), AppThemeVariant::light);
        test::settle(400);
        m_shots->grab("11-theme-light-chosen");
        QVERIFY(click("themePicker.1"));
        QTRY_COMPARE(state()->settings().themeVariant(), AppThemeVariant::dark);
        QVERIFY(click("themePicker.0"));
        QTRY_COMPARE(state()->settings().themeVariant(), AppThemeVariant::black);
        QVERIFY(click("shellRailTab0"));
        test::settle(400);
        m_shots->grab("12-home-black");
    }
};

QTEST_MAIN(TestSettingsGui)
#include "tst_settings_gui.moc"
