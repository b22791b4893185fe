/*
 * Checks the values behind the subtitle and player shortcut settings, and the arithmetic of
 * scanning. Styles and shortcuts are built from JSON that may be incomplete, out of range or of
 * the wrong type, and the tests pin the fallback or bound that applies. What was read is also
 * written and read again, which must give an equal value. copyWith() applies bounds too, so values
 * set in code are limited like stored ones. The scan tests work on plain numbers.
 */
#include "data/stores/player_shortcuts.h"
#include "data/stores/subtitle_style.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;

// Has no members and no init(), so a test can run alone or in another order.
class TestSettingsValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- SubtitleStyle

    void subtitleStyleFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("legacy");  // < 0: none
        QTest::addColumn<QByteArray>("expected");
        // The comparison is byte for byte, so key order counts and so does a scale written as a
        // real. These colours need more than a signed 32-bit int: 4294967295 is above 2147483647.
        const QByteArray defaults =
            R"({"scale":1.0,"fg":4294967295,"bg":2852126720,"outline":true,"outlineColor":4278190080,"bold":false})";
        QTest::newRow("empty is the default") << QByteArray("{}") << -1.0 << defaults;
        QTest::newRow("scale 5 clamps to 2") << QByteArray(R"({"scale":5})") << -1.0
                                             << QByteArray(R"({"scale":2.0,"fg":4294967295,"bg":2852126720,"outline":true,"outlineColor":4278190080,"bold":false})");
        QTest::newRow("scale 0.1 clamps to 0.6") << QByteArray(R"({"scale":0.1})") << -1.0
                                                 << QByteArray(R"({"scale":0.6,"fg":4294967295,"bg":2852126720,"outline":true,"outlineColor":4278190080,"bold":false})");
        QTest::newRow("text fg keeps the default") << QByteArray(R"({"fg":"red"})") << -1.0 << defaults;
        // A colour must be a JSON integer, so 255.0 is rejected although it is whole. The scale
        // takes both forms: the row with all fields stores the integer 1 and gets 1.0 written.
        QTest::newRow("real fg keeps the default") << QByteArray(R"({"fg":255.0})") << -1.0 << defaults;
        QTest::newRow("legacy scale when none stored") << QByteArray("{}") << 1.3
                                                       << QByteArray(R"({"scale":1.3,"fg":4294967295,"bg":2852126720,"outline":true,"outlineColor":4278190080,"bold":false})");
        QTest::newRow("stored scale wins over legacy") << QByteArray(R"({"scale":0.8})") << 1.3
                                                       << QByteArray(R"({"scale":0.8,"fg":4294967295,"bg":2852126720,"outline":true,"outlineColor":4278190080,"bold":false})");
        // The legacy scale steps in when no usable number is stored, so text counts like a missing
        // key. In the row above, the stored 0.8 wins over the legacy 1.3.
        QTest::newRow("text scale takes legacy") << QByteArray(R"({"scale":"big"})") << 1.5
                                                 << QByteArray(R"({"scale":1.5,"fg":4294967295,"bg":2852126720,"outline":true,"outlineColor":4278190080,"bold":false})");
        QTest::newRow("every field") << QByteArray(R"({"bold":true,"outline":false,"fg":16711680,"bg":0,"outlineColor":1,"scale":1})") << -1.0
                                     << QByteArray(R"({"scale":1.0,"fg":16711680,"bg":0,"outline":false,"outlineColor":1,"bold":true})");
        QTest::newRow("null and wrong types") << QByteArray(R"({"outline":null,"bold":1,"bg":[]})") << -1.0 << defaults;
        QTest::newRow("not an object") << QByteArray("[1,2]") << -1.0 << defaults;
    }
    void subtitleStyleFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(double, legacy);
        QFETCH(QByteArray, expected);
        const SubtitleStyle s = SubtitleStyle::fromJson(Json::parse(json.toStdString()),
                                                        legacy < 0 ? std::nullopt : std::optional(legacy));
        QCOMPARE(QByteArray::fromStdString(s.toJson().dump()), expected);
        // The written form reads back to the same style.
        QCOMPARE(SubtitleStyle::fromJson(s.toJson()), s);
    }

    void subtitleStyleCopyWithClampsTheScale() {
        const SubtitleStyle s = SubtitleStyle::defaults().copyWith({.textColor = 0x11223344u, .bold = true});
        QCOMPARE(s.textColor(), 0x11223344u);
        QVERIFY(s.bold());
        QCOMPARE(s.scale(), 1.0);
        QCOMPARE(s.copyWith({.scale = 7}).scale(), 2.0);
        QCOMPARE(s.copyWith({.scale = 0}).scale(), 0.6);
        // Comparisons with NaN are false, so checks against the two bounds alone wouldn't catch
        // it. It has to come out as 1.0.
        QCOMPARE(s.copyWith({.scale = std::nan("")}).scale(), 1.0);
        QCOMPARE(s.copyWith({}), s);
        QVERIFY(!(s == SubtitleStyle::defaults()));
        // Equal styles must have equal hashes, or a lookup in a QHash would miss them.
        QCOMPARE(qHash(SubtitleStyle::defaults()), qHash(SubtitleStyle()));
    }

    // ---- PlayerShortcuts

    void defaultShortcutsJson() {
        // Missing keys fall back to their defaults, so an empty object has to equal defaults().
        // The text below also fixes the version written and the key order.
        QCOMPARE(PlayerShortcuts::fromJson(Json::object()), PlayerShortcuts::defaults());
        QCOMPARE(QByteArray::fromStdString(PlayerShortcuts::defaults().toJson().dump()),
                 QByteArray(R"({"v":3,"skipEnabled":true,"single":5,"doubleEnabled":true,"double":30,"hold":true,)"
                            R"("holdSpeed":2.0,"brightness":true,"volume":true,"swipeVolume":true,)"
                            R"("subDelayGesture":false,"tapSeek":false,"seekPreview":true,"preview":"medium",)"
                            R"("liveArrows":"channelVolume","focusPanelOnLive":true,"controlsHide":4,"channelInfo":4})"));
    }

    void shortcutsFromJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // The version decides how a stored 10 is read: below version 3, without a version or with
        // one stored as text, it becomes 5. Old values aren't ignored altogether: further down, 40
        // and 30 without a version give a double skip of 40.
        QTest::newRow("single 10 without version") << QByteArray(R"({"single":10})") << "single" << "5";
        QTest::newRow("single 10 in v3") << QByteArray(R"({"v":3,"single":10})") << "single" << "10";
        QTest::newRow("single 10 in v2") << QByteArray(R"({"v":2,"single":10})") << "single" << "5";
        QTest::newRow("single 10 with text version") << QByteArray(R"({"v":"3","single":10})") << "single" << "5";
        QTest::newRow("single 0 clamps to 1") << QByteArray(R"({"v":3,"single":0})") << "single" << "1";
        QTest::newRow("single 999 clamps to 300") << QByteArray(R"({"v":3,"single":999})") << "single" << "300";
        // This switch has another limit than the single skip: a stored true is ignored without a
        // version but already counts in version 2.
        QTest::newRow("sub delay without version") << QByteArray(R"({"subDelayGesture":true})") << "subDelay" << "0";
        QTest::newRow("sub delay in v2") << QByteArray(R"({"v":2,"subDelayGesture":true})") << "subDelay" << "1";
        QTest::newRow("double never below single") << QByteArray(R"({"single":40,"double":30})") << "double" << "40";
        QTest::newRow("double 3 is 5") << QByteArray(R"({"double":3})") << "double" << "5";
        QTest::newRow("hold speed 10 is 8") << QByteArray(R"({"holdSpeed":10})") << "holdSpeed" << "8";
        QTest::newRow("hold speed text is 2") << QByteArray(R"({"holdSpeed":"fast"})") << "holdSpeed" << "2";
        QTest::newRow("hold speed 1 is 1.5") << QByteArray(R"({"holdSpeed":1})") << "holdSpeed" << "1.5";
        // The seconds snap to the nearest allowed value, and a tie goes to the smaller one: 3 lies
        // midway between 2 and 4 and gives 2.
        QTest::newRow("channel info 3 is 2") << QByteArray(R"({"channelInfo":3})") << "channelInfo" << "2";
        QTest::newRow("channel info 5 is 4") << QByteArray(R"({"channelInfo":5})") << "channelInfo" << "4";
        QTest::newRow("channel info -9 is 0") << QByteArray(R"({"channelInfo":-9})") << "channelInfo" << "0";
        QTest::newRow("controls 100 is 15") << QByteArray(R"({"controlsHide":100})") << "controlsHide" << "15";
        QTest::newRow("controls 10 is 8") << QByteArray(R"({"controlsHide":10})") << "controlsHide" << "8";
        QTest::newRow("controls real keeps 4") << QByteArray(R"({"controlsHide":8.0})") << "controlsHide" << "4";
        QTest::newRow("unknown preview is medium") << QByteArray(R"({"preview":"huge"})") << "preview" << "medium";
        QTest::newRow("preview large") << QByteArray(R"({"preview":"large"})") << "preview" << "large";
        QTest::newRow("arrows by name") << QByteArray(R"({"liveArrows":"controlsOnly"})") << "arrows" << "controlsOnly";
        // Names must match in case, so "AllChannel" is unknown and the default channelVolume is
        // used.
        QTest::newRow("arrows in capitals") << QByteArray(R"({"liveArrows":"AllChannel"})") << "arrows" << "channelVolume";
        QTest::newRow("switch as number keeps default") << QByteArray(R"({"hold":0})") << "hold" << "1";
        QTest::newRow("switch off") << QByteArray(R"({"hold":false})") << "hold" << "0";
        // This is the largest unsigned 64-bit value. Read as a signed number it would be -1 and
        // end at the lower bound 1, so it must be limited before it is narrowed.
        QTest::newRow("huge single") << QByteArray(R"({"v":3,"single":18446744073709551615})") << "single" << "300";
    }
    void shortcutsFromJson() {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const PlayerShortcuts s = PlayerShortcuts::fromJson(Json::parse(json.toStdString()));
        // A field name without a branch leaves got empty and fails the comparison, so a new name
        // in the table needs its branch here.
        QString got;
        if (field == "single")
            got = QString::number(s.singleSkipSeconds());
        else if (field == "double")
            got = QString::number(s.doubleSkipSeconds());
        else if (field == "subDelay")
            got = QString::number(s.subtitleDelayGestureEnabled());
        else if (field == "holdSpeed")
            got = QString::number(s.holdSpeed());
        else if (field == "channelInfo")
            got = QString::number(s.channelInfoSeconds());
        else if (field == "controlsHide")
            got = QString::number(s.controlsHideSeconds());
        else if (field == "preview")
            got = skipPreviewSizeName(s.previewSize());
        else if (field == "arrows")
            got = tvLiveArrowsName(s.liveArrows());
        else if (field == "hold")
            got = QString::number(s.holdToSeekEnabled());
        QCOMPARE(got, expected);
        // Whatever was read writes as version 3 and reads back the same.
        QCOMPARE(PlayerShortcuts::fromJson(s.toJson()), s);
    }

    void shortcutsCopyWithAppliesEveryBound() {
        // The double skip is bounded by the single one: 60 is within 1 to 300 and stays, and the
        // 10 given for double is then raised to 60.
        const PlayerShortcuts s = PlayerShortcuts::defaults().copyWith(
            {.singleSkipSeconds = 60, .doubleSkipSeconds = 10, .holdSpeed = 0.5, .liveArrows = TvLiveArrows::allChannel,
             .controlsHideSeconds = 6, .channelInfoSeconds = 8});
        QCOMPARE(s.singleSkipSeconds(), 60);
        QCOMPARE(s.doubleSkipSeconds(), 60);
        QCOMPARE(s.holdSpeed(), 1.5);
        QCOMPARE(s.liveArrows(), TvLiveArrows::allChannel);
        QCOMPARE(s.controlsHideSeconds(), 5);  // 4 and 8 are further away
        QCOMPARE(s.channelInfoSeconds(), 6);   // tie between 6 and 10 goes to the smaller
        QCOMPARE(s.copyWith({}), s);
        QVERIFY(!(s == PlayerShortcuts::defaults()));
        QCOMPARE(QString::fromStdString(s.toJson()["liveArrows"].get<std::string>()), QString("allChannel"));
    }

    // ---- Hold-to-scan
    void scanSteps() {
        // A step moves the position by 400 ms times the speed, so -16 takes off 6400. From 3000
        // that would fall below zero, so the scan stops at 0 and ends.
        QCOMPARE(scanStep(3000, -16, 600000), (ScanStep{0, true}));
        QCOMPARE(scanStep(6400, -16, 600000), (ScanStep{0, true}));     // exactly zero ends too
        QCOMPARE(scanStep(10000, -4, 600000), (ScanStep{8400, false}));
        // Forwards, the scan ends one second before the duration. 598000 + 3200 is 601200, past
        // 599000, so it stops there; from 595000 it reaches 598200 and goes on.
        QCOMPARE(scanStep(598000, 8, 600000), (ScanStep{599000, true}));
        QCOMPARE(scanStep(595000, 8, 600000), (ScanStep{598200, false}));
        QCOMPARE(scanStep(598000, 128, 0), (ScanStep{649200, false}));  // no duration: never at the end
    }

    void scanSpeedLadder_data() {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("next");
        // The ladder has no steps between -2 and 2, so one step down from 2 already runs
        // backwards. At 128 and -128 there is no further step and the speed stays.
        QTest::newRow("2 down") << 2 << -1 << -2;
        QTest::newRow("-2 up") << -2 << 1 << 2;
        QTest::newRow("128 up stays") << 128 << 1 << 128;
        QTest::newRow("-128 down stays") << -128 << -1 << -128;
        // A speed off the ladder is treated as 8, or as -8 if it is negative: 1 goes up to 16, 0
        // goes down to 4 and -1 goes down to -16.
        QTest::newRow("off ladder 1 up") << 1 << 1 << 16;
        QTest::newRow("off ladder 0 down") << 0 << -1 << 4;
        QTest::newRow("off ladder -1 down") << -1 << -1 << -16;
        QTest::newRow("direction 0 is up") << 4 << 0 << 8;
    }

    void scanSpeedLadder() {
        QFETCH(int, speed);
        QFETCH(int, direction);
        QFETCH(int, next);
        QCOMPARE(nextScanSpeed(speed, direction), next);
    }
};

QTEST_GUILESS_MAIN(TestSettingsValues)
#include "tst_settings_values.moc"
