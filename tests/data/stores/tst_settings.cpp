/*
 * Checks SettingsStore against real files in temporary directories: how stored JSON reads back
 * through the getters, what the setters store, when signals fire and when the file is saved. All
 * tests but the one with an unreachable secure store get a loaded store from storeWith(), then
 * compare getters, rawValues() or the bytes on disk. The OMDb key takes another path, through a
 * messenger that the plugin must serve before the first test. That secret is kept outside the
 * temporary directories, so it is wiped between tests. Where timing matters, a manual clock is
 * moved by hand.
 */
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "data/stores/player_shortcuts.h"
#include "data/stores/subtitle_style.h"
#include "plugins/secure_storage_plugin.h"
#include "support/test_support.h"
#include "data/stores/app_theme_variant.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate drops earlier content, so the file holds just these bytes. The function must return
// void because QVERIFY leaves it with a plain return. The file is closed when f goes out of scope,
// before the store reads the path.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data twin once
// for each of its rows. The members are shared by all tests, while each test makes its own stores
// over its own directory.
class TestSettings : public QObject {
    Q_OBJECT
    abi::Messenger m_messenger;
    // Declaration order counts here: m_messenger is built first and destroyed last, and m_secure
    // is given its address.
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-settings")};
    SecureStore m_secure{&m_messenger};

    // A store over a settings file holding `content` (none: no file), loaded.
    std::unique_ptr<SettingsStore> storeWith(const QTemporaryDir &dir, const std::optional<QByteArray> &content) {
        const QString path = dir.filePath("settings.json");
        if (content)
            writeAll(path, *content);
        // Awaiting load() here lets a test use the getters at once. The tests declare their
        // directory before the store, so the store is gone before the directory is removed.
        auto s = std::make_unique<SettingsStore>(path, m_secure);
        test::await(s->load());
        return s;
    }
    void wipeSecret() { test::await(m_secure.remove(QString::fromLatin1(SettingsStore::kOmdbSecureKey))); }
    // Keeps three results apart: the stored text, no value when the read succeeds without an
    // entry, and "<error>" when the answer is missing or not ok. Without the marker a failed read
    // would look like an erased key.
    std::optional<QString> secret() {
        auto r = test::await(m_secure.read(QString::fromLatin1(SettingsStore::kOmdbSecureKey)));
        return r && r->ok() ? r->value : std::optional<QString>(QStringLiteral("<error>"));
    }

private Q_SLOTS:
    // Has to come before init(), which already sends a request over this messenger and needs the
    // plugin to answer it.
    void initTestCase() { m_plugin.serve(&m_messenger); }
    // Runs before each test function and each data row, so a key stored by one test can't turn up
    // in the next one's omdbKey().
    void init() { wipeSecret(); }
    void cleanupTestCase() { wipeSecret(); }

