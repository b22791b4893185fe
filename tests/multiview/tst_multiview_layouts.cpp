// The multiview's layout model: tile rectangles, dividers and their bounds, the stored choice and
// ratios (read from a settings file as another device or an old version may have left it), and
// the geometry helpers of the screen.
#include "data/stores/settings_store.h"
#include "player/multiview_layouts.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;

// Thirds and sums of fractions are not exact in binary, so equality is up to 1e-9. A NaN is close
// to nothing, itself included, so one that got through clamp would fail the comparison.
bool close(double a, double b) { return std::abs(a - b) < 1e-9; }
bool close(const MvRatios &a, const MvRatios &b) { return close(a.a, b.a) && close(a.b, b.b) && close(a.c, b.c); }
bool close(const MvRect &a, const MvRect &b) {
    return close(a.left, b.left) && close(a.top, b.top) && close(a.right, b.right) && close(a.bottom, b.bottom);
}
// Used for failure messages, so that a failed row shows the rectangles it got.
QString show(const std::vector<MvRect> &rects) {
    QStringList out;
    for (const MvRect &r : rects)
        out << QString("(%1 %2 %3 %4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
    return out.join(' ');
}

}  // namespace

using Rects = std::vector<MvRect>;
// Test data columns of these types need them registered with the meta-type system, before the
// first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(Rects)
Q_DECLARE_METATYPE(MvRatios)
Q_DECLARE_METATYPE(MvDivider)
Q_DECLARE_METATYPE(MvInsets)

