// Home's result rows: new results reach the strips a few cards per frame, the top row first; the
// cards past a strip's view come together; rows that stay change in place; what a strip shows is
// what a tap on it opens.
#include "ui/cards/item_card.h"
#include "ui/home/home_result_rows.h"

#include "ui/shell_catalog_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

ItemList movies(int from, int count) {
    ItemList out;
    for (int i = from; i < from + count; ++i)
        out.push_back(test::shellMovie(i, QString("Movie %1").arg(i), "10"));
    return out;
}

HomeResultRows::Row row(const QString &kind, ItemList items) {
    return {kind, QVariantMap{{"title", kind}, {"kind", kind}, {"size", int(items.size())}}, std::move(items)};
}

HomeCardStrip *strip(HomeResultRows &rows, int r) {
    return qobject_cast<HomeCardStrip *>(rows.data(rows.index(r), HomeResultRows::CardsRole).value<QObject *>());
}

QStringList keys(const HomeCardStrip *s) {
    QStringList out;
    for (int i = 0; i < s->rowCount(); ++i)
        out << s->data(s->index(i), HomeCardStrip::CardRole).value<CardItem>().key();
    return out;
}

QStringList keys(const ItemList &items) {
    QStringList out;
    for (const ItemPtr &i : items)
        out << i->key;
    return out;
}

// The cards a strip makes delegates for in the next frame: those put in or changed within its fit.
struct Made {
    int count = 0;
    Made(HomeCardStrip *s) {
        QObject::connect(s, &QAbstractItemModel::rowsInserted, s, [this, s](const QModelIndex &, int first, int last) {
            count += std::max(0, std::min(last, s->fit() - 1) - first + 1);
        });
        QObject::connect(s, &QAbstractItemModel::dataChanged, s, [this, s](const QModelIndex &a, const QModelIndex &b) {
            count += std::max(0, std::min(b.row(), s->fit() - 1) - a.row() + 1);
        });
    }
};

int stepsUntilDone(HomeResultRows &rows, const std::vector<HomeCardStrip *> &strips) {
    std::vector<std::unique_ptr<Made>> made;
    for (HomeCardStrip *s : strips)
        made.push_back(std::make_unique<Made>(s));
    int steps = 0;
    while (rows.pending() && steps < 1000) {
        for (auto &m : made)
            m->count = 0;
        rows.step();
        ++steps;
        int frame = 0;
        for (auto &m : made)
            frame += m->count;
        if (frame > HomeResultRows::kCardsPerFrame)
            return -1;
    }
    return steps;
}

}  // namespace

class TestHomeResultRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theCardsComeAFewPerFrameTopRowFirst() {
        HomeResultRows rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const ItemList live = movies(1, 3), film = movies(100, 40);
        rows.setRows({row("searchlive", live), row("searchmovie", film)});
        QCOMPARE(rows.rowCount(), 2);
        QVERIFY(rows.pending());
        HomeCardStrip *first = strip(rows, 0), *second = strip(rows, 1);
        first->setFit(8);
        second->setFit(8);
        // Nothing is made in the frame that brings the rows.
        QCOMPARE(first->rowCount(), 0);
        QCOMPARE(second->rowCount(), 0);

        rows.step();
        QCOMPARE(keys(first), keys(live));
        QCOMPARE(second->rowCount(), HomeResultRows::kCardsPerFrame - int(live.size()));

        // No frame makes more than its share; past the fit the strip takes the rest at once.
        const int steps = stepsUntilDone(rows, {first, second});
        QVERIFY2(steps > 0, "a frame made more cards than its share");
        QVERIFY(steps <= 3);
        QVERIFY(!rows.pending());
        QCOMPARE(keys(second), keys(film));
        QCOMPARE(keys(*rows.shownItems(1)), keys(film));
        QCOMPARE(rows.shownItems(2), nullptr);
    }

    void newResultsChangeTheRowsThatStayInPlace() {
        HomeResultRows rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const ItemList a = movies(1, 6), b = movies(50, 6);
        rows.setRows({row("searchFavorites", movies(900, 2)), row("searchlive", a), row("searchmovie", b)});
        while (rows.pending())
            rows.step();
        QPointer<HomeCardStrip> kept = strip(rows, 2);
        kept->setFit(5);

        // Favourites gone, live gone, series new; the movies row stays and its cards change:
        // the first two stay as they were, the next ones change in place, one goes.
        ItemList b2{b[0], b[1]};
        const ItemList fresh = movies(70, 3);
        b2.insert(b2.end(), fresh.begin(), fresh.end());
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved), inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        rows.setRows({row("searchmovie", b2), row("searchseries", movies(300, 2))});
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(strip(rows, 0), kept.data());
        QCOMPARE(rows.data(rows.index(0), HomeResultRows::RowRole).toMap().value("size").toInt(), 5);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(removed.size(), 1);  // the two rows before it, together
        QCOMPARE(inserted.size(), 1);

        // Until the feed reaches a card the old one stays, so a tap opens what it shows.
        QCOMPARE(keys(*rows.shownItems(0)), keys(b));
        Made made(kept);
        QSignalSpy cardsRemoved(kept.data(), &QAbstractItemModel::rowsRemoved);
        while (rows.pending())
            rows.step();
        QCOMPARE(keys(kept), keys(b2));
        QCOMPARE(made.count, 3);  // the unchanged two not touched
        QCOMPARE(cardsRemoved.size(), 1);
    }

    void noResultsEmptyEverythingAtOnce() {
        HomeResultRows rows;
        rows.setRows({row("searchmovie", movies(1, 10))});
        rows.step();
        QVERIFY(rows.pending());
        rows.setRows({});
        QCOMPARE(rows.rowCount(), 0);
        QVERIFY(!rows.pending());

        // A row whose new results are empty drops its cards without waiting for a frame.
        rows.setRows({row("searchmovie", movies(1, 3))});
        while (rows.pending())
            rows.step();
        rows.setRows({row("searchmovie", {})});
        QCOMPARE(strip(rows, 0)->rowCount(), 0);
        QVERIFY(!rows.pending());
    }
};

QTEST_MAIN(TestHomeResultRows)
#include "tst_home_result_rows.moc"
