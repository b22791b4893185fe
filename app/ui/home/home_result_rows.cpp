/*
 * Two list models that replace shown search results bit by bit. setRows matches the new rows to
 * the shown ones by kind, updates the headers at once and gives each strip a target list. Each
 * call of HomeResultRows::step then spends one card budget over the strips from the top down, and
 * a strip whose visible part is done brings in the rest through finish. `pending` tells the caller
 * whether more step calls are needed.
 */
#include "ui/home/home_result_rows.h"

#include "ui/cards/item_card.h"

#include <algorithm>
#include <utility>

namespace vexo {

int HomeCardStrip::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

QVariant HomeCardStrip::data(const QModelIndex &index, int role) const {
    if (role != CardRole || !index.isValid() || index.row() >= int(m_shown.size()))
        return {};
    return QVariant::fromValue(CardItem{m_shown[size_t(index.row())]});
}

QHash<int, QByteArray> HomeCardStrip::roleNames() const { return {{CardRole, "modelData"}}; }

// At least 1, so that a strip with no size yet still brings in a first card through step.
void HomeCardStrip::setFit(int fit) {
    fit = std::max(1, fit);
    if (fit == m_fit)
        return;
    m_fit = fit;
    Q_EMIT fitChanged();
}

// Starts over at the first card even if an earlier target was only partly reached. The shown cards
// stay until step or finish replaces them.
void HomeCardStrip::setTarget(ItemList items) {
    m_target = std::move(items);
    m_next = 0;
    m_pending = true;
    // Nothing to make: the old cards go at once.
    if (m_target.empty())
        finish();
}

// The cards past the view in one go: changes and additions there make no delegate.
void HomeCardStrip::finish() {
    // Cards before m_next were already compared or added by step, so only the rest is looked at.
    const size_t from = std::min(m_next, m_target.size());
    const size_t common = std::min(m_shown.size(), m_target.size());
    // `first` equal to `common` means nothing changed. Otherwise one signal spans all changes:
    // with cards 1 and 3 changed it reports 1 to 3, card 2 included.
    size_t first = common, last = 0;
    for (size_t i = from; i < common; ++i)
        if (m_shown[i] != m_target[i]) {
            m_shown[i] = m_target[i];
            first = std::min(first, i);
            last = i;
        }
    if (first < common)
        Q_EMIT dataChanged(index(int(first)), index(int(last)), {CardRole});
    if (m_shown.size() > m_target.size()) {
        beginRemoveRows({}, int(m_target.size()), int(m_shown.size()) - 1);
        m_shown.resize(m_target.size());
        endRemoveRows();
    } else if (m_shown.size() < m_target.size()) {
        // With 3 cards shown and 5 wanted, rows 3 and 4 are announced and the target's last two
        // cards appended.
        beginInsertRows({}, int(m_shown.size()), int(m_target.size()) - 1);
        m_shown.insert(m_shown.end(), m_target.begin() + std::ptrdiff_t(m_shown.size()), m_target.end());
        endInsertRows();
    }
    m_next = m_target.size();
    m_pending = false;
    // Held only while on the way.
    m_target = {};
}

int HomeCardStrip::step(int budget) {
    if (!m_pending)
        return 0;
    int spent = 0;
    // Cards that are already right cost nothing: with a budget of 4 and two matching cards among
    // the first six, one call can reach the sixth.
    while (spent < budget && m_next < m_target.size() && m_next < size_t(m_fit)) {
        const size_t i = m_next++;
        if (i < m_shown.size()) {
            if (m_shown[i] == m_target[i])
                continue;
            m_shown[i] = m_target[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {CardRole});
        } else {
            // Here `i` equals the number of shown cards, since m_next moves on by one each time,
            // so the new card goes at the end.
            beginInsertRows({}, int(i), int(i));
            m_shown.push_back(m_target[i]);
            endInsertRows();
        }
        ++spent;
    }
    // What is left lies past the view: no delegate to make for it.
    if (m_next >= m_target.size() || m_next >= size_t(m_fit))
        finish();
    return spent;
}

HomeResultRows::HomeResultRows(QObject *parent) : QAbstractListModel(parent) {}

HomeResultRows::~HomeResultRows() = default;

int HomeResultRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant HomeResultRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Entry &e = m_rows[size_t(index.row())];
    if (role == RowRole)
        return e.header;
    if (role == CardsRole)
        return QVariant::fromValue(static_cast<QObject *>(e.cards));
    return {};
}

QHash<int, QByteArray> HomeResultRows::roleNames() const { return {{RowRole, "modelData"}, {CardsRole, "strip"}}; }

// Rows before `i` are final. With A, B, C shown and A, C new, B is removed and C updated in place.
// Rows are only searched for from `i` on, so one that moves down the order is removed and made
// anew with a new strip.
void HomeResultRows::setRows(std::vector<Row> rows) {
    size_t i = 0;
    for (Row &row : rows) {
        // The shown row of this kind, the ones before it gone.
        size_t found = i;
        while (found < m_rows.size() && m_rows[found].kind != row.kind)
            ++found;
        if (found < m_rows.size() && found > i) {
            beginRemoveRows({}, int(i), int(found) - 1);
            // Deleted later, not at once, because the view may still hold the strip while it
            // handles the removal.
            for (size_t k = i; k < found; ++k)
                m_rows[k].cards->deleteLater();
            m_rows.erase(m_rows.begin() + std::ptrdiff_t(i), m_rows.begin() + std::ptrdiff_t(found));
            endRemoveRows();
        }
        if (i < m_rows.size() && m_rows[i].kind == row.kind) {
            Entry &e = m_rows[i];
            e.header = std::move(row.header);
            e.cards->setTarget(std::move(row.items));
            // Only the header role: the strip object stays the same and announces its own card
            // changes.
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {RowRole});
        } else {
            beginInsertRows({}, int(i), int(i));
            Entry e{row.kind, std::move(row.header), new HomeCardStrip(this)};
            e.cards->setTarget(std::move(row.items));
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(i), std::move(e));
            endInsertRows();
        }
        ++i;
    }
    if (m_rows.size() > i) {
        beginRemoveRows({}, int(i), int(m_rows.size()) - 1);
        for (size_t k = i; k < m_rows.size(); ++k)
            m_rows[k].cards->deleteLater();
        m_rows.resize(i);
        endRemoveRows();
    }
    updatePending();
}

// What one strip spends is taken off for the next: if the top one uses 3 of the 4 cards, the
// second gets 1.
void HomeResultRows::step() {
    int budget = kCardsPerFrame;
    for (Entry &e : m_rows) {
        if (budget <= 0)
            break;
        budget -= e.cards->step(budget);
    }
    updatePending();
}

// Points into the strip, so the list changes with later step calls and must not be kept after the
// row is removed.
const ItemList *HomeResultRows::shownItems(int row) const {
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return &m_rows[size_t(row)].cards->shown();
}

void HomeResultRows::updatePending() {
    const bool pending = std::any_of(m_rows.begin(), m_rows.end(), [](const Entry &e) { return e.cards->pending(); });
    if (pending == m_pending)
        return;
    m_pending = pending;
    Q_EMIT pendingChanged();
}

}  // namespace vexo