    // Several of these defaults are also the fallback for rejected values in storedValuesRead,
    // such as 3 for the movie sort and 0 for the live sort. A changed default has to be changed in
    // both places.
    void withoutAFileEveryGetterGivesItsDefault() {
        QTemporaryDir dir;
        auto s = storeWith(dir, std::nullopt);
        QVERIFY(s->isFirstRun());
        QCOMPARE(s->lastProfileId(), std::optional<QString>());
        QCOMPARE(int(s->themeVariant()), int(AppThemeVariant::black));
        QCOMPARE(s->backdrop(), AppBackdrop::plain);
        QCOMPARE(s->backdropFrame(), BackdropFrame(0, 0, 1, std::nullopt));
        QVERIFY(!s->showAdult() && !s->adultPinSet() && !s->adultPinAtLaunch() && s->hideAdultWatched());
        QVERIFY(s->autoRefreshOnOpen() && s->mergeChannels() && s->syncHistory() && s->recordHistory());
        QVERIFY(!s->showPosterTitles() && s->focusSearchOnOpen() && s->sidebarOpen());
        QCOMPARE(s->gridColumns(), 0);
        QCOMPARE(s->sortFor("live"), 0);
        QCOMPARE(s->sortFor("movie"), 3);
        QCOMPARE(s->sortFor("series"), 3);
        QCOMPARE(s->matchFilter("live"), 0);
        QCOMPARE(s->homeRecentSection(), std::optional<QString>());
        QVERIFY(!s->tvRecentAll("movie"));
        QCOMPARE(s->playerVolume(), 100.0);
        QCOMPARE(s->subtitleStyle(), SubtitleStyle::defaults());
        QCOMPARE(s->subtitleEncoding(), QString("auto"));
        QVERIFY(s->autoOnlineSubtitles());
        QCOMPARE(s->onlineSubtitleSource(), QString("all"));
        QCOMPARE(s->playerShortcuts(), PlayerShortcuts::defaults());
        QCOMPARE(s->langPrefsJson(), Json::object());
        QVERIFY(s->autoPlayNext() && s->backgroundAudio() && s->autoPip());
        QCOMPARE(s->multiviewCount(), 2);
        QVERIFY(!s->multiviewSetupDone());
        QCOMPARE(s->multiviewLayout(3), 0);
        // The plain layout defaults to 0, but the portrait layout reports that nothing is stored,
        // so a caller can tell an unset value from layout 0.
        QCOMPARE(s->multiviewLayoutPortrait(3), std::optional<int>());
        QCOMPARE(s->multiviewRatio(2, "side"), std::optional<double>());
        QCOMPARE(s->omdbKey(), QString());
        QVERIFY(s->homeMediaPostersAuto() && s->homeMediaGrid() && !s->showHiddenFiles());
        QVERIFY(!s->usageAnalytics() && !s->usageAnalyticsChosen());
        QCOMPARE(s->usageAnalyticsAsk(), UsageAnalyticsAsk::firstRun);
        QVERIFY(s->crashReporting());
        QCOMPARE(s->offlineTermsAcceptedAt(), std::optional<qint64>());
        QVERIFY(!s->autostartOnBoot() && s->tvMiniPlayer() && s->tvTimeShift() && s->tvLiveCatchUpConfirm());
        QCOMPARE(s->tvMiniSize(), 33);
        QCOMPARE(s->tvBufferSeconds(), 120);
        QCOMPARE(s->tvRecordTarget(), std::optional<QString>());
        QCOMPARE(s->tvDownloadTarget(), std::optional<QString>());
        QVERIFY(s->tvDiskWarned().isEmpty());
        QVERIFY(!s->tvDiskFormatting());
        // Reading must not write: after all these getters the store still holds no key, so no
        // default ends up in the file.
        QCOMPARE(s->rawValues(), Json::object());
    }

    // The answer depends on whether the file gave any values. No file, {} and content that isn't a
    // JSON object all count as a first run. Another key without a usable answer leads to the
    // dialog, and a stored false is an answer, so nothing is asked.
    void theAnalyticsQuestion_data() {
        QTest::addColumn<QByteArray>("file");  // "-" for no file
        QTest::addColumn<int>("ask");
        QTest::newRow("no file") << QByteArray("-") << int(UsageAnalyticsAsk::firstRun);
        QTest::newRow("empty object") << QByteArray("{}") << int(UsageAnalyticsAsk::firstRun);
        QTest::newRow("unreadable file") << QByteArray("{") << int(UsageAnalyticsAsk::firstRun);
        QTest::newRow("a list") << QByteArray("[1]") << int(UsageAnalyticsAsk::firstRun);
        QTest::newRow("answered no") << QByteArray(R"({"usageAnalytics":false})") << int(UsageAnalyticsAsk::none);
        QTest::newRow("another key only") << QByteArray(R"({"theme":"dark"})") << int(UsageAnalyticsAsk::dialog);
        // The number 1 is no boolean and so no answer, but it does make the values non-empty:
        // hence dialog and not firstRun.
        QTest::newRow("answer of the wrong type") << QByteArray(R"({"usageAnalytics":1})") << int(UsageAnalyticsAsk::dialog);
    }
    void theAnalyticsQuestion() {
        QFETCH(QByteArray, file);
        QFETCH(int, ask);
        QTemporaryDir dir;
        auto s = storeWith(dir, file == "-" ? std::nullopt : std::optional(file));
        QCOMPARE(int(s->usageAnalyticsAsk()), ask);
        QCOMPARE(usageAnalyticsAskText(s->usageAnalyticsAsk()).startsWith("UsageAnalyticsAsk."), true);
    }

