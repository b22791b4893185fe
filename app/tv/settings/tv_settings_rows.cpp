/*
 * Turns a freshly built description of the settings page into the smallest run of model changes.
 * The builder collects rows and, under the keys of the controls, their handlers; the caller then
 * takes both and lays the rows over the model. Matching of old and new rows rests on key and kind
 * together, so a stable key is what keeps a delegate alive across redraws. A builder serves one
 * build, since taking its content moves it out.
 */
#include "tv/settings/tv_settings_rows.h"

namespace vexo {

QVariantMap TvSettingsButton::value() const {
    return {{QStringLiteral("key"), key},         {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},       {QStringLiteral("selected"), selected},
            {QStringLiteral("primary"), primary}, {QStringLiteral("enabled"), enabled},
            {QStringLiteral("busy"), busy},       {QStringLiteral("a11y"), a11y},
            {QStringLiteral("plain"), plain}};
}

int TvSettingsRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant TvSettingsRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TvSettingsRow &r = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case KindRole:
        return r.kind;
    case RowRole:
        return r.data;
    default:
        return {};
    }
}

QHash<int, QByteArray> TvSettingsRows::roleNames() const {
    return {{KeyRole, "key"}, {KindRole, "kind"}, {RowRole, "row"}};
}

// Matching rows are counted from the top and then from the bottom, and what lies between is
// removed and inserted as one run. Old a, b, c, d against new a, x, d gives head 1 and tail 1, so
// two rows go and one comes, and the result is 3 plus the kept rows whose data changed.
int TvSettingsRows::apply(QList<TvSettingsRow> rows) {
    const qsizetype oldN = m_rows.size();
    const qsizetype newN = rows.size();
    // The keys agree at both ends; only the run between them is replaced.
    qsizetype head = 0;
    while (head < oldN && head < newN && m_rows.at(head).key == rows.at(head).key && m_rows.at(head).kind == rows.at(head).kind)
        ++head;
    qsizetype tail = 0;
    // The limits take off the rows already matched from the top, so no row is counted at both ends
    // when one list is a prefix of the other.
    while (tail < oldN - head && tail < newN - head && m_rows.at(oldN - 1 - tail).key == rows.at(newN - 1 - tail).key &&
           m_rows.at(oldN - 1 - tail).kind == rows.at(newN - 1 - tail).kind)
        ++tail;
    int touched = 0;
    const qsizetype gone = oldN - head - tail;
    const qsizetype came = newN - head - tail;
    // Rows kept at the ends: changed data only.
    auto refresh = [&](qsizetype from, qsizetype to, qsizetype shift) {
        for (qsizetype i = from; i < to; ++i) {
            // Key and kind are known to be equal here, so data and card are what is left to
            // compare. An unchanged row sends no signal.
            if (m_rows.at(i).data != rows.at(i + shift).data || m_rows.at(i).card != rows.at(i + shift).card) {
                m_rows[i] = rows.at(i + shift);
                const QModelIndex at = index(int(i));
                Q_EMIT dataChanged(at, at, {RowRole});
                ++touched;
            }
        }
    };
    refresh(0, head, 0);
    if (gone > 0) {
        beginRemoveRows({}, int(head), int(head + gone - 1));
        m_rows.remove(head, gone);
        endRemoveRows();
        touched += int(gone);
    }
    if (came > 0) {
        beginInsertRows({}, int(head), int(head + came - 1));
        for (qsizetype i = 0; i < came; ++i)
            m_rows.insert(head + i, rows.at(head + i));
        endInsertRows();
        touched += int(came);
    }
    // After the removal and the insertion the model has the length of the new list, so the tail
    // rows sit at the same index in both and need no shift.
    refresh(head + came, qsizetype(m_rows.size()), 0);
    return touched;
}

int TvSettingsRows::indexOf(const QString &key) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).key == key)
            return int(i);
    return -1;
}

const TvSettingsRow *TvSettingsRows::row(const QString &key) const {
    const int i = indexOf(key);
    // The pointer leads into the model's own list and is good only until the next apply.
    return i < 0 ? nullptr : &m_rows.at(i);
}

void TvSettingsBuilder::card(const QString &key) {
    endCard();
    m_card = key;
    m_cardStart = int(m_rows.size());
}

