// The Movies tab on the real app with a PIN set: an adult category far down the sidebar asks the
// PIN, and once it is given the category opens where the user left the sidebar.
#include "fixtures/provider_fixture.h"
#include "core/pbkdf2.h"
#include "data/catalog/catalog.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "ui/browse/browse_model.h"
#include "ui/real_app.h"
#include "ui/shell/shell_nav.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

// Drives the running app with clicks and keys against a local provider and checks that a locked
// category opens after the right PIN without the sidebar moving. Everything is set up once: the
// provider's lists, a stored PIN record and the lock come first, then the app starts and opens an
// account. The test carries on with that same app and lock, so it depends on the whole set-up
// having passed. The clean-up withdraws the lock before this object, its owner, is destroyed.
class TestBrowsePin : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // m_lock is built on the address of this store. Members are destroyed in reverse order, so it
    // has to stay declared above the lock.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::RealApp m_app;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    // Null until the screen exists and carries its model, so the first use has to wait for a
    // value.
    BrowseModel *movies() const {
        QQuickItem *screen = find("browseScreen1");
        return screen ? screen->property("browse").value<BrowseModel *>() : nullptr;
    }
    // True means only that the PIN was typed and OK pressed; whether it was accepted is for the
    // caller to check on the lock.
    bool enterPin(const QString &pin) {
        if (!test::waitFor([&] { return find("adultPinField") != nullptr; }))
            return false;
        // The field as a user reaches it: a click on it.
        if (!m_app.click("adultPinField") || !test::waitFor([&] { return find("adultPinField")->hasActiveFocus(); }))
            return false;
        // The keys go to the window and reach the item with focus, which is why the focus is
        // awaited first.
        for (const QChar ch : pin)
            QTest::keyClick(m_app.window(), ch.toLatin1());
        QMetaObject::invokeMethod(find("adultPinOk"), "clicked");
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        // Thirty categories, the adult one last, so the sidebar has to be scrolled to reach it.
        Json cats = Json::array();
        Json streams = Json::array();
        for (int i = 1; i <= 30; ++i) {
            const std::string name = i == 30 ? "Adult +18" : "Genre " + std::to_string(i);
            cats.push_back({{"category_id", std::to_string(i)}, {"category_name", name}, {"parent_id", 0}});
            for (int k = 0; k < 2; ++k) {
                // Each category has its own block of ten ids: category 1 gets 7010 and 7011,
                // category 30 gets 7300 and 7301.
                const int id = 7000 + i * 10 + k;
                streams.push_back({{"num", id}, {"name", name + " film " + std::to_string(k)}, {"stream_type", "movie"},
                                   {"stream_id", id}, {"stream_icon", ""}, {"rating", "6.5"},
                                   {"added", std::to_string(1767225600 + id)}, {"category_id", std::to_string(i)},
                                   {"container_extension", "mkv"}});
            }
        }
        m_provider->setActionJson("get_vod_categories", cats);
        m_provider->setActionJson("get_vod_streams", streams);
        for (const char *a : {"get_live_categories", "get_live_streams", "get_series_categories", "get_series"})
            m_provider->setActionJson(a, Json::array());

        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        const QString salt = "00112233445566778899aabbccddeeff";
        // The hash is made with the same salt and rounds the record states; changing one alone
        // would make 1234 a wrong PIN.
        m_pins.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                 .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        m_lock = std::make_unique<AdultLock>(&m_pins, nullptr);
        AdultLock::setInstance(m_lock.get());

        QString error;
        QVERIFY2(m_app.start("browse-pin", &error), qPrintable(error));
        m_app.window()->resize(1280, 800);
        AppState::instance()->settings().setShowAdult(true);
        const Profile p("bp", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        QVERIFY(m_app.openAccount(p));
        // Thirty categories with two films each.
        QVERIFY(test::waitFor([&] { return AppState::instance()->catalog()->movies().size() == 60; }));
        QVERIFY(m_lock->guarding());
    }

    void cleanupTestCase() {
        m_app.removeProfiles();
        AdultLock::setInstance(nullptr);
    }

    void theSidebarStaysWhereItWasAfterThePin() {
        ShellNav::instance()->setTab(ShellNav::movies);
        QVERIFY(test::waitFor([&] { return movies() && !movies()->busy(); }));
        QQuickItem *side = find("browseSidebar");
        QVERIFY(side);
        QVERIFY(test::waitFor([&] { return side->property("contentHeight").toDouble() > side->height(); }));
        // Scrolled to the end, as the scroll bar leaves it.
        QMetaObject::invokeMethod(side, "positionViewAtEnd");
        QVERIFY(test::waitFor([&] { return find("sideRow_30") != nullptr; }));
        test::settle(100);
        const double scrolled = side->property("contentY").toDouble();
        // At 0 the later comparison would prove little, as a sidebar thrown back to the top would
        // also stand at 0.
        QVERIFY(scrolled > 100);

        QVERIFY(m_app.click("sideRow_30"));
        QVERIFY(enterPin("1234"));
        QVERIFY(test::waitFor([&] { return movies()->category() == QLatin1String("30"); }));
        // A late reload or the closing dialog could still move the list, so both must be over
        // before the position is read.
        QVERIFY(test::waitFor([&] { return !movies()->busy() && !find("adultPinField"); }));
        test::settle(200);
        QVERIFY(m_lock->unlocked());
        QCOMPARE(side->property("contentY").toDouble(), scrolled);
        // Looked up again, since the row may have been rebuilt when the category changed.
        QQuickItem *row = find("sideRow_30");
        QVERIFY(row && row->property("isSelected").toBool());
        m_app.shots().settle();
        m_app.shots().grab("01-adult-category-after-pin");
    }
};

QTEST_MAIN(TestBrowsePin)
#include "tst_browse_pin_gui.moc"
