// The shared toolbar controls on a real window: the search field's delay and clear on the manual
// clock, its hint choice, the match filter's looks, the sort menu route, and wheel and chevron
// scrolling of horizontal rows.
#include "core/clock.h"
#include "ui/controls/shared_controls.h"
#include "state/theme/app_style.h"
#include "ui/ui_harness.h"
#include "ui/ui_shots.h"

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QtTest>
#include "support/test_waits.h"

using namespace vexo;

namespace {

// flat stands outside any vertical list, while the nested rows lie inside pageList: the two cases
// that the wheel and chevron tests compare. Five rows of 130 px with four gaps of 12 make 698 px,
// more than the list's 420, so the page can scroll. Twenty cards need 20 * 160 + 19 * 8 = 3352 px
// and overflow the 860 px row; the three cards of row 2 need 496 and fit. The search handler
// assigns a fresh copy of the array, so reports changes as a property.
const char *kPage = R"(
Item {
    objectName: "page"
    width: 900; height: 700
    property var reports: []
    property int sorted: -1
    property alias search: field
    property alias flatRow: flat
    property alias pageList: outer
    Column {
        x: 20; y: 20; spacing: 12; width: 860
        Row {
            spacing: 8
            SearchField {
                id: field
                width: 360
                hint: "Search channels, movies and series"
                shortHint: "Search"
                onSearchChanged: (text) => { var r = reports.slice(); r.push(text); reports = r }
            }
            ToolIcon { objectName: "toolPlain"; glyph: "settings"; tip: "Settings" }
            ToolIcon { objectName: "toolOn"; glyph: "live_tv"; tip: "Multiview"; highlighted: true }
            SortButton { mode: 3; onSelected: (m) => sorted = m }
            MatchFilterButton { objectName: "match0"; value: 0 }
            MatchFilterButton { objectName: "match1"; value: 1 }
            MatchFilterButton { objectName: "match2"; value: 2 }
        }
        WheelToHorizontal {
            objectName: "flatWrap"
            width: 860; height: 120
            row: flat
            ListView {
                id: flat
                objectName: "flatRow"
                width: 860; height: 120
                orientation: ListView.Horizontal
                spacing: 8
                model: 20
                delegate: Rectangle { width: 160; height: 120; radius: 8; color: Theme.c.surfaceHigh
                    Text { anchors.centerIn: parent; text: index; color: Theme.c.text } }
            }
        }
        ListView {
            id: outer
            objectName: "pageList"
            width: 860; height: 420
            model: 5
            spacing: 12
            delegate: WheelToHorizontal {
                objectName: "nestedWrap" + index
                width: 860; height: 130
                row: inner
                ListView {
                    id: inner
                    objectName: "nestedRow" + index
                    width: 860; height: 130
                    orientation: ListView.Horizontal
                    spacing: 8
                    model: index === 2 ? 3 : 20
                    delegate: Rectangle { width: 160; height: 130; radius: 8; color: Theme.c.surfaceHigher }
                }
            }
        }
    }
}
)";

}  // namespace

class TestSharedControls : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClockScope> m_clock;
    // Declared after the clock and before the shots, so that even without cleanup() the page goes
    // while its clock still exists.
    std::unique_ptr<test::UiHarness> m_ui;
    std::unique_ptr<test::UiShots> m_shots;

    QQuickItem *page() const { return m_ui->find("page"); }
    QStringList reports() const { return page()->property("reports").toStringList(); }
    // Sends a wheel event to the window at the item's centre, so it is delivered by position as a
    // real one would be. The angle is in Qt's units, 120 for one notch, and the pixel delta stays
    // empty.
    void wheelAt(QQuickItem *item, QPoint angle) {
        const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QWheelEvent e(c, m_ui->window()->mapToGlobal(c.toPoint()), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_ui->window(), &e);
        test::settle(5);
    }
    // The manual clock does not move between the keys, so the whole text is typed at one instant
    // and its delay starts there.
    void typeText(const QByteArray &text) {
        for (char c : text)
            QTest::keyClick(m_ui->window(), c);
    }
    // Moves the pointer to the centre of the item and lets events run, since hover state follows
    // from the mouse move.
    void hover(QQuickItem *item) {
        const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseMove(m_ui->window(), c.toPoint());
        test::settle(20);
    }