void TvSettingsBuilder::endCard() {
    // A card without rows gets no marks, and a card with a single row gets both. Calling this
    // twice is harmless, because the start is set back to -1 below.
    if (m_cardStart >= 0 && m_cardStart < m_rows.size()) {
        m_rows[m_cardStart].data.insert(QStringLiteral("first"), true);
        m_rows.last().data.insert(QStringLiteral("last"), true);
    }
    m_card.clear();
    m_cardStart = -1;
}

void TvSettingsBuilder::add(const QString &key, const QString &kind, QVariantMap data) {
    data.insert(QStringLiteral("inCard"), !m_card.isEmpty());
    m_rows.push_back(TvSettingsRow{key, kind, m_card, std::move(data)});
}

void TvSettingsBuilder::title(const QString &key, const QString &text, int badge) {
    add(key, QStringLiteral("title"), {{QStringLiteral("text"), text}, {QStringLiteral("badge"), badge}});
}

void TvSettingsBuilder::text(const QString &key, const QString &text, const QString &tone, bool live) {
    add(key, QStringLiteral("text"),
        {{QStringLiteral("text"), text}, {QStringLiteral("tone"), tone}, {QStringLiteral("live"), live}});
}

void TvSettingsBuilder::switchRow(const QString &key, const QString &title, const QString &hint, bool on,
                                  std::function<void(bool)> change) {
    add(key, QStringLiteral("switch"),
        {{QStringLiteral("title"), title}, {QStringLiteral("hint"), hint}, {QStringLiteral("on"), on}});
    // The handler asks for the opposite of the state at build time. The page has to be rebuilt
    // after a change, or a second press would ask for the same value again.
    m_actions.insert(key, [change = std::move(change), on] { change(!on); });
}

void TvSettingsBuilder::radioRow(const QString &key, const QString &label, const QString &hint, bool selected,
                                 Action select) {
    add(key, QStringLiteral("radio"),
        {{QStringLiteral("title"), label}, {QStringLiteral("hint"), hint}, {QStringLiteral("selected"), selected}});
    m_actions.insert(key, std::move(select));
}

void TvSettingsBuilder::buttons(const QString &key, const QList<TvSettingsButton> &buttons, const QList<Action> &actions,
                                const QString &note, const QString &noteTone, bool column, const QString &label) {
    QVariantList list;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        list.push_back(buttons.at(i).value());
        // A handler is stored under the key of its button, not of the row. An empty or absent one
        // is skipped, which lets a plain text sit among the buttons without shifting the others.
        if (i < actions.size() && actions.at(i))
            m_actions.insert(buttons.at(i).key, actions.at(i));
    }
    add(key, QStringLiteral("buttons"),
        {{QStringLiteral("buttons"), list},
         {QStringLiteral("note"), note},
         {QStringLiteral("noteTone"), noteTone},
         {QStringLiteral("column"), column},
         {QStringLiteral("label"), label}});
}

void TvSettingsBuilder::secondsChoice(const QString &prefix, const QString &title, const QString &hint,
                                      const QList<int> &values, int current, const QString &offLabel,
                                      const std::function<QString(int)> &label, std::function<void(int)> change) {
    add(prefix + QStringLiteral("Title"), QStringLiteral("text"),
        {{QStringLiteral("text"), title}, {QStringLiteral("tone"), QStringLiteral("label")}});
    text(prefix + QStringLiteral("Hint"), hint);
    QList<TvSettingsButton> list;
    QList<Action> actions;
    for (int v : values) {
        TvSettingsButton b;
        b.key = prefix + QLatin1Char('-') + QString::number(v);
        // Zero stands for off. The values 0, 2, 4 with the prefix tvChannelInfo give the keys
        // tvChannelInfo-0, -2 and -4, and the first shows the off label. A current value outside
        // the list leaves all buttons unselected.
        b.label = v == 0 ? offLabel : label(v);
        b.icon = v == current ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB");
        b.selected = v == current;
        list.push_back(b);
        actions.push_back([change, v] { change(v); });
    }
    buttons(prefix, list, actions);
}

QList<TvSettingsRow> TvSettingsBuilder::takeRows() {
    // The last card may still be open, and its end marks must be in place before the rows leave
    // the builder.
    endCard();
    return std::move(m_rows);
}

}  // namespace vexo