    // One stored value and what a getter makes of it.
    void storedValuesRead_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("expected");
        // Names must match in case, so "Dark" is unknown and falls back to black (0), not to dark
        // (1).
        QTest::newRow("theme Dark is black") << QByteArray(R"({"theme":"Dark"})") << "theme" << "0";
        QTest::newRow("theme light") << QByteArray(R"({"theme":"light"})") << "theme" << "2";
        QTest::newRow("backdrop 3 is plain") << QByteArray(R"({"backdrop":3})") << "backdrop" << "0";
        QTest::newRow("backdrop glow") << QByteArray(R"({"backdrop":"glow"})") << "backdrop" << "2";
        // An integer out of range is pulled to the nearer end, 9 to 4 and -3 to 0. A number
        // written as a real is rejected instead, even a whole one: the live rows store 2.0 and 1e0
        // and get the default 0.
        QTest::newRow("sort 9 is rating") << QByteArray(R"({"sort_movie":9})") << "sort_movie" << "4";
        QTest::newRow("sort -3 is provider") << QByteArray(R"({"sort_movie":-3})") << "sort_movie" << "0";
        QTest::newRow("sort 2.5 is the default") << QByteArray(R"({"sort_movie":2.5})") << "sort_movie" << "3";
        QTest::newRow("sort 2.0 is no integer") << QByteArray(R"({"sort_live":2.0})") << "sort_live" << "0";
        QTest::newRow("sort 1e0 is no integer") << QByteArray(R"({"sort_live":1e0})") << "sort_live" << "0";
        QTest::newRow("grid 3.0 is the default") << QByteArray(R"({"gridCols":3.0})") << "gridCols" << "0";
        QTest::newRow("grid 5") << QByteArray(R"({"gridCols":5})") << "gridCols" << "5";
        QTest::newRow("match filter 7 is 2") << QByteArray(R"({"matchFilter_movie":7})") << "match_movie" << "2";
        // The older boolean key counts while matchFilter_movie is absent, and its true becomes 1.
        // The next row stores both keys, and the 0 of the new one wins.
        QTest::newRow("older match key") << QByteArray(R"({"onlyMatch_movie":true})") << "match_movie" << "1";
        QTest::newRow("new key wins over older")
            << QByteArray(R"({"onlyMatch_movie":true,"matchFilter_movie":0})") << "match_movie" << "0";
        QTest::newRow("volume 0.5 is 1") << QByteArray(R"({"playerVolume":0.5})") << "volume" << "1";
        QTest::newRow("volume 250 is 100") << QByteArray(R"({"playerVolume":250})") << "volume" << "100";
        // Unlike the sort and the grid, this getter accepts a real and cuts it to its whole part,
        // 40.9 to 40. The result must also be an allowed size, so 30 comes out as 33.
        QTest::newRow("mini 40.9 is 40") << QByteArray(R"({"tvMiniSize":40.9})") << "mini" << "40";
        QTest::newRow("mini 30 is 33") << QByteArray(R"({"tvMiniSize":30})") << "mini" << "33";
        QTest::newRow("buffer 0 is 1") << QByteArray(R"({"tvBufferSeconds":0})") << "buffer" << "1";
        QTest::newRow("buffer 600 is 120") << QByteArray(R"({"tvBufferSeconds":600})") << "buffer" << "120";
        // A negative dim reads as no dim, while 0.05 is raised to the lower bound 0.2 and 1.0 is
        // lowered to 0.9.
        QTest::newRow("dim -0.2 is none") << QByteArray(R"({"bdDim":-0.2})") << "dim" << "none";
        QTest::newRow("dim 0.05 is 0.2") << QByteArray(R"({"bdDim":0.05})") << "dim" << "0.2";
        QTest::newRow("dim 1.0 is 0.9") << QByteArray(R"({"bdDim":1.0})") << "dim" << "0.9";
        QTest::newRow("zoom 0.5 is 1") << QByteArray(R"({"bdZoom":0.5})") << "zoom" << "1";
        QTest::newRow("x left is 0") << QByteArray(R"({"bdX":"left"})") << "x" << "0";
        QTest::newRow("x 2 is 1") << QByteArray(R"({"bdX":2})") << "x" << "1";
        QTest::newRow("home movies is none") << QByteArray(R"({"homeRecent":"movies"})") << "home" << "none";
        QTest::newRow("home series") << QByteArray(R"({"homeRecent":"series"})") << "home" << "series";
        // Ratios are stored as whole thousandths, so 333 reads as 0.333. Here 0 counts as unset,
        // and 333.0 is rejected because it is a real.
        QTest::newRow("ratio 0 is none") << QByteArray(R"({"mvRatio2_side":0})") << "ratio" << "none";
        QTest::newRow("ratio 333") << QByteArray(R"({"mvRatio2_side":333})") << "ratio" << "0.333";
        QTest::newRow("ratio real is none") << QByteArray(R"({"mvRatio2_side":333.0})") << "ratio" << "none";
        QTest::newRow("portrait -1 is none") << QByteArray(R"({"mvLayoutP3":-1})") << "portrait" << "none";
        QTest::newRow("portrait 2") << QByteArray(R"({"mvLayoutP3":2})") << "portrait" << "2";
        QTest::newRow("terms 0 is none") << QByteArray(R"({"offlineTermsAt":0})") << "terms" << "none";
        QTest::newRow("terms time") << QByteArray(R"({"offlineTermsAt":1767225600000})") << "terms" << "1767225600000";
        QTest::newRow("legacy subtitle scale") << QByteArray(R"({"subScale":1.3})") << "subScale" << "1.3";
        // The legacy subScale counts only while no subtitleStyle object is stored. Even an empty
        // object wins, and its missing scale then reads as 1, not as 1.3.
        QTest::newRow("style object wins over legacy")
            << QByteArray(R"({"subScale":1.3,"subtitleStyle":{}})") << "subScale" << "1";
        QTest::newRow("style scale clamped") << QByteArray(R"({"subtitleStyle":{"scale":5}})") << "subScale" << "2";
        QTest::newRow("shortcuts not an object")
            << QByteArray(R"({"playerShortcuts":[1]})") << "single" << "5";
        QTest::newRow("shortcuts stored") << QByteArray(R"({"playerShortcuts":{"v":3,"single":10}})") << "single" << "10";
        QTest::newRow("last profile null") << QByteArray(R"({"lastProfile":null})") << "last" << "none";
        QTest::newRow("last profile number") << QByteArray(R"({"lastProfile":5})") << "last" << "none";
        // Entries that aren't text are turned into text instead of being dropped, so 5 and true
        // stay in the list.
        QTest::newRow("warned list with a number")
            << QByteArray(R"({"tvDiskWarned":["a",5,true]})") << "warned" << "a,5,true";
        QTest::newRow("warned not a list") << QByteArray(R"({"tvDiskWarned":"a"})") << "warned" << "";
        // A list is no formatting record and reads as none. The next row also pins the key order
        // of the file: sorted keys would put "at" before "id".
        QTest::newRow("formatting list is none") << QByteArray(R"({"tvDiskFormatting":[]})") << "formatting" << "none";
        QTest::newRow("formatting object")
            << QByteArray(R"({"tvDiskFormatting":{"id":"d1","at":5}})") << "formatting" << R"({"id":"d1","at":5})";
        QTest::newRow("bool as text is the default") << QByteArray(R"({"autoRefresh":"false"})") << "autoRefresh" << "1";
    }
    void storedValuesRead() {
        QFETCH(QByteArray, file);
        QFETCH(QString, getter);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        auto s = storeWith(dir, file);
        auto opt = [](const auto &v) { return v ? QString::number(*v) : QString("none"); };
        // A new getter name in the table needs its own branch here; a name without one ends in
        // QFAIL.
        QString got;
        if (getter == "theme")
            got = QString::number(int(s->themeVariant()));
        else if (getter == "backdrop")
            got = QString::number(int(s->backdrop()));
        else if (getter == "sort_movie")
            got = QString::number(s->sortFor("movie"));
        else if (getter == "sort_live")
            got = QString::number(s->sortFor("live"));
        else if (getter == "gridCols")
            got = QString::number(s->gridColumns());
        else if (getter == "match_movie")
            got = QString::number(s->matchFilter("movie"));
        else if (getter == "volume")
            got = QString::number(s->playerVolume());
        else if (getter == "mini")
            got = QString::number(s->tvMiniSize());
        else if (getter == "buffer")
            got = QString::number(s->tvBufferSeconds());
        else if (getter == "dim")
            got = opt(s->backdropFrame().dim());
        else if (getter == "zoom")
            got = QString::number(s->backdropFrame().zoom());
        else if (getter == "x")
            got = QString::number(s->backdropFrame().x());
        else if (getter == "home")
            got = s->homeRecentSection().value_or("none");
        else if (getter == "ratio")
            got = opt(s->multiviewRatio(2, "side"));
        else if (getter == "portrait")
            got = opt(s->multiviewLayoutPortrait(3));
        else if (getter == "terms")
            got = opt(s->offlineTermsAcceptedAt());
        else if (getter == "subScale")
            got = QString::number(s->subtitleScale());
        else if (getter == "single")
            got = QString::number(s->playerShortcuts().singleSkipSeconds());
        else if (getter == "last")
            got = s->lastProfileId().value_or("none");
        else if (getter == "warned")
            got = s->tvDiskWarned().join(',');
        else if (getter == "formatting")
            got = s->tvDiskFormatting() ? QString::fromStdString(s->tvDiskFormatting()->dump()) : QString("none");
        else if (getter == "autoRefresh")
            got = QString::number(s->autoRefreshOnOpen());
        else
            QFAIL("unknown getter");
        QCOMPARE(got, expected);
    }

    // What is stored can differ from what was set and from what the getter shows, so the whole raw
    // JSON is compared. Its keys stand in the order they were first set, and the text tells
    // integers from reals, such as 333 from 100.0.
    void settersStoreWhatTheFileNeeds() {
        QTemporaryDir dir;
        auto s = storeWith(dir, std::nullopt);
        s->setMultiviewRatio(2, "side", 0.3333);
        // 0.0005 is half a thousandth and is stored as 1. The last argument puts the value under a
        // key of its own, mvRatioT2_side, so the 333 from the line above stays.
        s->setMultiviewRatio(2, "side", 0.0005, 2);  // halves away from zero
        s->setMatchFilter("movie", 5);
        // 0 and -3 store nothing, while 250 is lowered to 100 and stored. The check for the
        // missing key has to stand before the 250, which creates it.
        s->setPlayerVolume(0);
        s->setPlayerVolume(-3);
        QVERIFY(!s->rawValues().contains("playerVolume"));
        s->setPlayerVolume(250);
        // No section is stored as a JSON null, not by leaving the key out; setLastProfileId below
        // does the same. The getter gives no value in both cases.
        s->setHomeRecentSection(std::nullopt);
        s->setMultiviewSetupDone(false);
        // x is held at -1 before it is stored. All four parts of the frame are written, including
        // bdY, which copyWith() wasn't given.
        s->setBackdropFrame(BackdropFrame().copyWith({.x = -5, .zoom = 2, .dim = 0.5}));
        s->setSort("series", 1);
        s->setTvMiniSize(30);
        s->setLastProfileId(std::nullopt);
        const Json raw = s->rawValues();
        QCOMPARE(QByteArray::fromStdString(raw.dump()),
                 QByteArray(R"({"mvRatio2_side":333,"mvRatioT2_side":1,"matchFilter_movie":2,"playerVolume":100.0,)"
                            R"("homeRecent":null,"mvSetupDone":true,"bdX":-1.0,"bdY":0.0,"bdZoom":2.0,"bdDim":0.5,)"
                            R"("sort_series":1,"tvMiniSize":30,"lastProfile":null})"));
        QCOMPARE(s->multiviewRatio(2, "side"), std::optional<double>(0.333));
        QCOMPARE(s->homeRecentSection(), std::optional<QString>());
        QCOMPARE(s->tvMiniSize(), 33);  // stored unchanged, read through the allowed sizes
        QVERIFY(s->multiviewSetupDone());
    }

    void subtitleScaleCopiesTheStyle() {
        QTemporaryDir dir;
        // The file lacks bg, outline and outlineColor. Setting the scale stores a complete style:
        // fg and bold are kept, 9 is lowered to 2 and the missing fields get their defaults.
        auto s = storeWith(dir, QByteArray(R"({"subtitleStyle":{"fg":255,"bold":true}})"));
        const SubtitleStyle style = s->setSubtitleScale(9);
        QCOMPARE(style.scale(), 2.0);
        QCOMPARE(style.textColor(), 255u);
        QVERIFY(style.bold());
        QCOMPARE(s->subtitleStyle(), style);
        QCOMPARE(QByteArray::fromStdString(s->rawValues()["subtitleStyle"].dump()),
                 QByteArray(R"({"scale":2.0,"fg":255,"bg":2852126720,"outline":true,"outlineColor":4278190080,"bold":true})"));
    }

    void tvDiskWarnKeepsTheLastTwenty() {
        QTemporaryDir dir;
        QByteArray ids;
        for (int i = 0; i < 20; ++i)
            ids += (i ? "," : "") + QByteArray("\"d") + QByteArray::number(i) + "\"";
        auto s = storeWith(dir, "{\"tvDiskWarned\":[" + ids + "]}");
        QSignalSpy changed(s.get(), &SettingsStore::changed);
        // The list is full with d0 to d19, and d5 is in it already, so nothing changes and no
        // signal is sent.
        s->tvDiskWarn("d5");
        QCOMPARE(changed.size(), 0);
        // A 21st id pushes out the oldest at the front: d0 goes and d1 becomes the first.
        s->tvDiskWarn("new");
        QCOMPARE(changed.size(), 1);
        const QStringList warned = s->tvDiskWarned();
        QCOMPARE(warned.size(), 20);
        QCOMPARE(warned.first(), QString("d1"));
        QCOMPARE(warned.last(), QString("new"));
    }

    void theConsentRecord() {
        // The time in the record comes from the clock, so it has to be fixed before consent is
        // given. The 123 ms show that the milliseconds reach the text.
        ManualClockScope clock(1767225600123);  // 2026-01-01T00:00:00.123Z
        QTemporaryDir dir;
        auto s = storeWith(dir, std::nullopt);
        // A no is an answer too: it ends the question but leaves no consent record.
        s->setUsageAnalytics(false, "dialog");
        QVERIFY(!s->rawValues().contains("usageAnalyticsConsent"));
        QVERIFY(s->usageAnalyticsChosen());
        QCOMPARE(s->usageAnalyticsAsk(), UsageAnalyticsAsk::none);
        s->setUsageAnalytics(true, "first_run");
        QCOMPARE(QByteArray::fromStdString(s->rawValues()["usageAnalyticsConsent"].dump()),
                 QByteArray(R"({"version":"v3-2026-10-10","at":"2026-01-01T00:00:00.123Z","via":"first_run"})"));
        QVERIFY(s->usageAnalytics());
        // A later "no" keeps the earlier record.
        s->setUsageAnalytics(false);
        QCOMPARE(QString::fromStdString(s->rawValues()["usageAnalyticsConsent"]["via"].get<std::string>()),
                 QString("first_run"));
        // A second yes replaces the record of the first. No source is passed here, so via becomes
        // "settings".
        s->setUsageAnalytics(true);
        QCOMPARE(QString::fromStdString(s->rawValues()["usageAnalyticsConsent"]["via"].get<std::string>()),
                 QString("settings"));
    }

    // Each set restarts a wait of 200 ms. The sets come at 0, 90 and 180 ms, so the write is due
    // at 380: at 379 the file still has its old bytes, and 1 ms later all three values go out
    // together.
    void threeSetsWithinTheDebounceWriteOnceInKeyOrder() {
        ManualClockScope clock;
        QTemporaryDir dir;
        auto s = storeWith(dir, QByteArray(R"({"zeta":1,"theme":"dark","alpha":true})"));
        const QString path = dir.filePath("settings.json");
        const QByteArray before = readAll(path);
        QSignalSpy changed(s.get(), &SettingsStore::changed);
        s->setShowAdult(true);
        clock.clock.advance(90);
        s->setThemeVariant(AppThemeVariant::light);
        clock.clock.advance(90);
        s->setGridColumns(4);
        // Listeners hear of each set at once, long before the file is written.
        QCOMPARE(changed.size(), 3);
        clock.clock.advance(199);
        test::settle();
        QCOMPARE(readAll(path), before);  // still waiting: each set moved the write
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return readAll(path) != before; }));
        // theme keeps its place because only its value is replaced, and the two new keys follow at
        // the end. Sorted keys would put alpha first.
        QCOMPARE(readAll(path), QByteArray(R"({"zeta":1,"theme":"light","alpha":true,"showAdult":true,"gridCols":4})"));
        clock.clock.advance(1000);
        test::settle();
        // No timer is left a second later, so the save didn't schedule another one.
        QCOMPARE(clock.clock.activeTimers(), 0);
    }

    // changed follows the stored value and themeVariantChanged the theme shown, so their counts
    // can differ. A stored "Dark" is shown as black: setting black rewrites the name but changes
    // nothing on screen.
    void themeSettersNotifyOnlyOnChange() {
        QTemporaryDir dir;
        auto s = storeWith(dir, QByteArray(R"({"theme":"black"})"));
        QSignalSpy changed(s.get(), &SettingsStore::changed);
        QSignalSpy theme(s.get(), &SettingsStore::themeVariantChanged);
        s->setThemeVariant(AppThemeVariant::black);  // shown and stored already
        QCOMPARE(changed.size(), 0);
        QCOMPARE(theme.size(), 0);

        // Shown value, but the file holds another name: stored, the store notifies, the theme does not.
        auto t = storeWith(dir, QByteArray(R"({"theme":"Dark"})"));
        QSignalSpy changed2(t.get(), &SettingsStore::changed);
        QSignalSpy theme2(t.get(), &SettingsStore::themeVariantChanged);
        t->setThemeVariant(AppThemeVariant::black);
        QCOMPARE(changed2.size(), 1);
        QCOMPARE(theme2.size(), 0);
        QCOMPARE(QString::fromStdString(t->rawValues()["theme"].get<std::string>()), QString("black"));

        t->setThemeVariant(AppThemeVariant::dark);
        QCOMPARE(theme2.size(), 1);
        QCOMPARE(t->themeVariantIndex(), 1);
        QSignalSpy backdrop(t.get(), &SettingsStore::backdropChanged);
        t->setBackdrop(AppBackdrop::image);
        t->setBackdrop(AppBackdrop::image);
        QCOMPARE(backdrop.size(), 1);
        // The count covers black, dark and the first image; the repeated image adds nothing.
        QCOMPARE(changed2.size(), 3);
        QCOMPARE(QString::fromStdString(t->rawValues()["backdrop"].get<std::string>()), QString("image"));
        QCOMPARE(appBackdropText(t->backdrop()), QString("AppBackdrop.image"));
    }

    void theStoredThemeNamesAreTheVariantNames() {
        QTemporaryDir dir;
        auto s = storeWith(dir, std::nullopt);
        // The name is the stored form, so a renamed variant would no longer be found in files
        // already saved.
        for (AppThemeVariant v : kAppThemeVariants) {
            s->setThemeVariant(v);
            QCOMPARE(QString::fromStdString(s->rawValues()["theme"].get<std::string>()), appThemeVariantName(v));
            QCOMPARE(appThemeVariantFromName(appThemeVariantName(v)), std::optional(v));
        }
        QCOMPARE(appThemeVariantFromName("Dark"), std::optional<AppThemeVariant>());
    }

    void setAllMergesInOneSaveAndNotification() {
        ManualClockScope clock;
        QTemporaryDir dir;
        auto s = storeWith(dir, QByteArray(R"({"theme":"black","gridCols":2})"));
        QSignalSpy changed(s.get(), &SettingsStore::changed);
        QSignalSpy theme(s.get(), &SettingsStore::themeVariantChanged);
        // An empty merge is no change, so it sends no signal and starts no save timer.
        s->setAll(Json::object());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(clock.clock.activeTimers(), 0);
        // Two keys give a single changed signal. gridCols isn't named and stays, theme is replaced
        // in its place and newKey goes to the end.
        s->setAll(Json::parse(R"({"newKey":1,"theme":"light"})"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(theme.size(), 1);
        QCOMPARE(int(s->themeVariant()), int(AppThemeVariant::light));
        QCOMPARE(QByteArray::fromStdString(s->rawValues().dump()),
                 QByteArray(R"({"theme":"light","gridCols":2,"newKey":1})"));
        clock.clock.advance(200);
        QVERIFY(test::waitFor([&] { return readAll(dir.filePath("settings.json")).contains("newKey"); }));
    }

    void theOmdbKeyLivesInTheSecureStore() {
        ManualClockScope clock;
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        {
            auto s = storeWith(dir, std::nullopt);
            QSignalSpy changed(s.get(), &SettingsStore::changed);
            // The key is trimmed and readable from the store at once. The secure store gets it
            // separately, so the test waits for it to arrive there.
            s->setOmdbKey("  abc123  ");
            QCOMPARE(s->omdbKey(), QString("abc123"));
            QCOMPARE(changed.size(), 1);
            QVERIFY(test::waitFor([&] { return secret() == std::optional<QString>("abc123"); }));
            // This gives the file something to save. The manual clock stands still, so the delayed
            // save wouldn't come due by itself and flush() has to write it.
            s->setShowAdult(true);
            test::await(s->flush());
            QVERIFY(!s->rawValues().contains("omdbKey"));
        }
        QVERIFY(!readAll(path).contains("abc123"));
        // Passing nullopt writes nothing but leaves the file that the first store saved. The
        // second store therefore starts from that file, and its key can only come from the secure
        // store.
        auto again = storeWith(dir, std::nullopt);
        QCOMPARE(again->omdbKey(), QString("abc123"));
        // setAll from another device routes the key to the secure store too.
        again->setAll(Json::parse(R"({"omdbKey":" other ","showAdult":false})"));
        QCOMPARE(again->omdbKey(), QString("other"));
        QVERIFY(!again->rawValues().contains("omdbKey"));
        QVERIFY(test::waitFor([&] { return secret() == std::optional<QString>("other"); }));
        again->setOmdbKey("");
        QVERIFY(test::waitFor([&] { return secret() == std::optional<QString>(); }));
    }

    void aKeyInAnOlderFileMovesToTheSecureStore() {
        ManualClockScope clock;
        QTemporaryDir dir;
        // Loading takes the key out of the values, trims it and moves it to the secure store. The
        // file on disk changes only with the delayed save, so the clock has to pass 200 ms before
        // the key is gone from there too.
        auto s = storeWith(dir, QByteArray(R"({"theme":"dark","omdbKey":" k-old ","gridCols":3})"));
        QCOMPARE(s->omdbKey(), QString("k-old"));
        QCOMPARE(secret(), std::optional<QString>("k-old"));
        QCOMPARE(QByteArray::fromStdString(s->rawValues().dump()), QByteArray(R"({"theme":"dark","gridCols":3})"));
        clock.clock.advance(200);
        QVERIFY(test::waitFor([&] { return !readAll(dir.filePath("settings.json")).contains("k-old"); }));
    }

    void anUnreachableSecureStoreKeepsTheOlderKeyInPlace() {
        QTemporaryDir dir;
        writeAll(dir.filePath("settings.json"), R"({"omdbKey":"k-old"})");
        // No plugin serves this messenger, so the secure store can't be reached. storeWith()
        // doesn't fit here because it passes m_secure, which is served.
        abi::Messenger bare;
        SettingsStore s(dir.filePath("settings.json"), SecureStore(&bare));
        test::LogCapture log;
        test::await(s.load());
        QCOMPARE(s.omdbKey(), QString("k-old"));
        QVERIFY(s.rawValues().contains("omdbKey"));  // not dropped while it has nowhere to go
        QVERIFY(log.contains("OMDb key cannot be read"));
    }
};

// Runs the tests with a QCoreApplication, which needs no display. The class with Q_OBJECT is
// declared in a .cpp file, so its generated moc code has to be included below it.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
