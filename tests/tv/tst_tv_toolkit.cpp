// The TV toolkit's tables: the scale and paddings, the remote's key helpers and the numbers
// shown beside live channels.
#include "state/focus/tv_focus_engine.h"
#include "tv/toolkit/tv_channel_numbers.h"
#include "tv/toolkit/tv_keys.h"
#include "tv/toolkit/tv_metrics.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

// Builds a live channel whose key is "live:" plus the id, so a numbering can be looked up with
// "live:b". Stream ids run from 1 to the variant count. A number of 0 stands for a channel the
// provider gave no number, and two variants or more make it a merged channel.
std::shared_ptr<Channel> channel(const QString &id, qint64 number, int variants = 1) {
    auto c = std::make_shared<Channel>();
    c->key = QStringLiteral("live:") + id;
    c->name = id;
    c->number = number;
    for (int i = 0; i < variants; ++i) {
        LiveVariant v;
        v.streamId = i + 1;
        c->variants.push_back(v);
    }
    return c;
}

// Returns a shared pointer because the numbering calls take the owner of the list beside the list
// itself, as in f(..., *list, list).
std::shared_ptr<const ItemList> listOf(std::initializer_list<ItemPtr> items) {
    return std::make_shared<const ItemList>(items);
}

}  // namespace

