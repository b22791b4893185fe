// The background check as the session's timer runs it: the real program with its background
// task, no window, its own keyring (a private one) and the provider fixture on 127.0.0.1.
#include "data/stores/profile_store.h"
#include "fixtures/provider_fixture.h"
#include "platform/secure_store.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace vexo;
using test::ProviderFixture;

namespace {

void writeJson(const QString &path, const Json &value) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(value.dump()));
}

Json readJson(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

Json seriesInfo(int episodes) {
    Json list = Json::array();
    for (int e = 1; e <= episodes; ++e)
        list.push_back({{"id", std::to_string(e)}, {"episode_num", e}});
    return {{"info", {{"name", "Fixture Show"}}}, {"episodes", {{"1", list}}}};
}

}  // namespace

class TestFollowTask : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;
    abi::Messenger m_messenger;
    // The real program's own entries: the same service name as the host's.
    host::SecureStoragePlugin m_plugin{QString::fromLatin1(host::SecureStoragePlugin::kDefaultService)};
    SecureStore m_store{&m_messenger};

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        m_keyring.useInThisProcess();
        m_plugin.serve(&m_messenger);
    }

    // The task reads the last profile from the keyring and the follows from its user file,
    // asks the provider, records the counts in "follow_bg.json" and ends by itself.
    void theBackgroundTaskChecksTheFollowsAndEnds() {
        ProviderFixture fixture;
        fixture.generateLists(1, 0, 2);
        fixture.setSeriesInfo(3001, seriesInfo(6));
        fixture.setSeriesInfo(3002, seriesInfo(9));
        {
            ProfileStore profiles(m_store);
            QVERIFY(test::await(profiles.load()));
            const Profile p("px", "Fixture", fixture.baseUrl(), fixture.username(), fixture.password(), ProfileKind::xtream);
            const auto written = test::await(profiles.upsert(p));
            QVERIFY(written && !*written);
        }
        QTemporaryDir data;
        writeJson(data.filePath("settings.json"), {{"lastProfile", "px"}, {"usageAnalytics", false}});
        writeJson(data.filePath("user_px.json"),
                  {{"followSeries", {{"3001", {{"n", "First"}, {"c", 0}}}, {"3002", {{"n", "Second"}, {"c", 0}}}}}});

        const QString program = vexo::test::binaryDir() + QStringLiteral("/vexo-player");
        QVERIFY(QFile::exists(program));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_DATA_DIR", data.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(m_keyring.address()));
        env.remove("DISPLAY");  // a timer of the session has no display
        env.remove("QT_QPA_PLATFORM");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&child, &QProcess::readyRead, this, [&] { log += child.readAll(); });
        child.start(program, {"--background-task"});
        QVERIFY(child.waitForStarted(5000));
        const bool ended = test::waitFor([&] { return child.state() == QProcess::NotRunning; }, 60000);
        if (!ended) {
            child.kill();
            child.waitForFinished(3000);
        }
        log += child.readAll();
        QVERIFY2(ended, log.right(3000).constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, log.right(3000).constData());
        QCOMPARE(fixture.count("get_series_info"), 2);
        const Json state = readJson(data.filePath("follow_bg.json"));
        QVERIFY2(state.is_object() && state.contains("px:3001"), log.right(3000).constData());
        QCOMPARE(state["px:3001"].get<qint64>(), qint64(6));
        QCOMPARE(state["px:3002"].get<qint64>(), qint64(9));
        // The user file is the app's: untouched.
        QCOMPARE(readJson(data.filePath("user_px.json"))["followSeries"]["3001"]["c"].get<qint64>(), qint64(0));
        test::await(m_store.remove(QString::fromLatin1(ProfileStore::kKey)));
    }
};

QTEST_GUILESS_MAIN(TestFollowTask)
#include "tst_follow_task.moc"