private Q_SLOTS:
    void initTestCase() { installAppStyle(); }
    void init() {
        // Limited to messages that mention QML or a qrc address, so a warning from the platform
        // does not fail a test.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // The clock has to be in place before the page is built, because the search field's delay
        // must run on it.
        m_clock = std::make_unique<ManualClockScope>();
        m_ui = std::make_unique<test::UiHarness>(kPage, QSize(900, 700), "import Vexo.Controls");
        QVERIFY(m_ui->host());
        QVERIFY(m_ui->waitShown("page"));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("controls"));
        m_shots->attach(m_ui->window());
    }
    // Takes things down in the reverse order of init(): the shots are attached to the harness
    // window, and the page uses the clock.
    void cleanup() {
        m_shots.reset();
        m_ui.reset();
        m_clock.reset();
    }

    void searchReportsOnceAfterTheLastKeystroke() {
        QQuickItem *field = m_ui->find("searchField");
        field->forceActiveFocus();
        for (char key : {'h', 'e', 'a'}) {
            // The keys fall at 0, 50 and 100 ms and the loop ends at 150. A delay counted from the
            // first key would have reported at 140, so the empty list below shows that each key
            // starts it again.
            QTest::keyClick(m_ui->window(), key);
            m_clock->clock.advance(50);
        }
        QCOMPARE(reports(), QStringList());
        // 140 ms after the third keystroke, with the whole text.
        m_clock->clock.advance(89);
        QCOMPARE(reports(), QStringList());
        m_clock->clock.advance(1);
        QCOMPARE(reports(), QStringList{"hea"});
        m_clock->clock.advance(1000);
        QCOMPARE(reports(), QStringList{"hea"});
        m_shots->grab("search-typed");
    }

    void clearReportsAtOnceAndDropsThePendingReport() {
        QQuickItem *field = m_ui->find("searchField");
        field->forceActiveFocus();
        typeText("news");
        QVERIFY(m_ui->find("searchClear"));
        // Stays below the 140 ms delay, so the report of "news" is still pending when the field is
        // cleared.
        m_clock->clock.advance(60);
        QVERIFY(m_ui->click("searchClear"));
        QCOMPARE(reports(), QStringList{""});
        QCOMPARE(field->property("text").toString(), QString());
        QTRY_VERIFY(!m_ui->find("searchClear"));
        // Well past the moment when "news" was due. A second entry here would mean that clearing
        // had left the old report running.
        m_clock->clock.advance(500);
        QCOMPARE(reports(), QStringList{""});
    }

    void escapeLetsGoOfTheFocusAndKeepsTheText() {
        QQuickItem *field = m_ui->find("searchField");
        field->forceActiveFocus();
        typeText("abc");
        QTest::keyClick(m_ui->window(), Qt::Key_Escape);
        QVERIFY(!field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QString("abc"));
        // Escape does not drop the pending report: it comes 140 ms after the last key, as if the
        // focus had stayed.
        m_clock->clock.advance(140);
        QCOMPARE(reports(), QStringList{"abc"});
    }

    void hintChoiceByWidth() {
        const QString hint = "Search channels, movies and series";
        QFont f = QGuiApplication::font();
        // The measured width is valid for the field too only if both use the same font size;
        // change them together.
        f.setPixelSize(15);
        const double w = QFontMetricsF(f).horizontalAdvance(hint);
        // The long hint needs its text width plus 68 px. Exactly that much is enough, and one
        // pixel less is not.
        QVERIFY(SearchDebounce::longHintFits(hint, w + 68, f));
        QVERIFY(!SearchDebounce::longHintFits(hint, w + 67, f));
        // A width without limit, or one that is not a number, counts as enough room, so the long
        // hint is the fallback.
        QVERIFY(SearchDebounce::longHintFits(hint, std::numeric_limits<double>::infinity(), f));
        QVERIFY(SearchDebounce::longHintFits(hint, std::nan(""), f));
        QQuickItem *field = m_ui->find("searchField");
        QCOMPARE(field->property("placeholderText").toString(), hint);
        // Rounding down keeps the width below the limit. With a text of 240.5 px the limit is
        // 308.5 and the field gets 307.
        field->setWidth(std::floor(w + 67));
        QCOMPARE(field->property("placeholderText").toString(), QString("Search"));
        // Without a short hint the long one stays.
        field->setProperty("shortHint", QString());
        QCOMPARE(field->property("placeholderText").toString(), hint);
    }

    void matchFilterLooks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("active");
        QTest::newRow("0: all") << "match0" << "All" << false;
        QTest::newRow("1: matching") << "match1" << "Matching" << true;
        QTest::newRow("2: match and unknown") << "match2" << "Match + Unknown" << true;
    }
    void matchFilterLooks() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(bool, active);
        QQuickItem *b = m_ui->find(name);
        QVERIFY(b);
        QCOMPARE(b->property("label").toString(), label);
        QCOMPARE(b->property("active").toBool(), active);
        // The buttons stay at least 48 px in both directions, even with the short label "All".
        QVERIFY(b->height() >= 48 && b->width() >= 48);
        // All three buttons share one toolbar, so a single row of the data is enough for the
        // pictures.
        if (name == "match2")
            m_shots->grabAllLooks("toolbar");
    }

    void sortMenuRoute() {
        Navigator *nav = m_ui->navigator();
        QVERIFY(m_ui->click("sortButton"));
        QTRY_VERIFY(m_ui->find("menuRoute"));
        // The menu is a route on the navigator, not a loose popup, which is why the depth is
        // checked at the end.
        QCOMPARE(nav->currentRoute()->kind(), NavRoute::Kind::menu);
        // The current mode is checked and holds the focus; all five are there, 48 high.
        for (int i = 0; i < 5; ++i) {
            QQuickItem *entry = m_ui->find(QStringLiteral("sortMode%1").arg(i));
            QVERIFY(entry);
            QCOMPARE(entry->height(), 48.0);
            // The page sets mode: 3, so entry 3 alone must be checked.
            QCOMPARE(entry->property("checked").toBool(), i == 3);
        }
        QCOMPARE(m_ui->find("sortMode3")->property("highlighted").toBool(), true);
        m_shots->grab("sort-menu");
        // The menu stays inside the window.
        QQuickItem *menu = m_ui->find("menuRoute");
        const QRectF r = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
        QVERIFY(r.right() <= m_ui->window()->width() && r.bottom() <= m_ui->window()->height());
        // A tap outside closes it without a choice.
        m_ui->clickAt(QPoint(880, 680));
        QTRY_VERIFY(!m_ui->find("menuRoute"));
        // -1 is the page's starting value, so no choice was reported.
        QCOMPARE(page()->property("sorted").toInt(), -1);
        // Choosing the current mode still reports it.
        QVERIFY(m_ui->click("sortButton"));
        QTRY_VERIFY(m_ui->find("sortMode3"));
        QVERIFY(m_ui->click("sortMode3"));
        // The page does not bind mode to sorted, so the button stays at 3 and choosing 3 is a
        // choice of the current mode.
        QTRY_COMPARE(page()->property("sorted").toInt(), 3);
        QTRY_VERIFY(!m_ui->find("menuRoute"));
        QVERIFY(m_ui->click("sortButton"));
        QTRY_VERIFY(m_ui->find("sortMode1"));
        QVERIFY(m_ui->click("sortMode1"));
        QTRY_COMPARE(page()->property("sorted").toInt(), 1);
        // Three menus were opened and closed; depth 1 shows that none of them was left on the
        // stack.
        QCOMPARE(nav->depth(), 1);
    }

    void wheelRules_data() {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("target");  // NaN: not claimed
        const double none = std::nan("");
        // These are scroll deltas, positive for down. Qt's wheel angle has the opposite sign, so
        // wheelScrollsAFreeRow sends -120 to move right by 120.
        QTest::newRow("down scrolls right") << 0.0 << 120.0 << 0.0 << 120.0;
        // 0 - 120 is clamped to 0, where the row already is. Claiming the event would swallow a
        // wheel turn that moves nothing.
        QTest::newRow("up at the start is not claimed") << 0.0 << -120.0 << 0.0 << none;
        // The vertical part must be strictly larger than the horizontal one; a tie does not count.
        QTest::newRow("equal deltas are left alone") << 50.0 << 50.0 << 100.0 << none;
        QTest::newRow("mostly horizontal is left alone") << 80.0 << -20.0 << 100.0 << none;
        QTest::newRow("no vertical delta") << 30.0 << 0.0 << 100.0 << none;
        // 950 + 120 = 1070 is cut to the limit of 1000. The row still moves by 50, so the event is
        // claimed.
        QTest::newRow("clamped at the end") << 0.0 << 120.0 << 950.0 << 1000.0;
        QTest::newRow("at the end is not claimed") << 0.0 << 120.0 << 1000.0 << none;
    }
    void wheelRules() {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(double, offset);
        QFETCH(double, target);
        const std::optional<double> got = RowScroll::wheelTarget(dx, dy, offset, 0, 1000);
        // A double column cannot hold an empty optional, so NaN stands for it. It has to be tested
        // with isnan, as NaN equals nothing, itself included.
        QCOMPARE(got.has_value(), !std::isnan(target));
        if (got)
            QCOMPARE(*got, target);
    }

    void wheelScrollsAFreeRow() {
        QQuickItem *row = m_ui->find("flatRow");
        QCOMPARE(row->property("contentX").toDouble(), 0.0);
        // One notch down moves the row by 120 px, and the notch up below brings it back to exactly
        // 0.
        wheelAt(row, QPoint(0, -120));
        QCOMPARE(row->property("contentX").toDouble(), 120.0);
        wheelAt(row, QPoint(0, 120));
        QCOMPARE(row->property("contentX").toDouble(), 0.0);
        // No chevrons outside a vertical page.
        hover(row);
        QVERIFY(!m_ui->find("rowChevronLeft"));
        QVERIFY(!m_ui->find("rowChevronRight"));
    }

    void inAPageTheWheelScrollsThePageAndChevronsPage() {
        QQuickItem *list = m_ui->find("pageList");
        QQuickItem *row = m_ui->find("nestedRow0");
        QVERIFY(list && row);
        // The same notch that moved the free row must leave this one at 0 and reach the vertical
        // list around it.
        wheelAt(row, QPoint(0, -120));
        QCOMPARE(row->property("contentX").toDouble(), 0.0);
        QTRY_VERIFY(list->property("contentY").toDouble() > 0);
        // Puts the first row back in its place, so that the pointer position worked out next lies
        // on it.
        list->setProperty("contentY", 0);
        test::settle(20);
        // Hovered at offset 0: only the right chevron.
        hover(row);
        QTRY_VERIFY(m_ui->find("rowChevronRight"));
        QVERIFY(!m_ui->find("rowChevronLeft"));
        m_shots->grab("row-chevrons");
        // The pointer goes onto the chevron before the click; the button must not vanish when the
        // mouse moves from the cards to it.
        hover(m_ui->find("rowChevronRight"));
        QVERIFY(m_ui->click("rowChevronRight"));
        // One click moves by 80 % of the visible width: 0.8 * 860 = 688. The row can move 3352 -
        // 860 = 2492 px, so the end does not cut this step short.
        const double step = 0.8 * row->width();
        QTRY_COMPARE(row->property("contentX").toDouble(), step);
        QTRY_VERIFY(m_ui->find("rowChevronLeft"));
        hover(m_ui->find("rowChevronLeft"));
        QVERIFY(m_ui->click("rowChevronLeft"));
        // 688 - 688 = 0: the way back uses the same step.
        QTRY_COMPARE(row->property("contentX").toDouble(), 0.0);
        // A row that fits shows none.
        QQuickItem *small = m_ui->find("nestedRow2");
        hover(small);
        QVERIFY(!m_ui->find("rowChevronLeft"));
        QVERIFY(!m_ui->find("rowChevronRight"));
    }
};

QTEST_MAIN(TestSharedControls)
#include "tst_shared_controls_gui.moc"
