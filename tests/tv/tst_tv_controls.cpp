// The TV control kit's tables: the pill colours of buttons and chips in both forms, and the
// spans of hint texts and key hint lines.
#include "tv/toolkit/tv_hints.h"
#include "tv/toolkit/tv_pill_colors.h"

#include <QtTest>

using namespace vexo;

namespace {

// Checks the pure functions behind the control kit, with no window. The pill test builds its rows
// by crossing the palette variant with four flags, names the colour rule each combination falls
// under, and then turns that name into expected colours taken from the palette itself. The hint
// test flattens the returned spans into a list of strings, so arrows and text runs compare in
// order in one step. The last test covers the key hint value type, its joined label and the width
// of the rule between hints.
QColor faded(QColor c, double f) {
    // Scales the alpha the colour already has: a colour at 0.8 faded by 0.5 ends at 0.4, not at
    // 0.5.
    c.setAlphaF(float(c.alphaF() * f));
    return c;
}

}  // namespace

class TestTvControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pillColors_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("scrim");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("row");  // which row of the table applies
        // Three variants times four two-way flags give 48 rows, so a combination nobody thought of
        // is covered too.
        for (int variant = 0; variant < 3; ++variant) {
            const char *v = variant == 0 ? "black" : variant == 1 ? "graphite" : "light";
            for (bool scrim : {false, true})
                for (bool focused : {false, true})
                    for (bool selected : {false, true})
                        for (bool enabled : {false, true}) {
                            QString row;
                            // The order of these branches is the precedence. Focus wins when the
                            // button is enabled, then the scrim, then disabled, then selected. So
                            // a focused but disabled button on a scrim is "scrim disabled", and
                            // being selected changes nothing on a scrim.
                            if (focused && enabled)
                                row = "active";
                            else if (scrim)
                                row = enabled ? "scrim" : "scrim disabled";
                            else if (!enabled)
                                row = "disabled";
                            else
                                row = selected ? "selected" : "plain";
                            QTest::addRow("%s %s%s%s%s", v, scrim ? "scrim" : "normal", focused ? " focused" : "",
                                          selected ? " selected" : "", enabled ? "" : " disabled")
                                << variant << scrim << focused << selected << enabled << row;
                        }
        }
    }
    void pillColors() {
        QFETCH(int, variant);
        QFETCH(bool, scrim);
        QFETCH(bool, focused);
        QFETCH(bool, selected);
        QFETCH(bool, enabled);
        QFETCH(QString, row);
        const AppPalette &p = AppPalette::forVariant(variant);
        const TvPillColors got = TvPillColors::of(p, focused, selected, enabled, scrim);
        // The values stand in the order background, border, foreground.
        TvPillColors want;
        if (row == "active")
            want = {p.accent(), p.accent(), p.onAccent()};
        else if (row == "plain")
            want = {p.surfaceHigher(), p.surfaceHigher(), p.text()};
        else if (row == "disabled")
            want = {p.surfaceHigher(), p.surfaceHigher(), faded(p.text(), 0.5)};
        else if (row == "selected")
            want = {p.selectedFill(), p.accent(), p.text()};
        else if (row == "scrim")
            want = {faded(p.onScrim(), 0.14), faded(p.onScrim(), 0.6), p.onScrim()};
        else
            want = {faded(p.onScrim(), 0.14), faded(p.onScrim(), 0.6), faded(p.onScrim(), 0.5)};
        QCOMPARE(got.background, want.background);
        QCOMPARE(got.border, want.border);
        QCOMPARE(got.foreground, want.foreground);
    }

    void hintSpans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("spans");  // "<arrow>" or the text run
        QTest::newRow("no arrow") << "OK Select" << QStringList{"OK Select"};
        QTest::newRow("a leading right arrow") << "\u25BA Select" << QStringList{"<right>", " Select"};
        QTest::newRow("both left forms") << "\u25C4\u25C0" << QStringList{"<left>", "<left>"};
        QTest::newRow("up and down between words")
            << "a\u25B2b\u25BCc" << QStringList{"a", "<up>", "b", "<down>", "c"};
        // The variation selector U+FE0F goes with the arrow; were it left over, the text run would
        // not start at the space.
        QTest::newRow("the emoji form is still an arrow") << "\u25B6\uFE0F Play" << QStringList{"<right>", " Play"};
        // A combining mark makes another character: not an arrow.
        QTest::newRow("an arrow with a combining mark") << "\u25B6\u0301x" << QStringList{"\u25B6\u0301x"};
        // The emoji takes two UTF-16 units, and a split between them would leave two broken
        // halves.
        QTest::newRow("surrogate pairs stay whole") << "\U0001F600\u25B2" << QStringList{"\U0001F600", "<up>"};
        // Empty text gives no span at all, not one empty span.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void hintSpans() {
        QFETCH(QString, text);
        QFETCH(QStringList, spans);
        QStringList got;
        for (const TvHintSpan &s : tvHintSpans(text)) {
            switch (s.arrow) {
            case TvArrow::left: got << "<left>"; break;
            case TvArrow::right: got << "<right>"; break;
            case TvArrow::up: got << "<up>"; break;
            case TvArrow::down: got << "<down>"; break;
            case TvArrow::none: got << s.text; break;
            }
        }
        QCOMPARE(got, spans);
    }

    void keyHints() {
        const TvKeyHint ok{"OK", "Select"};
        QCOMPARE(ok.text(), QString("OK Select"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QVERIFY((ok == TvKeyHint{"OK", "Select"}));
        QVERIFY(!(ok == TvKeyHint{"OK", "Open"}));
        QCOMPARE(tvKeyHintsLabel({ok, {"\u25B2\u25BC", "Move"}, {"Back", "Close"}}),
                 QString("OK Select, \u25B2\u25BC Move, Back Close"));
        // The width is a tenth of the given size, held between 1 and 3: 5 would give 0.5 and is
        // raised to 1.0, 18 gives 1.8, and 40 would give 4.0 and is cut to 3.0.
        QCOMPARE(tvHintRuleWidth(5), 1.0);
        QCOMPARE(tvHintRuleWidth(18), 1.8);
        QCOMPARE(tvHintRuleWidth(40), 3.0);
    }
};

QTEST_MAIN(TestTvControls)
#include "tst_tv_controls.moc"