class TestMultiviewLayouts : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // A loaded settings store over a file holding `json`.
    std::unique_ptr<SettingsStore> settingsWith(const QByteArray &json) {
        // Each call gets a file of its own, settings1.json, then settings2.json, so no store reads
        // what an earlier row left behind.
        static int n = 0;
        const QString path = m_dir.filePath(QString("settings%1.json").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return nullptr;
        f.write(json);
        // Closed before the store reads it, so that the buffered bytes are on disk.
        f.close();
        auto s = std::make_unique<SettingsStore>(path, SecureStore(nullptr));
        // Loading is asynchronous. Without the wait a test could read the store before the file's
        // values are in it.
        test::await(s->load());
        return s;
    }

private Q_SLOTS:
    void nothingStoredGivesTheDefaultLayouts_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("portrait");
        // A tile is left, top, right, bottom as fractions of the area, so {0.5, 0, 1, 1} is the
        // right half. The order of the tiles counts, because they are compared by index.
        QTest::addColumn<Rects>("tiles");
        QTest::newRow("2 landscape: side by side") << 2 << false << Rects{{0, 0, 0.5, 1}, {0.5, 0, 1, 1}};
        // With three tiles the big one takes two thirds of the width and the two small ones share
        // the rest at 0.5. With four, as in the last row, the big one takes three quarters.
        QTest::newRow("3 landscape: big left") << 3 << false
                                               << Rects{{0, 0, kTwoThirds, 1}, {kTwoThirds, 0, 1, 0.5}, {kTwoThirds, 0.5, 1, 1}};
        QTest::newRow("4 landscape: grid") << 4 << false
                                           << Rects{{0, 0, 0.5, 0.5}, {0.5, 0, 1, 0.5}, {0, 0.5, 0.5, 1}, {0.5, 0.5, 1, 1}};
        QTest::newRow("2 portrait: stacked") << 2 << true << Rects{{0, 0, 1, 0.5}, {0, 0.5, 1, 1}};
        QTest::newRow("3 portrait: rows") << 3 << true
                                          << Rects{{0, 0, 1, kThird}, {0, kThird, 1, kTwoThirds}, {0, kTwoThirds, 1, 1}};
        // Big top: the small tiles of one third each (c defaults to the middle after b, 2/3).
        QTest::newRow("4 portrait: big top") << 4 << true
                                             << Rects{{0, 0, 1, 0.75}, {0, 0.75, kThird, 1}, {kThird, 0.75, kTwoThirds, 1}, {kTwoThirds, 0.75, 1, 1}};
    }
    void nothingStoredGivesTheDefaultLayouts() {
        QFETCH(int, count);
        QFETCH(bool, portrait);
        QFETCH(Rects, tiles);
        auto s = settingsWith("{}");
        const MvLayout &layout = multiviewLayoutFor(s.get(), count, portrait);
        const Rects got = layout.build(multiviewRatiosFor(s.get(), count, portrait));
        // The size is compared first, since a failed comparison ends the test before the loop
        // could index past the end.
        QCOMPARE(int(got.size()), count);
        QCOMPARE(layout.tileCount(), count);
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(close(got[i], tiles[i]), qPrintable(show(got)));
    }

    // No overlap and a total of 1 together mean that nothing is left uncovered. Zeros push the
    // lines to their lower bounds, ones to the upper bounds, and {0.9, 0.1, 0.95} puts the first
    // line beyond the second. All of these pass through clamp before build.
    void everyLayoutCoversTheAreaWithoutOverlap() {
        // Sum of areas is 1 and no two tiles overlap, at defaults and at clamped extremes.
        for (int count = 2; count <= 4; ++count)
            for (const MvLayout &l : multiviewLayouts(count))
                for (const MvRatios &r : {l.defaults(), l.clamp({0, 0, 0}), l.clamp({1, 1, 1}), l.clamp({0.9, 0.1, 0.95})}) {
                    const Rects rects = l.build(r);
                    double sum = 0;
                    for (size_t i = 0; i < rects.size(); ++i) {
                        const MvRect &a = rects[i];
                        // An empty tile would pass both the sum and the overlap check, so it is
                        // ruled out here.
                        QVERIFY(a.right > a.left && a.bottom > a.top);
                        sum += (a.right - a.left) * (a.bottom - a.top);
                        for (size_t j = i + 1; j < rects.size(); ++j) {
                            const MvRect &b = rects[j];
                            // The shared width is the smaller right edge minus the larger left
                            // edge. For two halves meeting at 0.5 it is 0, and for tiles further
                            // apart it is negative. Two tiles overlap only if width and height are
                            // both positive, and 1e-9 forgives rounding at a shared edge.
                            const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
                            const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
                            QVERIFY2(w <= 1e-9 || h <= 1e-9, qPrintable(mvKindName(l.kind) + " " + show(rects)));
                        }
                    }
                    QVERIFY2(close(sum, 1), qPrintable(mvKindName(l.kind)));
                }
    }

    void theStoredChoice_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<int>("index");
        // An index past the end falls back to 0 and is not moved to the last layout.
        QTest::newRow("three tiles, index 7 is out of range") << QByteArray(R"({"mvLayout3":7})") << 3 << false << 0;
        QTest::newRow("three tiles, index -1") << QByteArray(R"({"mvLayout3":-1})") << 3 << false << 0;
        QTest::newRow("three tiles, columns") << QByteArray(R"({"mvLayout3":2})") << 3 << false << 2;
        // A negative portrait index counts as no choice and gives the default for that
        // orientation. With four tiles this is big top, at index 2.
        QTest::newRow("four tiles portrait -1 is the portrait default") << QByteArray(R"({"mvLayoutP4":-1})") << 4 << true << 2;
        // In portrait a stored 0 is a real choice of side by side. It does not fall back to
        // stacked, which is what two tiles get when nothing is stored.
        QTest::newRow("portrait choice kept apart from landscape") << QByteArray(R"({"mvLayout2":0,"mvLayoutP2":0})") << 2 << true << 0;
        QTest::newRow("landscape ignores the portrait choice") << QByteArray(R"({"mvLayoutP2":1})") << 2 << false << 0;
        // Past the end a portrait index gives 0, the big left layout, and not the rows that three
        // portrait tiles get when nothing is stored.
        QTest::newRow("portrait index out of range") << QByteArray(R"({"mvLayoutP3":9})") << 3 << true << 0;
        // The text "2" is not converted to a number and counts as nothing stored.
        QTest::newRow("a text where a number belongs") << QByteArray(R"({"mvLayout4":"2"})") << 4 << false << 0;
    }
    void theStoredChoice() {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        QFETCH(bool, portrait);
        QFETCH(int, index);
        auto s = settingsWith(json);
        QCOMPARE(multiviewLayoutIndex(s.get(), count, portrait), index);
    }

    void aStoredCountOutsideTwoToFourReadsAsTwo_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        QTest::newRow("none") << QByteArray("{}") << 2;
        QTest::newRow("3") << QByteArray(R"({"mvCount":3})") << 3;
        QTest::newRow("4") << QByteArray(R"({"mvCount":4})") << 4;
        QTest::newRow("1") << QByteArray(R"({"mvCount":1})") << 2;
        QTest::newRow("0") << QByteArray(R"({"mvCount":0})") << 2;
        // A count out of range becomes 2 and is not brought to the nearest bound, so 9 does not
        // give four tiles.
        QTest::newRow("9 from another device") << QByteArray(R"({"mvCount":9})") << 2;
        QTest::newRow("-4") << QByteArray(R"({"mvCount":-4})") << 2;
        // The number is 2^32 + 2, more than a 32-bit int can hold.
        QTest::newRow("huge") << QByteArray(R"({"mvCount":4294967298})") << 2;
    }
    void aStoredCountOutsideTwoToFourReadsAsTwo() {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        auto s = settingsWith(json);
        QCOMPARE(s->multiviewCount(), count);
        // The store and the layout helper each read the count, and both have to give the same
        // answer for a bad value.
        QCOMPARE(multiviewStoredCount(s.get()), count);
        // The layout functions take such a count as two tiles as well.
        QCOMPARE(multiviewLayoutFor(s.get(), s->multiviewCount()).tileCount(), count);
        // The list of layouts applies the same rule to a count passed in directly: 7 is treated as
        // 2.
        QCOMPARE(multiviewLayouts(7).size(), multiviewLayouts(2).size());
    }

    // Ratios are stored in thousandths. In the keys, mvRatio, mvRatio2 and mvRatioT stand before
    // the tile count for the first, second and third ratio. So mvRatio2_sideBySide is the first
    // ratio for two tiles, and mvRatio23_columns the second for three.
    void theStoredRatios_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        QTest::addColumn<MvRatios>("ratios");
        // 900 reads as 0.9 and is cut to 0.75, the upper bound with two tiles. The third ratio,
        // when not set, is the middle between the second and 1: (0.5 + 1) / 2 = 0.75.
        QTest::newRow("side by side 900 is clamped to 0.75") << QByteArray(R"({"mvRatio2_sideBySide":900})") << 2 << MvRatios{0.75, 0.5, 0.75};
        QTest::newRow("side by side 0 counts as not set") << QByteArray(R"({"mvRatio2_sideBySide":0})") << 2 << MvRatios{0.5, 0.5, 0.75};
        // The second line stays at 0.65 and the first has to keep 0.15 away from it, so 0.6
        // becomes 0.5. The third ratio is (0.65 + 1) / 2 = 0.825.
        QTest::newRow("columns a 0.6 b 0.65: the middle keeps 0.15")
            << QByteArray(R"({"mvLayout3":2,"mvRatio3_columns":600,"mvRatio23_columns":650})") << 3 << MvRatios{0.5, 0.65, 0.825};
        // The third ratio follows the stored second one: (0.4 + 1) / 2 = 0.7. The first keeps its
        // default of 0.75.
        QTest::newRow("four big left with only b 0.4")
            << QByteArray(R"({"mvLayout4":1,"mvRatio24_bigLeft":400})") << 4 << MvRatios{0.75, 0.4, 0.7};
        // The third ratio is settled first: 0.35 is raised to 0.4, which leaves 0.2 for each of
        // the two tiles before it. The second must then stay 0.2 below that, so 0.3 becomes 0.2.
        QTest::newRow("four big left, c below its bound")
            << QByteArray(R"({"mvLayout4":1,"mvRatio24_bigLeft":300,"mvRatioT4_bigLeft":350})") << 4 << MvRatios{0.75, 0.2, 0.4};
        // 0.05 is raised to 0.15 and 0.99 lowered to 0.85. The third ratio is derived from the
        // second before clamping, (0.99 + 1) / 2 = 0.995, and keeps that value because rows have
        // no third line.
        QTest::newRow("rows keep every strip at 0.15")
            << QByteArray(R"({"mvLayout3":3,"mvRatio3_rows":50,"mvRatio23_rows":990})") << 3 << MvRatios{0.15, 0.85, 0.995};
        QTest::newRow("ratios of another kind are not read")
            << QByteArray(R"({"mvRatio2_stacked":300})") << 2 << MvRatios{0.5, 0.5, 0.75};
    }
    void theStoredRatios() {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        QFETCH(MvRatios, ratios);
        auto s = settingsWith(json);
        const MvRatios got = multiviewRatiosFor(s.get(), count);
        QVERIFY2(close(got, ratios), qPrintable(QString("%1 %2 %3").arg(got.a).arg(got.b).arg(got.c)));
    }

    // from and to give the stretch of a line where its handle sits, not the line's full length.
    // Where several small tiles lie along the big tile's edge, the stretch is the side of the
    // largest.
    void dividerExtents_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<MvRatios>("ratios");
        QTest::addColumn<int>("divider");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // The small tiles are 0.4, 0.3 and 0.3 high, so the stretch is the first one's, 0 to 0.4.
        QTest::newRow("four big left: the first small tile is the largest") << 4 << 1 << MvRatios{0.75, 0.4, 0.7} << 0 << 0.0 << 0.4;
        // Here the heights are 0.3, 0.4 and 0.3, and the middle tile wins with 0.3 to 0.7.
        QTest::newRow("four big left: a later tile only when strictly larger") << 4 << 1 << MvRatios{0.75, 0.3, 0.7} << 0 << 0.3 << 0.7;
        QTest::newRow("three big top: equal small tiles, the first wins") << 3 << 1 << MvRatios{kTwoThirds, 0.5, 0.5} << 0 << 0.0 << 0.5;
        // The rows are 0.3 and 0.7 high, so the upright line takes its stretch from the lower one.
        // At equal heights, as in the next row, the upper one is used.
        QTest::newRow("grid b 0.3: the upright line on the lower row") << 4 << 0 << MvRatios{0.5, 0.3, 0.5} << 0 << 0.3 << 1.0;
        QTest::newRow("grid b 0.5") << 4 << 0 << MvRatios{0.5, 0.5, 0.5} << 0 << 0.0 << 0.5;
        QTest::newRow("grid b 0.6: the upright line on the upper row") << 4 << 0 << MvRatios{0.4, 0.6, 0.5} << 0 << 0.0 << 0.6;
        // The level line does not go by size: with the first ratio at 0.4 the right column is the
        // wider one, and the stretch is still the left column's.
        QTest::newRow("grid: the level line on the left column") << 4 << 0 << MvRatios{0.4, 0.6, 0.5} << 1 << 0.0 << 0.4;
        // The line between the two small tiles does not cross the big one, so it begins where that
        // ends, at 0.6.
        QTest::newRow("big left small divider lies in the band") << 3 << 0 << MvRatios{0.6, 0.5, 0.5} << 1 << 0.6 << 1.0;
    }
    void dividerExtents() {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(MvRatios, ratios);
        QFETCH(int, divider);
        QFETCH(double, from);
        QFETCH(double, to);
        const std::vector<MvDivider> ds = multiviewLayouts(count)[size_t(index)].dividers(ratios);
        // Checked before the indexing below, so a missing divider fails the row instead of reading
        // past the end.
        QVERIFY(size_t(divider) < ds.size());
        QVERIFY2(close(ds[size_t(divider)].from, from) && close(ds[size_t(divider)].to, to),
                 qPrintable(QString("%1..%2").arg(ds[size_t(divider)].from).arg(ds[size_t(divider)].to)));
    }

    void theDividersAndTheirAxes() {
        // Which ratio each line moves and how, for every layout.
        const QHash<QString, QString> expected{{"sideBySide", "x0"}, {"stacked", "y0"}, {"columns", "x0 x1"},
                                               {"rows", "y0 y1"}, {"grid", "x0 y1"}};
        // Each line is written as its axis and the ratio it moves: x for one dragged sideways, y
        // for one dragged up or down. "x0 y1" is an upright line on the first ratio and a level
        // one on the second.
        for (int count = 2; count <= 4; ++count)
            for (const MvLayout &l : multiviewLayouts(count)) {
                QStringList got;
                for (const MvDivider &d : l.dividers(l.defaults()))
                    got << QString(d.axis == MvAxis::horizontal ? "x" : "y") + QString::number(d.which);
                QString want = expected.value(mvKindName(l.kind));
                // The table has no entry for the two big-tile kinds, because their number of lines
                // depends on the number of small tiles: three small tiles need two lines between
                // them, two need one.
                if (l.kind == MvLayoutKind::bigLeft)
                    want = l.small == 3 ? "x0 y1 y2" : "x0 y1";
                if (l.kind == MvLayoutKind::bigTop)
                    want = l.small == 3 ? "y0 x1 x2" : "y0 x1";
                QCOMPARE(got.join(' '), want);
            }
    }

    void clampKeepsEveryTileItsShare_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<MvRatios>("in");
        QTest::addColumn<MvRatios>("out");
        // With two tiles the line stays between 0.25 and 0.75.
        QTest::newRow("side by side far left") << 2 << 0 << MvRatios{0.05, 0.5, 0.5} << MvRatios{0.25, 0.5, 0.5};
        // The second line is settled first and the first gives way: 0.3 is within its range and
        // stays, so the first can be at most 0.3 - 0.15 = 0.15.
        QTest::newRow("columns crossing lines") << 3 << 2 << MvRatios{0.8, 0.3, 0.5} << MvRatios{0.15, 0.3, 0.5};
        // 0.99 is cut to 0.85, which leaves the last column its 0.15. The first line then ends at
        // 0.85 - 0.15 = 0.7.
        QTest::newRow("columns both far right") << 3 << 2 << MvRatios{0.95, 0.99, 0.5} << MvRatios{0.7, 0.85, 0.5};
        // The big tile's bounds depend on the tile count: with three tiles it can take at most
        // 0.8, and with four, in the next row, at least 0.5.
        QTest::newRow("three big left: big tile bounds") << 3 << 0 << MvRatios{0.95, 0.5, 0.5} << MvRatios{0.8, 0.5, 0.5};
        QTest::newRow("four big top: big tile bounds") << 4 << 2 << MvRatios{0.1, kThird, kTwoThirds} << MvRatios{0.5, kThird, kTwoThirds};
        // The third line stays at 0.7 and the second is brought back to 0.7 - 0.2 = 0.5, so the
        // small tile between them keeps its share.
        QTest::newRow("four big left: b pushes past c") << 4 << 1 << MvRatios{0.75, 0.9, 0.7} << MvRatios{0.75, 0.5, 0.7};
        // Side by side has one line, on the first ratio. The other two pass through unchanged,
        // even a 7, which is outside the range of a fraction.
        QTest::newRow("a ratio no divider moves stays") << 2 << 0 << MvRatios{0.5, 0.01, 7} << MvRatios{0.5, 0.01, 7};
        // A NaN compares false with every bound, so it needs a defined result of its own: the
        // lower bound, 0.25.
        QTest::newRow("not a number takes the lower bound") << 2 << 1 << MvRatios{std::nan(""), 0.5, 0.5} << MvRatios{0.25, 0.5, 0.5};
    }
    void clampKeepsEveryTileItsShare() {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(MvRatios, in);
        QFETCH(MvRatios, out);
        const MvRatios got = multiviewLayouts(count)[size_t(index)].clamp(in);
        QVERIFY2(close(got, out), qPrintable(QString("%1 %2 %3").arg(got.a).arg(got.b).arg(got.c)));
    }

    void writingTheChoiceAndTheRatios() {
        auto s = settingsWith("{}");
        // A portrait choice leaves the landscape one alone, and the other way round.
        setMultiviewLayoutIndex(s.get(), 3, 2, true);
        // The portrait choice is an optional, so "never chosen" can be told from 0. The landscape
        // one has no such state and reads 0 when nothing is stored.
        QCOMPARE(s->multiviewLayoutPortrait(3), std::optional<int>(2));
        QCOMPARE(s->multiviewLayout(3), 0);
        setMultiviewLayoutIndex(s.get(), 3, 1, false);
        QCOMPARE(s->multiviewLayout(3), 1);
        QCOMPARE(s->multiviewLayoutPortrait(3), std::optional<int>(2));
        // Three-tile big left has no third line: its third ratio is not written.
        const MvLayout &big3 = multiviewLayouts(3)[0];
        // 0.6123 is stored as 612 thousandths and read back as 0.612. The 0.9 is passed in but
        // dropped.
        storeMultiviewRatios(s.get(), 3, big3, {0.6123, 0.4, 0.9});
        QCOMPARE(s->multiviewRatio(3, "bigLeft", 0), std::optional<double>(0.612));
        QCOMPARE(s->multiviewRatio(3, "bigLeft", 1), std::optional<double>(0.4));
        QCOMPARE(s->multiviewRatio(3, "bigLeft", 2), std::optional<double>());
        const MvLayout &big4 = multiviewLayouts(4)[1];
        storeMultiviewRatios(s.get(), 4, big4, {0.8, 0.3, 0.65});
        QCOMPARE(s->multiviewRatio(4, "bigLeft", 2), std::optional<double>(0.65));
        // Both orientations read the same ratio keys of a kind.
        setMultiviewLayoutIndex(s.get(), 4, 1, true);
        setMultiviewLayoutIndex(s.get(), 4, 1, false);
        // The keys hold the tile count and the kind but no orientation, so with big left chosen in
        // both, the ratios written above serve both.
        QVERIFY(close(multiviewRatiosFor(s.get(), 4, true), multiviewRatiosFor(s.get(), 4, false)));
        QVERIFY(close(multiviewRatiosFor(s.get(), 4, true), MvRatios{0.8, 0.3, 0.65}));
    }

    void handles_data() {
        QTest::addColumn<MvDivider>("divider");
        QTest::addColumn<QRectF>("rect");
        // The area is 1000 by 600. The handle is 36 thick and centred on the line, so it starts at
        // 500 - 18 = 482. Its length is the stretch less 36 but at most 120: 600 px give 120,
        // centred at 300 and so starting at 240.
        QTest::newRow("upright line, long stretch: 120 long") << MvDivider{MvAxis::horizontal, 0, 0.5, 0, 1, 0.25, 0.75}
                                                              << QRectF(482, 240, 36, 120);
        QTest::newRow("level line on the left half") << MvDivider{MvAxis::vertical, 1, 0.5, 0, 0.5, 0.25, 0.75}
                                                     << QRectF(190, 282, 120, 36);
        QTest::newRow("stretch of 36 px: no handle") << MvDivider{MvAxis::horizontal, 0, 0.5, 0, 0.06, 0.25, 0.75}
                                                     << QRectF(482, 18, 36, 0);
        // The stretch from 900 to 1000 leaves 100 - 36 = 64, centred at 950, so it starts at 918.
        // The line is at 0.25 * 600 = 150 and the handle begins 18 above it. A stretch of 36, as
        // in the row before, leaves a length of 0.
        QTest::newRow("stretch of 100 px: 64 long") << MvDivider{MvAxis::vertical, 0, 0.25, 0.9, 1.0, 0.25, 0.75}
                                                    << QRectF(918, 132, 64, 36);
    }
    void handles() {
        QFETCH(MvDivider, divider);
        QFETCH(QRectF, rect);
        const QRectF got = mvHandleRect(divider, QSizeF(1000, 600));
        QVERIFY2(std::abs(got.x() - rect.x()) < 1e-6 && std::abs(got.y() - rect.y()) < 1e-6 &&
                     std::abs(got.width() - rect.width()) < 1e-6 && std::abs(got.height() - rect.height()) < 1e-6,
                 qPrintable(QString("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    void tilePlacementLeavesOnePixelBetweenTiles() {
        const QSizeF area(1000, 600);
        // Each side that faces another tile gives up one pixel, so the left tile ends at 499 and
        // the right one starts at 501. Sides on the border of the area give up nothing, and a
        // single full tile keeps its whole size.
        QCOMPARE(multiviewTileGeometry({0, 0, 0.5, 1}, area), QRectF(0, 0, 499, 600));
        QCOMPARE(multiviewTileGeometry({0.5, 0, 1, 1}, area), QRectF(501, 0, 499, 600));
        QCOMPARE(multiviewTileGeometry({0.5, 0.5, 1, 1}, area), QRectF(501, 301, 499, 299));
        QCOMPARE(multiviewTileGeometry({0, 0, 1, 1}, area), QRectF(0, 0, 1000, 600));
    }

    void tileInsetsOnlyOnTheScreensBorder() {
        const MvInsets screen{10, 20, 30, 40};
        // The insets are in the order left, top, right, bottom. A tile takes over only those of
        // the borders it touches, so the top left one gets 10 and 20 and has 0 on its inner sides.
        QCOMPARE(multiviewTileInsets({0, 0, 0.5, 0.5}, screen), (MvInsets{10, 20, 0, 0}));
        QCOMPARE(multiviewTileInsets({0.5, 0.5, 1, 1}, screen), (MvInsets{0, 0, 30, 40}));
        QCOMPARE(multiviewTileInsets({0, 0, 1, 1}, screen), screen);
    }

    void theLabelRowsArea_data() {
        QTest::addColumn<QSizeF>("tile");
        QTest::addColumn<QSizeF>("picture");  // empty: none reported
        QTest::addColumn<MvInsets>("insets");
        QTest::addColumn<QRectF>("area");
        QTest::newRow("16:9 picture filling a 16:9 tile") << QSizeF(640, 360) << QSizeF() << MvInsets{} << QRectF(2, 2, 636, 356);
        // The picture scales to 400 by 300 and is centred with bars of 200. The area lies 2 px
        // inside it: left 202, width 396, height 296.
        QTest::newRow("4:3 picture between wide bars: its own bottom") << QSizeF(800, 300) << QSizeF(4, 3) << MvInsets{}
                                                                       << QRectF(202, 2, 396, 296);
        // When the area would be too narrow the result is the full tile, without the 2 px margin.
        QTest::newRow("160 wide: nothing fits, the whole tile") << QSizeF(160, 300) << QSizeF() << MvInsets{} << QRectF(0, 0, 160, 300);
        // Scaled to a height of 360 the picture is only 36 wide, too narrow for the labels. The
        // tile less its insets is used instead: 360 - 20 - 4 = 336 high.
        QTest::newRow("tiny picture: the safe area") << QSizeF(640, 360) << QSizeF(100, 1000) << MvInsets{0, 0, 0, 20}
                                                     << QRectF(2, 2, 636, 336);
    }
    void theLabelRowsArea() {
        QFETCH(QSizeF, tile);
        QFETCH(QSizeF, picture);
        QFETCH(MvInsets, insets);
        QFETCH(QRectF, area);
        // A default QSizeF counts as empty, so the empty column value becomes "no picture known".
        const QRectF got = multiviewOverlayArea(tile, insets, picture.isEmpty() ? std::nullopt : std::optional<QSizeF>(picture));
        QCOMPARE(got, area);
    }

    void glyphProportions() {
        // The value is height over width. A landscape screen gives 9/16 here, not its own 0.625.
        QCOMPARE(multiviewGlyphAspect(QSizeF(1280, 800)), 0.5625);
        // 2400 / 1080 is about 2.22 and is held at 16/9, while 1000 by 1200 below keeps its own
        // 1.2.
        QCOMPARE(multiviewGlyphAspect(QSizeF(1080, 2400)), 1.7777777777777777);
        QCOMPARE(multiviewGlyphAspect(QSizeF(1000, 1200)), 1.2);
        // A width of 0 has no ratio and gives 4/3 instead of a division by zero.
        QCOMPARE(multiviewGlyphAspect(QSizeF(0, 10)), 1.3333333333333333);
    }

    void labels() {
        // The flag picks the Turkish name over the English one. The indexes are the same positions
        // that the settings store as the chosen layout, so reordering the lists would change what
        // a saved choice means.
        QCOMPARE(multiviewLayouts(3)[1].label(false), QString("Big top"));
        QCOMPARE(multiviewLayouts(4)[0].label(true), QString("Izgara"));
        QCOMPARE(multiviewLayouts(3)[0].label(true), QString::fromUtf8("Büyük sol"));
    }
};

// No window is opened here, so the core application object is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestMultiviewLayouts)
#include "tst_multiview_layouts.moc"
