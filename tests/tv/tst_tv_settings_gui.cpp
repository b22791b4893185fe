// The TV settings page in the real TV program under Xvfb against the provider fixture, walked
// as a new user would with the remote: TV home's menu → Settings, the first control focused,
// every card reached with Down (a screenshot per screenful in the three theme variants); the
// theme and backdrop rows repaint the TV root; the account menu starts on Edit for the account in
// use; the encoding and language panels and the privacy dialog (its QR code read back with
// zbarimg) open from their rows, store what they say and close on Back.
#include "data/stores/app_theme_variant.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/storage/tv_storage.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "support/tv_disk_fixture.h"
#include "tv/settings/tv_settings_screen.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QtTest>

#include <functional>

using namespace vexo;

// Drives one running TV program through a single window; the test object, the app and the provider
// fixture are shared by all the slots. Qt Test runs the slots in the order written, and that order
// matters: initTestCase leaves TV home open with one saved account, walkThePage opens the settings
// page, and the slots after it begin on that page. A slot that goes back to home therefore reopens
// the page before it ends, and backLeavesThePage has to come last. Each step sends a key, waits
// for the focus, an item or a stored setting to follow, and only then goes on.
class TestTvSettingsGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Its path goes into XDG_CONFIG_HOME before the app starts, and
    // startOnBootWritesAndRemovesTheEntry looks for the entry below the same path.
    QTemporaryDir m_config;  // the user's config folder, where the autostart entry goes
    // Handed to the lock by address, so it is declared ahead of m_lock: members are destroyed in
    // reverse order and the store outlives the lock.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;

    // Reads through m_app, so it can be called only between startTvApp in initTestCase and the
    // reset in cleanupTestCase.
    QQuickWindow *window() const { return m_app->window(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    // The page's control that holds the focus (a text field's tile is inside its field).
    QString focusedControl() const {
        // The settings page has to be open when this is called, because the found item's model
        // property is read straight away.
        auto *page = qobject_cast<TvSettingsScreenModel *>(find("tvSettingsScreen")->property("model").value<QObject *>());
        // Climbs from the focused tile through its visual parents to the first object name the
        // page knows as a control (rowOf is -1 or less for no row, 0 and up for a row). If none
        // matches, the plain focused name is returned.
        for (QQuickItem *i = TvFocusEngine::instance()->focusedTile(window()); i && page; i = i->parentItem())
            if (page->rowOf(i->objectName()) >= 0)
                return i->objectName();
        return focused();
    }
    // Gives false when the focus has not arrived within waitFor's time; it fails nothing by
    // itself, so callers put it in QVERIFY, often with the present focus as the message.
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) { m_tv->key(k); }
    SettingsStore &settings() const { return AppState::instance()->settings(); }
    // Returns the files in the order of the table below, so value(0) is the "-black" picture;
    // privacyDialog hands that one to zbarimg.
    QStringList shootAll(const QString &name) {
        QStringList files;
        const struct {
            AppThemeVariant variant;
            const char *suffix;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            // The repaint needs a moment after the look changes, or the grab could still show the
            // previous variant.
            test::settle(150);
            files << m_shots->grab(name + "-" + look.suffix);
        }
        // Ends on black whatever the loop showed last, so the next slot does not begin in the
        // light look.
        m_shots->setLooks(AppThemeVariant::black);
        test::settle(100);
        return files;
    }
    // Focuses a control of the page, scrolled into view.
    void focusControl(const QString &name) {
        // On a failure the message names the control that holds the focus instead.
        QVERIFY2(m_tv->focusSettingsControl(name), qPrintable(focused()));
        test::settle(250);
    }
    // Back from the page to TV home's menu, and the page opened again from there.
    void backToHome() {
        key(Qt::Key_Escape);
        // Waits for both signs: the page gone and the focus back on a menu entry, as the callers
        // look at home or move along its menu next.
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") == nullptr && focused().startsWith("menu."); }));
    }
    // Works from TV home with its menu in reach, which is the state backToHome leaves. It returns
    // only when the account row has the focus, so a following focusControl starts from a settled
    // page.
    void reopenSettings() {
        QVERIFY(m_tv->focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr; }));
        // The page gives its first control the focus once it is in place.
        QVERIFY2(focusedIs("tvAccount-living"), qPrintable(focused()));
    }
    // Samples one pixel, 8 in from the right edge at half height: in a grab of 1920 by 1080 that
    // is (1912, 540). The callers judge the theme by its lightness.
    QColor pageColour() {
        const QImage shot = window()->grabWindow();
        return shot.pixelColor(shot.width() - 8, shot.height() / 2);
    }

