// The TV's account form in the real TV window under Xvfb, reached from the home's "Add IPTV
// account" as a new user would and typed key by key, against the provider fixture on 127.0.0.1:
// a login link fills the form, a wrong password keeps it with the error, Back during the check
// stops it, Save opens the account; an M3U account edited with a PIN set keeps its link hidden.
#include "core/pbkdf2.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/profile_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/setup/tv_setup_screen.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using test::Fault;
using test::ProviderFixture;

class TestTvSetupApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<ProviderFixture> m_fixture;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    TvSetupScreenModel *form() const {
        QQuickItem *page = find("tvSetupScreen");
        return page ? page->property("model").value<TvSetupScreenModel *>() : nullptr;
    }
    // The focus node of a field is its tile.
    bool focusedOn(const QString &field) const {
        QQuickItem *f = find(field);
        QQuickItem *tile = f ? f->property("tile").value<QQuickItem *>() : nullptr;
        return tile && tile->hasActiveFocus();
    }
    // Types into a field that has the focus; `replace` first selects what it holds, as a
    // keyboard's select-all does, so the typing takes its place. From OK until the input has it
    // the focus stays on the field: had it gone to another field meanwhile, that field would light
    // up and the page scroll to it.
    bool type(const QString &field, const QString &text, bool replace = false) {
        if (!test::waitFor([&] { return focusedOn(field); }))
            return false;
        QPointer<QQuickItem> fieldItem = find(field);
        QStringList strays;
        const QMetaObject::Connection watch = connect(window(), &QQuickWindow::activeFocusItemChanged, this, [&] {
            QQuickItem *f = window()->activeFocusItem();
            for (QQuickItem *i = f; i; i = i->parentItem())
                if (i == fieldItem)
                    return;
            QString where = f ? f->objectName() : QStringLiteral("(none)");
            for (QQuickItem *i = f; i; i = i->parentItem())
                if (i->objectName().startsWith("setup.")) {
                    where += " of " + i->objectName();
                    break;
                }
            strays << where;
        });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        m_tv.key(Qt::Key_Return);
        const bool editing = test::waitFor([&] {
            return find(field)->property("editing").toBool() && window()->activeFocusItem() &&
                   window()->activeFocusItem()->objectName() == "tvTextFieldInput";
        });
        if (!strays.isEmpty()) {
            qWarning().noquote() << "OK on" << field << "let the focus go to" << strays.join(", ");
            return false;
        }
        if (!editing)
            return false;
        if (replace) {
            QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(window(), Qt::Key_Backspace);
        }
        // Each character as a key press carrying its text, as a keyboard would send it.
        for (const QChar c : text) {
            const int k = c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(c.unicode());
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(window(), &press);
            QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(window(), &release);
        }
        m_tv.key(Qt::Key_Return);
        return test::waitFor([&] { return !find(field)->property("editing").toBool(); });
    }
    void openFromHome() {
        QVERIFY(test::waitFor([&] { return find("tvHomeAddAccount") != nullptr; }, test::kHangMs));
        QVERIFY(m_tv.focusOn("tvHomeAddAccount"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return form() != nullptr && nav()->currentRoute()->status() == NavRoute::Status::completed; }));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.url"); }));
    }
    // The focus node of a field is its tile.
    // A form rebuilt a moment ago (another kind chosen) refuses the focus until its fields
    // stand: asked again until one takes it.
    bool focusField(const QString &field) const {
        return test::waitFor([&] {
            QQuickItem *f = find(field);
            QQuickItem *tile = f ? f->property("tile").value<QQuickItem *>() : nullptr;
            return tile && m_tv.focusOnItem(tile);
        });
    }
    // Every field's submit moves the focus on, a frame after its editing ends: waits for that.
    bool focusAndType(const QString &field, const QString &text, bool replace = true) {
        const char *failed = !focusField(field)                                     ? "reaching it"
                             : !type(field, text, replace)                           ? "typing into it"
                             : !test::waitFor([&] { return !focusedOn(field); })     ? "leaving it"
                                                                                     : nullptr;
        if (failed)
            qWarning().noquote() << field << "failed at" << failed << "; the focus is on" << m_tv.focused();
        return !failed;
    }
    // The connect error drawn: the program moves the focus to Save after that frame, so a key
    // pressed before it would be overtaken.
    bool connectErrorShown(int ms) {
        if (!test::waitFor([&] { return find("tvSetupConnectError") != nullptr; }, ms))
            return false;
        bool drawn = false;
        const QMetaObject::Connection c =
            connect(window(), &QQuickWindow::frameSwapped, this, [&] { drawn = true; }, Qt::QueuedConnection);
        window()->update();
        const bool ok = test::waitFor([&] { return drawn; });
        disconnect(c);
        return ok;
    }
    bool pressOn(const QString &name) {
        if (!test::waitFor([&] { return find(name) != nullptr; }) || !m_tv.focusOn(name))
            return false;
        m_tv.key(Qt::Key_Return);
        return true;
    }
    QString errorOf(const QString &field) const {
        QQuickItem *f = find(field);
        QQuickItem *e = f ? test::TvWindowDriver::findIn(f, "tvTextFieldError") : nullptr;
        // The row's last child is the text beside the warning sign.
        return e && !e->childItems().isEmpty() ? e->childItems().last()->property("text").toString() : QString();
    }
    std::optional<Profile> savedWithUrl(const QString &url) const {
        for (const Profile &p : AppState::instance()->profiles().profiles())
            if (p.url() == url)
                return p;
        return std::nullopt;
    }
    void openWith(std::optional<Profile> profile) {
        [](QQuickItem *context, std::optional<Profile> p) -> QCoro::Task<> { co_await tvOpenSetup(context, p); }(
            find("tvHomeScreen"), std::move(profile));
        QVERIFY(test::waitFor([&] { return form() != nullptr && nav()->currentRoute()->status() == NavRoute::Status::completed; }));
    }
    void leaveForm() {
        if (!find("tvSetupScreen"))
            return;
        nav()->popUntil(nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        m_fixture = std::make_unique<ProviderFixture>();
        m_fixture->setFile("/list.m3u", "#EXTM3U\n#EXTINF:-1 group-title=\"News\",News One\nhttp://127.0.0.1:1/one.ts\n",
                           "audio/x-mpegurl");
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // A first run asks about usage data first: "Don't Allow".
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }, test::kHangMs));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-setup"));
        m_shots->attach(window());
        nav()->setPageTransitionMs(0);
    }

    // A ".m3u" link turns an Xtream form into a playlist one and a login link turns it back with
    // the fields filled, until a chip is picked by hand.
    void theLinkChoosesTheKindUntilAChipIsPicked() {
        openFromHome();
        QVERIFY(!form()->m3u());
        QVERIFY(type("setup.url", m_fixture->baseUrl() + "/list.m3u"));
        QVERIFY(test::waitFor([&] { return form()->m3u() && focusedOn("setup.epg"); }));
        QVERIFY(find("setup.epg") && !find("setup.user"));
        const QString login = m_fixture->baseUrl() + "/get.php?username=" + m_fixture->username() + "&password=" +
                              m_fixture->password();
        QVERIFY(focusAndType("setup.url", login));
        QVERIFY(test::waitFor([&] { return !form()->m3u() && focusedOn("setup.user"); }));
        QCOMPARE(form()->user(), m_fixture->username());
        QCOMPARE(form()->pass(), m_fixture->password());
        // Picked by hand, the kind stays whatever the link says.
        QVERIFY(pressOn("tvAccountKind-m3u"));
        QVERIFY(test::waitFor([&] { return form()->m3u(); }));
        QVERIFY(focusAndType("setup.url", login + "&type=m3u"));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.epg"); }));
        QVERIFY(form()->m3u());
        QVERIFY(pressOn("tvAccountKind-xtream"));
        QVERIFY(test::waitFor([&] { return !form()->m3u(); }));
        QVERIFY(focusAndType("setup.url", m_fixture->baseUrl() + "/list.m3u"));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.user"); }));
        QVERIFY(!form()->m3u());
        leaveForm();
    }

    // Save on an empty form names the three fields; an address without a host gets the example.
    void theFieldErrorsNameWhatIsMissing() {
        openFromHome();
        QCOMPARE(find("setup.url")->property("hint").toString(), QString("http://line.example.com:8080"));
        QVERIFY(pressOn("setup.save"));
        QVERIFY(test::waitFor([&] { return errorOf("setup.url") == "Enter the server address"; }));
        QCOMPARE(errorOf("setup.user"), QString("Enter your username"));
        QCOMPARE(errorOf("setup.pass"), QString("Enter your password"));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.url"); }));
        QVERIFY(type("setup.url", "http://"));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.user"); }));
        QVERIFY(type("setup.user", m_fixture->username()));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.pass"); }));
        // The field's submit moves the focus on a frame later: had Save been pressed before that,
        // the move would land after the error's focus.
        QVERIFY(type("setup.pass", m_fixture->password()) && test::waitFor([&] { return !focusedOn("setup.pass"); }));
        QVERIFY(pressOn("setup.save"));
        QVERIFY(test::waitFor([&] {
            return errorOf("setup.url") == "This doesn't look like a server address. Example: http://line.example.com:8080";
        }));
        QVERIFY(errorOf("setup.user").isEmpty() && errorOf("setup.pass").isEmpty());
        QVERIFY(test::waitFor([&] { return focusedOn("setup.url"); }));
        m_shots->grab(QStringLiteral("field-errors"));
        QVERIFY(AppState::instance()->profiles().profiles().isEmpty());
        leaveForm();
    }

    // A link that gives no playlist and a server that never answers end in the connect error
    // with the form kept; Cancel then leaves without saving.
    void noPlaylistAndASilentServerKeepTheForm() {
        m_fixture->setFile("/page.html", "<html><body>Welcome</body></html>", "text/html");
        openFromHome();
        QVERIFY(pressOn("tvAccountKind-m3u"));
        QVERIFY(test::waitFor([&] { return form()->m3u(); }));
        QVERIFY(focusAndType("setup.url", m_fixture->baseUrl() + "/page.html"));
        QVERIFY(pressOn("setup.save"));
        QVERIFY(connectErrorShown(20000));
        QVERIFY2(find("tvSetupConnectErrorText")->property("text").toString().startsWith("Couldn't connect: "),
                 qPrintable(find("tvSetupConnectErrorText")->property("text").toString()));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "setup.save"; }));
        QCOMPARE(form()->url(), m_fixture->baseUrl() + "/page.html");

        QVERIFY(pressOn("tvAccountKind-xtream"));
        QVERIFY(focusAndType("setup.url", m_fixture->baseUrl()));
        QVERIFY(focusAndType("setup.user", m_fixture->username()));
        QVERIFY(focusAndType("setup.pass", m_fixture->password()));
        m_fixture->setFault(ProviderFixture::kLogin, Fault::stallHead());
        QVERIFY(pressOn("setup.save"));
        QVERIFY(test::waitFor([&] { return find("tvSetupChecking") != nullptr; }));
        // The login gives up at its own limit (20 s), not the test's.
        QVERIFY(connectErrorShown(40000));
        m_fixture->clearFault(ProviderFixture::kLogin);
        QVERIFY2(find("tvSetupConnectErrorText")->property("text").toString().startsWith("Couldn't connect: "),
                 qPrintable(find("tvSetupConnectErrorText")->property("text").toString()));
        QVERIFY(!form()->checking());
        QCOMPARE(form()->user(), m_fixture->username());
        QVERIFY(pressOn("tvSetupCancel"));
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }));
        QCOMPARE(nav()->depth(), 1);
        QVERIFY(AppState::instance()->profiles().profiles().isEmpty());
    }

    void aLoginLinkFillsTheFormAndAWrongPasswordKeepsIt() {
        openFromHome();
        QVERIFY(find("tvSetupWithPhone"));
        QVERIFY(!find("setup.epg"));
        const QString link = m_fixture->baseUrl() + "/get.php?username=" + m_fixture->username() + "&password=wrong-pass";
        QVERIFY(type("setup.url", link));
        QCOMPARE(form()->url(), link);
        // Submitting the link fills the empty fields and moves on to the user name.
        // The field submits after the frame its editing ended in.
        QVERIFY(test::waitFor([&] { return form()->user() == m_fixture->username(); }));
        QCOMPARE(form()->pass(), QString("wrong-pass"));
        QVERIFY(test::waitFor([&] { return focusedOn("setup.user"); }));
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(QStringLiteral("xtream-") + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
        QVERIFY(m_tv.focusOn("setup.save"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(connectErrorShown(20000));
        QCOMPARE(find("tvSetupConnectErrorText")->property("text").toString(),
                 QString("Couldn't connect: Wrong username or password."));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "setup.save"; }));
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(QStringLiteral("connect-error-") + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
        // The form kept everything; only the server part of the link is saved.
        QCOMPARE(form()->build().url(), m_fixture->baseUrl());
        QVERIFY(AppState::instance()->profiles().profiles().isEmpty());
    }

    void backDuringTheCheckStopsItAndSaveOpensTheAccount() {
        QVERIFY(form());
        m_fixture->setFault(ProviderFixture::kLogin, Fault::stallHead());
        form()->setPass(m_fixture->password());
        QVERIFY(m_tv.focusOn("setup.save"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSetupChecking") != nullptr; }));
        QVERIFY(!find("tvSetupWithPhone"));
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !form()->checking(); }));
        QVERIFY(find("tvSetupScreen"));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "setup.save"; }));

        m_fixture->clearFault(ProviderFixture::kLogin);
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }, 20000));
        QVERIFY(test::waitFor([&] { return AppState::instance()->active().has_value(); }));
        QCOMPARE(AppState::instance()->active()->name(), QString("127.0.0.1"));
        QCOMPARE(nav()->depth(), 1);
        // The home of the account just saved, with its channels (the README's picture of the TV).
        QVERIFY(test::waitFor([&] {
            QQuickItem *list = find("tvHomeChannels");
            return find("tvHomeReady") && list && list->property("count").toInt() > 0;
        }, 20000));
        test::settle(500);
        m_shots->grab(QStringLiteral("home-after-save"));
    }

    // A playlist link with "|" headers saves the bare link and only the user agent, which a later
    // edit keeps without retyping; editing the active account opens it again on the home.
    void aPipeLinkKeepsOnlyTheUserAgent() {
        openWith(std::nullopt);
        QVERIFY(pressOn("tvAccountKind-m3u"));
        QVERIFY(test::waitFor([&] { return form()->m3u(); }));
        const QString playlist = m_fixture->baseUrl() + "/list.m3u";
        QVERIFY(focusAndType("setup.url", playlist + "|User-Agent=VexoTV/2.1&Referer=http://127.0.0.1/"));
        QCOMPARE(form()->url(), playlist + "|User-Agent=VexoTV/2.1&Referer=http://127.0.0.1/");
        QVERIFY(pressOn("setup.save"));
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }, 20000));
        std::optional<Profile> saved = savedWithUrl(playlist);
        QVERIFY(saved);
        QCOMPARE(saved->ua(), std::optional<QString>("VexoTV/2.1"));
        QCOMPARE(saved->name(), QString("127.0.0.1"));
        QVERIFY(test::waitFor([&] { return AppState::instance()->active() && AppState::instance()->active()->id() == saved->id(); }));

        openWith(saved);
        QCOMPARE(form()->url(), playlist);
        QVERIFY(focusAndType("setup.name", "Den"));
        QVERIFY(pressOn("setup.save"));
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }, 20000));
        QVERIFY(test::waitFor([&] { return savedWithUrl(playlist) && savedWithUrl(playlist)->name() == "Den"; }));
        QCOMPARE(savedWithUrl(playlist)->ua(), std::optional<QString>("VexoTV/2.1"));
        QVERIFY(test::waitFor([&] { return AppState::instance()->active() && AppState::instance()->active()->name() == "Den"; }));
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        QCOMPARE(nav()->depth(), 1);
    }

    // With a PIN set an edited Xtream account shows no password, keeps the stored one on Save and
    // (not being the active account) closes without switching; "Show password" asks the PIN.
    void anEditedXtreamAccountKeepsItsPasswordBehindThePin() {
        std::optional<Profile> xtream = savedWithUrl(m_fixture->baseUrl());
        QVERIFY(xtream && xtream->kind() == ProfileKind::xtream);
        const QString activeId = AppState::instance()->active()->id();
        QVERIFY(activeId != xtream->id());
        QVERIFY(test::await(m_lock->setPin("1357")));
        openWith(xtream);
        QVERIFY(form()->pass().isEmpty());
        QCOMPARE(find("setup.pass")->property("hint").toString(), QString("Saved (type a new one to change it)"));
        QVERIFY(focusAndType("setup.name", "Upstairs"));
        QVERIFY(pressOn("setup.save"));
        QVERIFY(test::waitFor([&] { return !find("tvSetupScreen"); }, 20000));
        QVERIFY(test::waitFor([&] { return savedWithUrl(m_fixture->baseUrl())->name() == "Upstairs"; }));
        QCOMPARE(savedWithUrl(m_fixture->baseUrl())->password(), m_fixture->password());
        QCOMPARE(AppState::instance()->active()->id(), activeId);

        openWith(savedWithUrl(m_fixture->baseUrl()));
        QVERIFY(pressOn("tvSetupShowPass"));
        QVERIFY(test::waitFor([&] { return find("tvPinPad") != nullptr && m_tv.focused() == "tvPinKey.1"; }));
        QVERIFY(form()->pass().isEmpty());
        m_tv.typeDigits("1357");
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return form()->showPass() && form()->pass() == m_fixture->password(); }));
        QVERIFY(test::await(m_lock->removePin()));
        leaveForm();
    }

    void anM3uAccountEditedWithAPinKeepsItsLinkHidden() {
        QVERIFY(test::await(m_lock->setPin("2468")));
        const Profile list("p7", "Kitchen", m_fixture->baseUrl() + "/list.m3u", "", "", ProfileKind::m3u);
        [](QQuickItem *context, Profile p) -> QCoro::Task<> { co_await tvOpenSetup(context, p); }(find("tvHomeScreen"), list);
        QVERIFY(test::waitFor([&] { return form() != nullptr; }));
        QVERIFY(test::waitFor([&] { return find("tvSetupShowLink") != nullptr; }));
        QVERIFY(form()->url().isEmpty());
        QCOMPARE(find("tvSetupTitle")->property("text").toString(), QString("Edit IPTV Account"));
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            m_shots->grab(QStringLiteral("m3u-kept-") + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
        // Typing a new link hides "Show link"; clearing the field brings it back.
        QVERIFY(focusAndType("setup.url", "http://"));
        QVERIFY(test::waitFor([&] { return !find("tvSetupShowLink"); }));
        QVERIFY(focusAndType("setup.url", ""));
        QVERIFY(test::waitFor([&] { return find("tvSetupShowLink") != nullptr; }));
        // "Show link" asks the PIN first.
        QVERIFY(m_tv.focusOn("tvSetupShowLink"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPinPad") != nullptr && m_tv.focused() == "tvPinKey.1"; }));
        m_tv.typeDigits("2468");
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return form()->url() == list.url(); }));
        QVERIFY(test::waitFor([&] { return !find("tvSetupShowLink"); }));
        QVERIFY(test::await(m_lock->removePin()));
        leaveForm();
    }

    // A failed step leaves no form and no PIN for the next.
    void cleanup() {
        if (QTest::currentTestFailed()) {
            if (m_lock->hasPin())
                test::await(m_lock->removePin());
            leaveForm();
        }
    }

    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
        m_fixture.reset();
    }
};

QTEST_MAIN(TestTvSetupApp)
#include "tst_tv_setup_gui.moc"
