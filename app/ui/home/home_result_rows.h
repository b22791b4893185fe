// Home's search result rows as the results list shows them. New results take the place of the
// shown ones a few cards per frame (`step`): making a screenful of cards costs several frames'
// time, and a key typed meanwhile would wait for all of it. A row that stays keeps its place and
// changes in place; the cards past a strip's view come together, since the strip makes only the
// ones scrolled in.
#pragma once

#include "data/catalog/catalog.h"

#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

namespace vexo {

// The cards of one result row, the model of its strip.
class HomeCardStrip : public QAbstractListModel {
    Q_OBJECT
    // How many cards the strip makes for its view (with its cache); set by the view.
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY fitChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    // The delegates' `modelData`: a CardItem.
    enum Role { CardRole = Qt::UserRole + 1 };
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // What the strip is to show; it gets there through `step`.
    void setTarget(ItemList items);
    // Brings up to `budget` cards of the view in (a card put in or changed in place); returns
    // how many it spent.
    int step(int budget);
    bool pending() const { return m_pending; }
    const ItemList &shown() const { return m_shown; }
    int fit() const { return m_fit; }
    void setFit(int fit);

Q_SIGNALS:
    void fitChanged();

private:
    void finish();

    ItemList m_shown;
    ItemList m_target;
    size_t m_next = 0;
    bool m_pending = false;
    int m_fit = 12;
};

class HomeResultRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
public:
    explicit HomeResultRows(QObject *parent = nullptr);
    ~HomeResultRows() override;
    // `modelData`: the row's header (title, section, kind, count, size, actions);
    // `strip`: its HomeCardStrip.
    enum Role { RowRole = Qt::UserRole + 1, CardsRole };
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    struct Row {
        QString kind;  // a row of the same kind already shown is changed in place
        QVariantMap header;
        ItemList items;
    };
    // The rows of new results; the headers change at once, the cards through `step`.
    void setRows(std::vector<Row> rows);
    // One frame's share of cards, the top rows first.
    Q_INVOKABLE void step();
    bool pending() const { return m_pending; }
    // The cards a row shows now: what a tap on one of them opens.
    const ItemList *shownItems(int row) const;

    static constexpr int kCardsPerFrame = 4;

Q_SIGNALS:
    void pendingChanged();

private:
    struct Entry {
        QString kind;
        QVariantMap header;
        HomeCardStrip *cards = nullptr;
    };
    void updatePending();

    std::vector<Entry> m_rows;
    bool m_pending = false;
};

}  // namespace vexo