private Q_SLOTS:
    void initTestCase() {
        // Set before the app starts, so a warning that names a .qml file, QML or a qrc: path while
        // the interface loads counts as a failure.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // Has to be set before startTvApp, so that the app runs with the temporary folder from its
        // start and the autostart entry does not land in the real one.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(3, 3, 1);
        // The lock with its in-memory PIN store is in place before the app comes up.
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-settings"));
        m_shots->attach(window());
        // A new data folder brings up the consent question first, with Allow focused. Left moves
        // off Allow, so Return gives the neighbouring answer. The longer kHangMs covers the start
        // of the whole program.
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        AppState *state = AppState::instance();
        const Profile living("living", "Living room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                             ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(living));
        // Two levels are checked: the wait must have finished, and the value it brought must
        // itself be empty.
        QVERIFY(written && !written->has_value());
        state->openProfile(living);
        // The account's lists come from the fixture first; only when home is ready can walkThePage
        // count on the menu.
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
    }
    void cleanupTestCase() {
        // The saved profiles are removed while the app still runs; the screenshot helper is
        // attached to the app's window and so goes before the app does.
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        m_app.reset();
    }

    // Home menu → Settings, then Down through the whole page.
    void walkThePage() {
        QVERIFY2(test::waitFor([&] { return focused().startsWith("menu."); }), qPrintable(focused()));
        QVERIFY(m_tv->focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr; }));
        // The first control takes the focus: the account in use.
        QVERIFY2(focusedIs("tvAccount-living"), qPrintable(focused()));
        QQuickItem *list = find("tvSettingsList");
        QVERIFY(list);
        // Index 0 is the account row, so seen.value(1) further down is the control the first Down
        // reached.
        QStringList seen{focusedControl()};
        // The walk ends at the first Down that moves nothing for 3 seconds, which is how the last
        // control is recognised. The 300 is only a bound against going round without end.
        for (int i = 0; i < 300; ++i) {
            const QString before = focusedControl();
            key(Qt::Key_Down);
            if (!test::waitFor([&] { return focusedControl() != before; }, 3000))
                break;
            seen << focusedControl();
        }
        // The model is asked for row numbers below, so that the walk is checked against the page's
        // own order and not against positions on the screen.
        auto *page = qobject_cast<TvSettingsScreenModel *>(find("tvSettingsScreen")->property("model").value<QObject *>());
        QVERIFY(page);
        // Down goes in reading order, row after row, and reaches every row that has controls:
        // a row's first button after a wide tile, the next row after a row's right end.
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY2(page->rowOf(seen[i]) >= page->rowOf(seen[i - 1]), qPrintable(seen[i - 1] + " -> " + seen[i]));
        // One reached control is enough for a row, since Down may pass by the others beside it; a
        // row without controls, such as plain text, is let through.
        for (int r = 0; r < page->rowCount(); ++r) {
            const QStringList controls = page->controlsAt(r);
            const bool reached = std::any_of(controls.begin(), controls.end(), [&](const QString &c) { return seen.contains(c); });
            QVERIFY2(controls.isEmpty() || reached, qPrintable(controls.join(',') + " not in " + seen.join(',')));
        }
        QCOMPARE(seen.value(1), QString("tvAddAccount"));
        // A name missing from the walk cannot pass by accident: indexOf gives -1, plus 1 is 0, and
        // value(0) is "tvAccount-living", which is not the expected name. Past the end, value
        // gives an empty string.
        QCOMPARE(seen.value(seen.indexOf("tvAddAccount") + 1), QString("tvRefreshList"));
        QCOMPARE(seen.value(seen.indexOf("tvMiniSize-25") + 1), QString("tvRecordHistory"));
        QCOMPARE(seen.value(seen.indexOf("tvMvCount2") + 1), QString("tvMvLayout-sideBySide"));
        QVERIFY(seen.contains("tvSubEncoding"));
        // Up goes back the same way to the top.
        for (int i = 0; i < 300 && focusedControl() != "tvAccount-living"; ++i) {
            // Each Up has to move the focus, and never to a later row. Unlike on the way down,
            // standing still is a failure here, because the loop ends by itself at the first
            // account.
            const QString before = focusedControl();
            key(Qt::Key_Up);
            QVERIFY2(test::waitFor([&] { return focusedControl() != before; }, 3000), qPrintable("Up stuck on " + before));
            QVERIFY2(page->rowOf(focusedControl()) <= page->rowOf(before), qPrintable(before + " -> " + focusedControl()));
        }
        QCOMPARE(focused(), QString("tvAccount-living"));
        // A screenshot per screenful, top to bottom.
        TvSettingsScreenModel *model = page;
        // Far below any scroll position, so the first row is sure to give a picture.
        double shotAt = -1e9;
        int screens = 0;
        for (int i = 0; i < model->rows()->rowCount(); ++i) {
            // The 1 is ListView.Center. The view stops at its ends, so the first rows share one
            // contentY and the last rows another, and they give no further pictures.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 1));
            test::settle(30);
            const double y = list->property("contentY").toDouble();
            // A new picture is due after at least 0.8 of the view's height. With a list 1000 high
            // and a shot at 0, the next comes at the first row that brings contentY to 800 or
            // more, so neighbouring pictures usually overlap a little.
            if (y - shotAt >= list->height() * 0.8) {
                test::settle(250);
                // The number is padded to two digits, which keeps the files in page order by name:
                // page-01-black, page-02-black.
                shootAll(QStringLiteral("page-%1").arg(++screens, 2, 10, QLatin1Char('0')));
                shotAt = y;
            }
        }
        QCOMPARE(seen.last(), QString("tvPrivacyPolicy"));
        // The list creates its rows as they come near the view, so the version line is scrolled to
        // and then waited for before its text is read.
        QMetaObject::invokeMethod(find("tvSettingsScreen"), "reveal", Q_ARG(QVariant, QString("tvAppVersion")));
        QVERIFY(test::waitFor([&] { return find("tvAppVersion") != nullptr; }));
        QVERIFY(find("tvAppVersion")->property("text").toString().startsWith("Vexo Player · Version "));
        // Guards the loop above: a list that did not scroll would have given a single picture.
        QVERIFY(screens >= 4);
    }

    void themeAndBackdropRepaintTheRoot() {
        focusControl("tvTheme-light");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().themeVariant() == AppThemeVariant::light; }));
        // The stored setting alone does not prove a repaint, so the window is grabbed again and
        // again until the pixel is light. Lightness runs from 0 to 255; above 200 passes for
        // light, below 30 for black.
        QVERIFY(test::waitFor([&] { return pageColour().lightness() > 200; }, 3000));
        QVERIFY(!m_shots->grab("theme-light-chosen").isEmpty());
        // Repainting must not take the focus away from the row that was pressed.
        QVERIFY(focusedIs("tvTheme-light"));
        focusControl("tvTheme-black");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return pageColour().lightness() < 30; }, 3000));
        focusControl("tvBackdrop-glow");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().backdrop() == AppBackdrop::glow; }));
        QVERIFY(focusedIs("tvBackdrop-glow"));
        test::settle(300);
        QVERIFY(!m_shots->grab("backdrop-glow").isEmpty());
        // Back to plain, as the theme went back to black above, so the following slots find the
        // looks they began with.
        focusControl("tvBackdrop-plain");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().backdrop() == AppBackdrop::plain; }));
    }

    // Each theme with a backdrop chosen on the page, then Back: TV home is drawn in it.
    void homeTakesTheChosenLooks() {
        // The black and plain pair stands last on purpose: the loop then leaves the looks as the
        // other slots expect them, which the final check confirms for the theme.
        const struct {
            const char *theme, *backdrop;
            AppThemeVariant variant;
        } looks[] = {{"dark", "glow", AppThemeVariant::dark},
                     {"light", "grain", AppThemeVariant::light},
                     {"black", "plain", AppThemeVariant::black}};
        for (const auto &look : looks) {
            focusControl(QString("tvTheme-") + look.theme);
            key(Qt::Key_Return);
            focusControl(QString("tvBackdrop-") + look.backdrop);
            key(Qt::Key_Return);
            // The backdrop was pressed last, so it is the one waited for; the theme is compared at
            // the root once home is back.
            QVERIFY(test::waitFor([&] { return appBackdropName(settings().backdrop()) == look.backdrop; }));
            backToHome();
            QCOMPARE(TvRootModel::instance()->themeVariant(), int(look.variant));
            // Glow and grain count as a backdrop, plain does not. The test can go by the variant
            // because black is the only entry of the table paired with plain.
            QCOMPARE(TvRootModel::instance()->backdrop(), look.variant != AppThemeVariant::black);
            test::settle(300);
            QVERIFY(!m_shots->grab(QString("home-") + look.theme + "-" + look.backdrop).isEmpty());
            reopenSettings();
        }
        QCOMPARE(settings().themeVariant(), AppThemeVariant::black);
    }

    // "Title and Year on Posters" on: back on TV home every Movies poster shows its title and
    // year without the focus; off again, none does.
    void posterTitlesOnHome() {
        // The shown texts "2024" (every fixture film is of that year), over the visual tree.
        std::function<int(QQuickItem *)> years = [&years](QQuickItem *item) {
            // A hidden item ends the search of its whole branch, so titles that exist but are not
            // shown are not counted.
            if (!item->isVisible())
                return 0;
            // The comparison gives 1 or 0 as the starting count. The text must be exactly "2024";
            // a longer text with the year in it adds nothing.
            int n = item->inherits("QQuickText") && item->property("text").toString() == "2024";
            for (QQuickItem *child : item->childItems())
                n += years(child);
            return n;
        };
        // Return flips the switch once per pass, so this relies on it being off at the start: the
        // first pass turns it on, the second off again.
        for (bool on : {true, false}) {
            focusControl("tvPosterTitles");
            key(Qt::Key_Return);
            QVERIFY(test::waitFor([&] { return settings().showPosterTitles() == on; }));
            backToHome();
            // The focus stays in the menu, so a title shown only for a focused poster cannot add
            // to the count.
            QVERIFY(m_tv->focusOn("menu.movies"));
            // Needed above all for the pass with titles off: before the posters exist the count is
            // 0 as well, and the check would succeed without having seen one.
            QVERIFY(test::waitFor([&] { return find("tvPoster.movie:2002") != nullptr; }));
            QQuickItem *root = window()->contentItem();
            QVERIFY2(test::waitFor([&] { return years(root) == (on ? 3 : 0); }), qPrintable(QString::number(years(root))));
            if (on) {
                test::settle(250);
                QVERIFY(!m_shots->grab("home-movies-titles").isEmpty());
            }
            reopenSettings();
        }
    }

    void accountMenuStartsOnEdit() {
        focusControl("tvAccount-living");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") != nullptr; }));
        QVERIFY2(focusedIs("tvOption.edit"), qPrintable(focused()));
        // The account is already the one in use, so the menu has no entry for switching to it.
        QVERIFY(!find("tvOption.use"));
        test::settle(200);
        shootAll("account-menu");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") == nullptr; }));
        QVERIFY(focusedIs("tvAccount-living"));
    }

    void encodingPanel() {
        focusControl("tvSubEncoding");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") != nullptr; }));
        // Nothing has been chosen yet, so the panel opens on the automatic entry; two Downs from
        // there reach cp1254, the third in the list.
        QVERIFY2(focusedIs("tvEncoding-auto"), qPrintable(focused()));
        QCOMPARE(find("tvEncodingTitle")->property("text").toString(), QString("Character Encoding (15)"));
        test::settle(200);
        shootAll("encoding-panel");
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QVERIFY(focusedIs("tvEncoding-cp1254"));
        key(Qt::Key_Return);
        // One choice is all this panel takes, so Return stores it and closes; languagePanel below
        // stays open for more.
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") == nullptr; }));
        QCOMPARE(settings().subtitleEncoding(), QString("cp1254"));
        QVERIFY(test::waitFor([&] {
            // Looked up afresh on each try, because the page may rebuild the row after the setting
            // changes and a kept pointer could then be stale.
            QQuickItem *b = find("tvSubEncoding");
            return b && b->property("text").toString() == "Character Encoding: Windows-1254 (Turkish)";
        }));
        // Back closes it with nothing.
        focusControl("tvSubEncoding");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") != nullptr; }));
        // Opened again, the panel starts on the stored encoding and not on the first entry.
        QVERIFY(focusedIs("tvEncoding-cp1254"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") == nullptr; }));
        QCOMPARE(settings().subtitleEncoding(), QString("cp1254"));
    }

    void languagePanel() {
        focusControl("tvLangSubs");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvLangPanel") != nullptr; }));
        QVERIFY2(focusedIs("tvLang-tr"), qPrintable(focused()));
        key(Qt::Key_Return);
        // Stored before the panel closes.
        QVERIFY(test::waitFor([&] { return LangPrefs::fromJson(settings().langPrefsJson())->subsRequired == QStringList{"tr"}; }));
        // Several languages can be required, so a choice leaves the panel open for the next one.
        QVERIFY(find("tvLangPanel"));
        key(Qt::Key_Down);
        QVERIFY(focusedIs("tvLang-en"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] {
            // The lists are compared in order: Turkish was picked first and has to stay ahead of
            // English, as it does in the button's text below.
            return LangPrefs::fromJson(settings().langPrefsJson())->subsRequired == QStringList({"tr", "en"});
        }));
        test::settle(200);
        shootAll("language-panel");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvLangPanel") == nullptr; }));
        QVERIFY(test::waitFor([&] {
            QQuickItem *b = find("tvLangSubs");
            return b && b->property("text").toString() == "Required Subtitles: Turkish, English";
        }));
        QVERIFY(focusedIs("tvLangSubs"));
    }

    void privacyDialog() {
        focusControl("tvPrivacyPolicy");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPrivacyDialog") != nullptr; }));
        QVERIFY2(focusedIs("tvPrivacyClose"), qPrintable(focused()));
        const QString address = tvPrivacyPolicyUrl("en");
        QCOMPARE(find("tvPrivacyUrl")->property("text").toString(), address.mid(QStringLiteral("https://").size()));
        QQuickItem *qr = find("tvPrivacyQr");
        QVERIFY(qr);
        // A stretched code might not scan, so the item has to be square.
        QCOMPARE(qr->width(), qr->height());
        test::settle(300);
        const QStringList shots = shootAll("privacy");
        // The code reads back as the address.
        QProcess zbar;
        // With --raw the tool prints just the decoded text, and trimmed() takes off the line end.
        // The program has to be installed: if it cannot start, waitForFinished gives false and the
        // test fails.
        zbar.start("zbarimg", {"--quiet", "--raw", shots.value(0)});
        QVERIFY(zbar.waitForFinished(test::kHangMs));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), address);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPrivacyDialog") == nullptr; }));
        QVERIFY(focusedIs("tvPrivacyPolicy"));
    }

    // "More Info" of the storage card: "Where Recordings Go" over the page, Close focused.
    void moreInfoShowsWhereRecordingsGo() {
        focusControl("tvStorageMoreInfo");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvStorageInfo") != nullptr; }));
        QCOMPARE(find("tvStorageInfoTitle")->property("text").toString(), QString("Where Recordings Go"));
        QVERIFY2(focusedIs("tvStorageInfoClose"), qPrintable(focused()));
        test::settle(300);
        QVERIFY(!m_shots->grab("storage-info").isEmpty());
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvStorageInfo") == nullptr; }));
        // Closing returns the focus to the button that opened the dialog.
        QVERIFY(focusedIs("tvStorageMoreInfo"));
    }

    // The multiview card's chips store the count and the layout, and show the count's layouts.
    void multiviewCardStoresTheChoice() {
        focusControl("tvMvCount3");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().multiviewCount() == 3; }));
        // Choosing a count alone does not finish the setup; the flag turns true only after a
        // layout is chosen below.
        QVERIFY(!settings().multiviewSetupDone());
        QVERIFY(test::waitFor([&] { return find("tvMvLayout-columns") != nullptr; }));
        QVERIFY(focusedIs("tvMvCount3"));
        key(Qt::Key_Down);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvMvLayout-"); }), qPrintable(focused()));
        // Down may land on any of the layout chips, so Left is pressed up to four times to reach
        // bigLeft. The wait's result is not used: a Left that moves nothing only spends a try, and
        // the comparison after the loop decides.
        for (int i = 0; i < 4 && focused() != "tvMvLayout-bigLeft"; ++i) {
            const QString before = focused();
            key(Qt::Key_Left);
            test::waitFor([&] { return focused() != before; }, 1000);
        }
        QCOMPARE(focused(), QString("tvMvLayout-bigLeft"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvMvLayout-bigTop"));
        key(Qt::Key_Return);
        // The layout is stored per count, by its index: bigTop, one to the right of bigLeft, is 1
        // for three pictures.
        QVERIFY(test::waitFor([&] { return settings().multiviewLayout(3) == 1; }));
        QVERIFY(settings().multiviewSetupDone());
        test::settle(250);
        shootAll("multiview-card");
        // Puts the count back to 2; the layout stored for 3 and the finished setup remain.
        focusControl("tvMvCount2");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().multiviewCount() == 2; }));
    }

    // Two writable disks (one FAT32), a read-only NTFS one and a disk the TV cannot read: the
    // storage card lists them with their format buttons (and the FAT32 warning where this
    // machine's kernel can mount exFAT: the Linux storage layer reports that), the downloads card
    // offers the two writable disks; picking one stores it and names it in the free-space line.
    void cardsWithDisks() {
        // Real folders stand in for the mounted disks. They are declared before the fixture and so
        // are removed after it.
        QTemporaryDir a, b, c;
        test::TvDiskFixture disks(*m_app->messenger());
        disks.records = {test::TvDiskFixture::volume(a.path(), "1111-AAAA", "KINGSTON", "exfat"),
                         test::TvDiskFixture::volume(b.path(), "2222-BBBB", "STICK", "vfat"),
                         test::TvDiskFixture::volume(c.path(), "4444-DDDD", "SAMSUNG", "ntfs", true),
                         QVariantMap{{"state", "nofs"}, {"removable", true}, {"uuid", "3333-CCCC"}, {"label", "OLD"}}};
        QVERIFY(test::await(TvStorage::instance()->refresh()));
        // Four records give three volumes: the "nofs" one has no file system to mount. The card
        // still lists it, as the 3333-CCCC rows below show.
        QVERIFY(test::waitFor([&] { return TvStorage::instance()->volumes().size() == 3; }));
        const bool exfat = TvStorage::instance()->caps().exfatMount != false;
        // Scrolls the storage card into view first, since the lookups below find only rows that
        // the list has created.
        focusControl("tvDiskFormat-usb:4444-DDDD");
        for (const char *k : {"tvStorageDisk-usb:1111-AAAA", "tvStorageDisk-usb:2222-BBBB", "tvStorageDisk-usb:4444-DDDD",
                              "tvStorageDisk-usb:3333-CCCC", "tvDiskFormat-usb:3333-CCCC"})
            QVERIFY2(find(k), k);
        // The warning and the format button of the FAT32 disk appear together or not at all,
        // depending on whether exFAT can be mounted on this machine.
        QCOMPARE(find("tvStorageFat32-usb:2222-BBBB") != nullptr, exfat);
        QCOMPARE(find("tvDiskFormat-usb:2222-BBBB") != nullptr, exfat);
        // Only the beginning is compared; what follows the colon is left open.
        QVERIFY(find("tvStorageDisk-usb:2222-BBBB")->property("text").toString().startsWith("STICK (USB, FAT32): "));
        QCOMPARE(find("tvStorageDisk-usb:4444-DDDD")->property("text").toString(),
                 QString("SAMSUNG (USB): read-only, can't be written to"));
        QCOMPARE(find("tvStorageDisk-usb:3333-CCCC")->property("text").toString(), QString("OLD (USB): the TV can't read this disk"));
        QVERIFY(!find("tvStorageNoDisk"));
        shootAll("storage-card-disks");
        focusControl("tvDownloadTarget-usb:1111-AAAA");
        QVERIFY(find("tvDownloadTarget-usb:2222-BBBB"));
        // The read-only disk is listed in the storage card but is no place for downloads, so it
        // gets no button here.
        QVERIFY(!find("tvDownloadTarget-usb:4444-DDDD"));
        QVERIFY(find("tvDownloadTarget-tv")->property("selected").toBool());
        key(Qt::Key_Return);
        // The setting holds the disk's id, not its label; the label turns up in the free-space
        // line, checked below.
        QVERIFY(test::waitFor([&] { return settings().tvDownloadTarget() == std::optional<QString>("usb:1111-AAAA"); }));
        QVERIFY(test::waitFor([&] { return find("tvDownloadTarget-usb:1111-AAAA")->property("selected").toBool(); }));
        QVERIFY(test::waitFor([&] { return find("tvDownloadsFree")->property("text").toString().contains("KINGSTON"); }));
        test::settle(250);
        shootAll("downloads-card-disks");
        // The target returns to the TV and the disks disappear before the temporary folders do, so
        // later slots have no target that is gone.
        settings().setTvDownloadTarget(QString("tv"));
        disks.records = {};
        QVERIFY(test::await(TvStorage::instance()->refresh()));
        // Either sign will do: the line for no disk, or the row of the first disk gone, whichever
        // the list has built at its present position.
        QVERIFY(test::waitFor([&] { return find("tvStorageNoDisk") != nullptr || !find("tvStorageDisk-usb:1111-AAAA"); }));
    }

    // "Start on boot" through the host's plug-in: an XDG autostart entry that starts the TV
    // interface, written on and removed off.
    void startOnBootWritesAndRemovesTheEntry() {
        const QString entry = m_config.path() + "/autostart/vexo-player-tv.desktop";
        QVERIFY(!QFile::exists(entry));
        focusControl("tvAutostart");
        key(Qt::Key_Return);
        // The file is written after the key press has been handled, so it is waited for; the same
        // goes for its removal.
        QVERIFY(test::waitFor([&] { return QFile::exists(entry); }));
        QVERIFY(settings().autostartOnBoot());
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(text.contains("[Desktop Entry]") && text.contains("--tv"), qPrintable(text));
        // The second Return goes to whatever is focused, so the switch must still hold the focus
        // for it to turn the entry off.
        QVERIFY(focusedIs("tvAutostart"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !QFile::exists(entry); }));
        QVERIFY(!settings().autostartOnBoot());
    }

    void backLeavesThePage() {
        // Relies on the slots before it having left the page open with no dialog over it, as Back
        // would otherwise close the dialog.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") == nullptr; }));
        QVERIFY(find("tvHomeScreen"));
    }
};

QTEST_MAIN(TestTvSettingsGui)
#include "tst_tv_settings_gui.moc"
