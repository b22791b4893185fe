// Switching between a small and a bigger account ten times on the real app, with the browse tabs,
// Home's search and a series page visited on each: every catalog but the active one is let go,
// and so are the pages closed on the way. The resident set after each switch is printed, and
// once on the bigger account it stays within 10 % of a fresh start (a process of its own) that
// opened that account and made the same visit.
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/accounts/account_env.h"
#include "ui/real_app.h"
#include "ui/shell/shell_nav.h"

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QtTest>

#include <array>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace vexo;
using test::ProviderFixture;

namespace {

// VmRSS of this process in MB.
double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Bytes the allocator has handed out and not got back, in MB: what is live, apart from how
// the freed memory lies.
double heapInUseMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The objects the window's scene holds: the pages, their models and their views.
int sceneObjects(QQuickWindow *window) { return int(window->contentItem()->findChildren<QObject *>().size()); }

// "live,movies,series" from the environment, for measuring with a provider of another size.
std::array<int, 3> sizesFrom(const char *name, std::array<int, 3> fallback) {
    const QStringList parts = qEnvironmentVariable(name).split(QLatin1Char(','));
    if (parts.size() != 3)
        return fallback;
    return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt()};
}

}  // namespace

class TestAccountSwitch : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<ProviderFixture> m_small, m_big;
    test::RealApp m_app;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    AppState *state() const { return AppState::instance(); }

    // What a user does on an account: the three browse tabs, a search on Home, a series page.
    void visit() {
        for (const int tab : {int(ShellNav::live), int(ShellNav::movies), int(ShellNav::series)}) {
            ShellNav::instance()->setTab(tab);
            QVERIFY(test::waitFor([&] { return find(QStringLiteral("browseScreen%1").arg(tab - 1)) != nullptr; }));
            test::settle(50);
        }
        ShellNav::instance()->setTab(ShellNav::home);
        QVERIFY(test::waitFor([&] { return find("homeSearchField") != nullptr; }));
        QVERIFY(m_app.typeInto("homeSearchField", "1"));
        QVERIFY(test::waitFor([&] { return find("homeResults") != nullptr; }, vexo::test::kHangMs));
        const auto &series = state()->catalog()->series();
        QVERIFY(!series.empty());
        windowAccountEnv(find("homePage"))->push(PageRoute{"series", series.front(), {}, std::nullopt, false});
        QVERIFY(m_app.settledOn("seriesScreen"));
        m_app.nav()->popUntil(m_app.nav()->routeAt(0));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_small = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_small->generateLists(40, 60, 12);
        m_big = std::make_unique<ProviderFixture>("bert", "an0ther-pass");
        const std::array<int, 3> big = sizesFrom("VEXO_SWITCH_BIG", {3000, 12000, 1500});
        m_big->generateLists(big[0], big[1], big[2]);
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("switch"), &error), qPrintable(error));
        m_app.window()->resize(1280, 800);
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));
    }

    void cleanupTestCase() { m_app.removeProfiles(); }

    // The fresh start's figure: this test in a new process that opens the bigger account once.
    double freshStartMb() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_SWITCH_FRESH", "1");
        env.remove("VEXO_SWITCH_BIG_FIRST");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"tenSwitchesKeepOnlyTheActiveCatalog"});
        if (!test::waitFor([&] { return child.state() == QProcess::NotRunning; }, 3 * vexo::test::kHangMs))
            return -1;
        const QByteArray out = child.readAll();
        const qsizetype at = out.indexOf("fresh start resident MB: ");
        if (child.exitCode() != 0 || at < 0) {
            qWarning().noquote() << out;
            return -1;
        }
        return out.mid(at + 25).split('\n').value(0).trimmed().toDouble();
    }

    void tenSwitchesKeepOnlyTheActiveCatalog() {
        const bool fresh = qEnvironmentVariableIsSet("VEXO_SWITCH_FRESH");
        const double freshMb = fresh ? 0 : freshStartMb();
        QVERIFY2(fresh || freshMb > 0, "the fresh start gave no figure");
        double lastBigMb = 0;
        const Profile small("psmall", "Small", m_small->baseUrl(), "anna", "s3cret-pass", ProfileKind::xtream);
        const Profile big("pbig", "Big", m_big->baseUrl(), "bert", "an0ther-pass", ProfileKind::xtream);
        std::vector<std::weak_ptr<const Catalog>> earlier;
        QStringList curve;
        for (int i = 0; i <= (fresh ? 0 : 10); ++i) {
            // VEXO_SWITCH_BIG_FIRST=1: the bigger account first. The fresh start opens only that.
            const Profile &p = (i % 2 == 1) != (fresh || qEnvironmentVariableIsSet("VEXO_SWITCH_BIG_FIRST")) ? big : small;
            QVERIFY(m_app.openAccount(p));
            QVERIFY(test::waitFor([&] { return state()->active() && state()->active()->id() == p.id(); }));
            const CatalogPtr now = state()->catalog();
            QVERIFY(now && !now->isEmpty());
            visit();
            // Every catalog of an earlier visit is gone once the screens have moved on.
            QVERIFY2(test::waitFor([&] {
                         for (const auto &w : earlier)
                             if (!w.expired())
                                 return false;
                         return true;
                     }, vexo::test::kHangMs),
                     qPrintable(QString("switch %1").arg(i)));
            earlier.push_back(now);
            // The figure once the app has settled: the freed memory has gone back by then.
            test::settle(4000);
            curve << QString("%1:%2/%3/%4")
                         .arg(p.name())
                         .arg(residentMb(), 0, 'f', 0)
                         .arg(heapInUseMb(), 0, 'f', 0)
                         .arg(sceneObjects(m_app.window()));
            if (&p == &big)
                lastBigMb = residentMb();
        }
        if (fresh) {
            std::printf("fresh start resident MB: %.1f\n", lastBigMb);
            std::fflush(stdout);
            return;
        }
        qInfo().noquote() << "resident MB / heap in use MB / scene objects after each switch:" << curve.join(QStringLiteral(" "));
        qInfo().noquote() << QString("on the bigger account after ten switches: %1 MB, fresh start: %2 MB")
                                 .arg(lastBigMb, 0, 'f', 1)
                                 .arg(freshMb, 0, 'f', 1);
        QVERIFY2(lastBigMb <= freshMb * 1.10,
                 qPrintable(QString("%1 MB after the switches, %2 MB on a fresh start").arg(lastBigMb).arg(freshMb)));
    }
};

QTEST_MAIN(TestAccountSwitch)
#include "tst_account_switch_gui.moc"
