#include "ui/player/player_side_list_model.h"

#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/widgets/adult_pin.h"

namespace vexo {

namespace {

UserStore *userStore() { return AppState::instance() ? AppState::instance()->user() : nullptr; }
bool turkishUi() { return isTurkish(UiLanguage::instance()->l10n()); }

}  // namespace

PlayerSideListModel::PlayerSideListModel(QObject *parent) : QAbstractListModel(parent) {}

int PlayerSideListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant PlayerSideListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_items.size()))
        return {};
    const ItemPtr &item = m_items[size_t(index.row())];
    switch (role) {
    case KeyRole: return item->key;
    case NameRole: return item->name;
    case IconRole: {
        if (auto c = dynamic_cast<const Channel *>(item.get()))
            return c->icon.value_or(QString());
        if (auto m = dynamic_cast<const Movie *>(item.get()))
            return m->icon.value_or(QString());
        if (auto s = dynamic_cast<const Series *>(item.get()))
            return s->cover.value_or(QString());
        return QString();
    }
    case NumberRole:
        if (auto c = dynamic_cast<const Channel *>(item.get()))
            return c->number;
        return 0;
    case CurrentRole: return item->key == m_currentKey;
    default: return {};
    }
}

QHash<int, QByteArray> PlayerSideListModel::roleNames() const {
    return {{KeyRole, "itemKey"}, {NameRole, "name"}, {IconRole, "picture"}, {NumberRole, "number"}, {CurrentRole, "current"}};
}

void PlayerSideListModel::setCurrentKey(const QString &key) {
    if (key == m_currentKey)
        return;
    m_currentKey = key;
    if (!m_items.empty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), {CurrentRole});
    Q_EMIT changed();
}

QVariantList PlayerSideListModel::categories() const {
    QVariantList out;
    const bool tr = turkishUi();
    for (const SideCategory &c : m_categories)
        out << QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("label"), c.label(tr)}};
    return out;
}

QString PlayerSideListModel::categoryLabel() const {
    for (const SideCategory &c : m_categories)
        if (c.id == m_categoryId)
            return c.label(turkishUi());
    return {};
}

int PlayerSideListModel::currentIndex() const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->key == m_currentKey)
            return int(i);
    return -1;
}

void PlayerSideListModel::setQuery(const QString &query) {
    if (query == m_query)
        return;
    m_query = query;
    refill();
}

void PlayerSideListModel::load() {
    m_catalog = AppState::instance() ? AppState::instance()->catalog() : nullptr;
    if (!m_catalog)
        m_catalog = Catalog::empty();
    const AdultLock *lock = AdultLock::instance();
    m_categories = sideCategories(*m_catalog, section, userStore(), lock);
    const ItemPtr current = m_catalog->item(m_currentKey);
    const QString first = sideDefaultCategory(*m_catalog, section, current.get(), userStore(), lock);
    choose(first, true);
}

void PlayerSideListModel::selectCategory(const QString &id) { choose(id, false); }

QCoro::Task<> PlayerSideListModel::choose(QString id, bool fallBackToAll) {
    QPointer<PlayerSideListModel> self(this);
    const AdultLock *lock = AdultLock::instance();
    // Items of a guarded adult category show only after the PIN.
    if (lock && m_catalog && m_catalog->adultCategoryIds(section).contains(id) && lock->guardsCategory(section, id)) {
        m_asking = true;
        Q_EMIT changed();
        const bool granted = m_context ? co_await adultCategoryGate(m_context, section, id) : false;
        if (!self)
            co_return;
        m_asking = false;
        if (!granted) {
            if (!fallBackToAll) {
                Q_EMIT changed();
                co_return;
            }
            id = QString::fromUtf16(kSideAll);
        }
    }
    m_categoryId = id;
    refill();
}

void PlayerSideListModel::refill() {
    beginResetModel();
    m_items = m_catalog ? sideItems(*m_catalog, section, m_categoryId, userStore(), AdultLock::instance(), m_query)
                        : ItemList{};
    endResetModel();
    Q_EMIT changed();
}

QString PlayerSideListModel::keyAt(int row) const {
    return row >= 0 && row < int(m_items.size()) ? m_items[size_t(row)]->key : QString();
}

QStringList PlayerSideListModel::listKeys() const {
    QStringList out;
    out.reserve(int(m_items.size()));
    for (const ItemPtr &i : m_items)
        out << i->key;
    return out;
}

}  // namespace vexo