// Qt Test runs each slot once, or once per row where a slot of the same name ending in _data fills
// a table. The class has no fields. What the slots do share is the process-wide TvChannelNumbers
// instance, so its entry count has to be compared with an earlier count and not with a fixed
// number.
class TestTvToolkit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected value is units * width / 1280: 64 * 1920 / 1280 = 96, and 64 * 960 / 1280 = 48.
    void scaleFollowsTheWidthAlone_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("units");
        QTest::addColumn<double>("pixels");
        QTest::newRow("1280 wide: one to one") << 1280.0 << 37.0 << 37.0;
        QTest::newRow("1920 wide: 64 is 96") << 1920.0 << 64.0 << 96.0;
        QTest::newRow("960 wide: 64 is 48") << 960.0 << 64.0 << 48.0;
        // A plain product with width 0 would shrink everything to 0 pixels, so a missing width has
        // to give the 1280 result, 20 for 20.
        QTest::newRow("no width yet counts as 1280") << 0.0 << 20.0 << 20.0;
    }
    void scaleFollowsTheWidthAlone() {
        QFETCH(double, width);
        QFETCH(double, units);
        QFETCH(double, pixels);
        QCOMPARE(TvScale::px(units, width), pixels);
    }

    // Each list is left, top, right, bottom. At 1280 the side at the screen edge gets 64, the
    // inner side of a panel 24, top and bottom 36. Other widths scale all four: at 960 the factor
    // is 0.75, which turns 24, 36, 64, 36 into 18, 27, 48, 27.
    void paddingsPutTheWideMarginAtTheScreenEdge_data() {
        QTest::addColumn<int>("kind");  // 0: page, 1: panel at the left edge, 2: panel at the right
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("ltrb");
        QTest::newRow("page 1280") << 0 << 1280.0 << QList<double>{64, 36, 64, 36};
        QTest::newRow("left panel 1280") << 1 << 1280.0 << QList<double>{64, 36, 24, 36};
        QTest::newRow("right panel 1280") << 2 << 1280.0 << QList<double>{24, 36, 64, 36};
        QTest::newRow("left panel 1920") << 1 << 1920.0 << QList<double>{96, 54, 36, 54};
        QTest::newRow("right panel 960") << 2 << 960.0 << QList<double>{18, 27, 48, 27};
    }
    void paddingsPutTheWideMarginAtTheScreenEdge() {
        QFETCH(int, kind);
        QFETCH(double, width);
        QFETCH(QList<double>, ltrb);
        // For a panel the first argument says whether it sits at the left edge, so kind 2 passes
        // false and gets the mirrored padding.
        const TvInsets i = kind == 0 ? TvSafeArea::tvSafe(width) : TvSafeArea::tvPanelPadding(kind == 1, width);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE((QList<double>{i.left, i.top, i.right, i.bottom}), ltrb);
    }

    // Styles are looked up by name and come back as pointers, null for a name the table lacks, so
    // a caller with a variable name has to check. The count has to change together with the table.
    void textStylesByName() {
        QCOMPARE(int(tvTextStyles().size()), 12);
        const TvTextStyle *muted = tvTextStyle(u"tvMuted");
        // QVERIFY leaves the slot on a null pointer, so the reads of muted below are not reached
        // without a style.
        QVERIFY(muted);
        QCOMPARE(muted->size, 18.0);
        QVERIFY(muted->secondary);
        QCOMPARE(muted->lineHeight, 1.4);
        QCOMPARE(tvTextStyle(u"tvDisplay")->weight, 800);
        // A weight of 0 is a valid entry, so code that applies a style can't take the field as a
        // font weight in every case.
        QCOMPARE(tvTextStyle(u"tvLead")->weight, 0);
        QVERIFY(!tvTextStyle(u"tvNothing"));
    }

    // Page is -1 for up, 1 for down and 0 for other keys. Each row fills all four results, so a
    // key that one helper takes is also checked against the other three.
    void keyHelpers_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("digit");  // -1: none
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("menu");
        QTest::newRow("top-row 7") << int(Qt::Key_7) << 0 << 7 << 0 << false << false;
        QTest::newRow("keypad 7") << int(Qt::Key_7) << int(Qt::KeypadModifier) << 7 << 0 << false << false;
        // Digit 0 is a real digit, which is why the helper returns an optional and the table
        // writes "none" as -1.
        QTest::newRow("keypad 0") << int(Qt::Key_0) << int(Qt::KeypadModifier) << 0 << 0 << false << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << 0 << -1 << 0 << false << false;
        QTest::newRow("channel up") << int(Qt::Key_ChannelUp) << 0 << -1 << -1 << false << false;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << 0 << -1 << -1 << false << false;
        QTest::newRow("channel down") << int(Qt::Key_ChannelDown) << 0 << -1 << 1 << false << false;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << -1 << 1 << false << false;
        QTest::newRow("enter") << int(Qt::Key_Return) << 0 << -1 << 0 << true << false;
        // Return and the keypad's Enter are two different key codes in Qt, and both have to count
        // as OK.
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << -1 << 0 << true << false;
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << -1 << 0 << true << false;
        QTest::newRow("select") << int(Qt::Key_Select) << 0 << -1 << 0 << true << false;
        QTest::newRow("menu") << int(Qt::Key_Menu) << 0 << -1 << 0 << false << true;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << -1 << 0 << false << false;
    }
    void keyHelpers() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, digit);
        QFETCH(int, page);
        QFETCH(bool, ok);
        QFETCH(bool, menu);
        // The modifiers go into the event, but the helpers get the key code alone, so the keypad
        // flag has no way to change an answer.
        const QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(tvDigitOf(e.key()).value_or(-1), digit);
        QCOMPARE(tvPageKeyDirection(e.key()), page);
        QCOMPARE(tvIsOkKey(e.key()), ok);
        QCOMPARE(tvIsMenuKey(e.key()), menu);
    }

    // Exit is known by Qt's own key code or by the native scan code, whose meaning depends on the
    // platform. X11 and Wayland keycodes are the evdev code plus 8, so evdev 174 arrives there as
    // 182.
    void exitKey_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("exit");
        QTest::newRow("Qt's Exit key") << int(Qt::Key_Exit) << 0u << "xcb" << true;
        QTest::newRow("X11 keycode of the HID Exit") << int(Qt::Key_unknown) << 182u << "xcb" << true;
        QTest::newRow("Wayland keycode") << 0 << 182u << "wayland" << true;
        QTest::newRow("evdev code on the framebuffer") << 0 << 174u << "eglfs" << true;
        // Read as an X11 keycode, 174 is evdev 166, a different key. This row fails if one number
        // were accepted on all platforms.
        QTest::newRow("the evdev code under X11 is another key") << 0 << 174u << "xcb" << false;
        // With no known numbering for the platform, the scan code alone must not decide.
        QTest::newRow("unknown platform") << 0 << 182u << "offscreen" << false;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 9u << "xcb" << false;
    }
    void exitKey() {
        QFETCH(int, key);
        QFETCH(quint32, scanCode);
        QFETCH(QString, platform);
        QFETCH(bool, exit);
        QCOMPARE(tvIsExitKey(key, scanCode, platform), exit);
    }

    // One channel with several variants switches the whole list to position numbers, also for
    // channels that have a provider number. Without one, 40 and 12 are shown as given, and the
    // third channel, with number 0 at index 2, shows 2 + 1 = 3.
    void channelNumbers_data() {
        QTest::addColumn<bool>("merged");  // the list holds a channel with two variants
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("a merged channel numbers the list by position") << true << QList<qint64>{1, 2, 3};
        QTest::newRow("unmerged: provider numbers, position + 1 for none") << false << QList<qint64>{40, 12, 3};
    }
    void channelNumbers() {
        QFETCH(bool, merged);
        QFETCH(QList<qint64>, shown);
        // Only the second channel differs between the two rows of the table, so the change in all
        // three numbers comes from its variant count.
        auto list = listOf({channel("a", 40), channel("b", 12, merged ? 2 : 1), channel("c", 0)});
        QList<qint64> got;
        for (size_t i = 0; i < list->size(); ++i)
            got << tvChannelNumber(static_cast<const Channel &>(*(*list)[i]), int(i), *list, list);
        QCOMPARE(got, shown);
        // A typed number finds its row.
        QCOMPARE(tvIndexOfChannelNumber(*list, shown[1], *list, list), 1);
        // No row shows 99, so the search gives -1 and not the nearest row.
        QCOMPARE(tvIndexOfChannelNumber(*list, 99, *list, list), -1);
    }

    // Both index 1 and index 2 show 7, and the search has to stop at the lower one.
    void aRepeatedNumberFindsTheFirstRow() {
        auto list = listOf({channel("a", 5), channel("b", 7), channel("c", 7)});
        QCOMPARE(tvIndexOfChannelNumber(*list, 7, *list, list), 1);
    }

    // The search takes the visible rows and the list that defines the numbering as separate
    // arguments. This test gives it two lists that differ, where the tests above pass the same one
    // twice.
    void rowsThatAreNotChannelsCountInPositions() {
        auto movie = std::make_shared<Movie>();
        movie->key = QStringLiteral("movie:1");
        auto series = std::make_shared<Series>();
        series->key = QStringLiteral("series:1");
        auto channels = listOf({channel("a", 0), channel("b", 0)});
        const ItemList rows{movie, series, (*channels)[0], (*channels)[1]};
        // Without provider numbers the rows fall back to their position + 1: 3 and 4.
        QCOMPARE(tvIndexOfChannelNumber(rows, 3, *channels, channels), 2);
        QCOMPARE(tvIndexOfChannelNumber(rows, 4, *channels, channels), 3);
        // Position 1 belongs to the movie. It takes up a place but has no channel number, so
        // typing 1 finds nothing.
        QCOMPARE(tvIndexOfChannelNumber(rows, 1, *channels, channels), -1);
        // Merged numbering goes by the numbering list, positions by the rows.
        auto merged = listOf({channel("x", 9, 2), channel("y", 8)});
        // The merged list numbers x as 1 and y as 2. The rows hold the movie at index 0, y at 1
        // and x at 2, so typing 2 has to give index 1 and typing 1 index 2.
        const ItemList mixed{movie, (*merged)[1], (*merged)[0]};
        QCOMPARE(tvIndexOfChannelNumber(mixed, 2, *merged, merged), 1);
        QCOMPARE(tvIndexOfChannelNumber(mixed, 1, *merged, merged), 2);
    }

    // Compares TvSceneRects with Qt's mapRectToScene, which serves as the reference, over 15 items
    // below five differently placed parents.
    void theFocusEnginesSceneRectsEqualThePlainMapping() {
        // Parents translated, scaled, rotated, nested; children scaled and rotated; negative
        // positions as a scrolled list's content has.
        QQuickItem root;
        root.setSize(QSizeF(1280, 800));
        // The constructor argument sets both the QObject parent and the visual parent, so root on
        // the stack deletes the whole tree when the test ends, and mapping sees the full chain.
        auto make = [](QQuickItem *parent, qreal x, qreal y, qreal w, qreal h) {
            auto *i = new QQuickItem(parent);
            i->setPosition(QPointF(x, y));
            i->setSize(QSizeF(w, h));
            return i;
        };
        QQuickItem *list = make(&root, 40, 30, 600, 400);
        QQuickItem *content = make(list, 0, -250.5, 600, 4000);
        QQuickItem *scaled = make(&root, 700, 100, 300, 300);
        // An item scales about its centre by default: 300 wide at 1.04 grows by 12, so its left
        // edge moves from 700 to 694. A mapping that only adds positions would miss this.
        scaled->setScale(1.04);
        QQuickItem *rotated = make(&root, 100, 500, 200, 100);
        // Turned about its centre at (200, 550), the 200 by 100 item covers 100 by 200 from (150,
        // 450).
        rotated->setRotation(90);
        // Inside content the offsets add up to (8.25, 28.5). Content itself lies at (40, -220.5),
        // so the innermost item starts at (48.25, -192) in the scene.
        QQuickItem *deep = make(make(make(content, 10, 20, 500, 500), -5, 7, 400, 400), 3.25, 1.5, 300, 300);
        QList<QQuickItem *> items;
        for (QQuickItem *parent : {list, content, scaled, rotated, deep})
            for (int k = 0; k < 3; ++k)
                items << make(parent, 12.5 * k, 60 * k - 20, 100, 50);
        // Items come in threes per parent, so index 1 is the second child of list and index 5 the
        // last child of content.
        items[1]->setScale(1.5);
        items[5]->setRotation(30);
        // One object answers for all items, so anything it keeps from one item or parent also has
        // to be right for the next.
        vexo::TvSceneRects rects;
        for (QQuickItem *i : items) {
            const QRectF plain = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
            const QRectF fast = rects.of(i);
            // The small tolerance allows for rounding when scales and rotations are combined in a
            // different order. Width and height are compared too, since a rotation changes the
            // size of the bounding rectangle.
            QVERIFY2(std::abs(plain.x() - fast.x()) < 1e-6 && std::abs(plain.y() - fast.y()) < 1e-6 &&
                         std::abs(plain.width() - fast.width()) < 1e-6 && std::abs(plain.height() - fast.height()) < 1e-6,
                     qPrintable(QStringLiteral("%1,%2 %3x%4 vs %5,%6 %7x%8").arg(plain.x()).arg(plain.y()).arg(plain.width())
                                    .arg(plain.height()).arg(fast.x()).arg(fast.y()).arg(fast.width()).arg(fast.height())));
        }
    }

    void theNumberingIsCachedPerListAndReleasedWithIt() {
        auto &cache = TvChannelNumbers::instance();
        // Earlier slots may have left entries in the shared cache, so the checks below count from
        // this value.
        const int before = cache.cachedLists();
        auto list = listOf({channel("a", 1, 2), channel("b", 2)});
        QCOMPARE(cache.mergedNumbers(*list, list).value(QStringLiteral("live:b")), 2);
        QCOMPARE(cache.cachedLists(), before + 1);
        // Asked again: the same numbering, no second entry.
        const auto *first = &cache.mergedNumbers(*list, list);
        QCOMPARE(&cache.mergedNumbers(*list, list), first);
        QCOMPARE(cache.cachedLists(), before + 1);
        // An unmerged list has an empty numbering.
        auto plain = listOf({channel("c", 3)});
        QVERIFY(cache.mergedNumbers(*plain, plain).isEmpty());
        // These are the last owners of the two lists. The count falling back shows that the cache
        // does not keep a list alive, and from here on the pointer first must not be read.
        list.reset();
        plain.reset();
        QCOMPARE(cache.cachedLists(), before);
        // A new list (a rebuilt catalog) is numbered anew, even at a reused address.
        auto rebuilt = listOf({channel("b", 2), channel("a", 1, 2)});
        // Here b comes first and must get 1. A numbering left over from the earlier list would
        // answer 2.
        QCOMPARE(cache.mergedNumbers(*rebuilt, rebuilt).value(QStringLiteral("live:b")), 1);
    }
};

// The main with a GUI application, where Qt Gui is linked, since the tests create QQuickItems. The
// moc include below is needed because a class with Q_OBJECT is defined in a .cpp.
QTEST_MAIN(TestTvToolkit)
#include "tst_tv_toolkit.moc"
