// The player's side list of channels: the categories the section offers (guarded adult
// categories only after the PIN), the items of the chosen category or of a search, and the
// channel on screen marked.
#pragma once

#include "data/catalog/catalog.h"
#include "player/side_list.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>

namespace vexo {

class PlayerSideListModel : public QAbstractListModel {
    Q_OBJECT
    // The view asking the PIN (its navigator shows the dialog).
    Q_PROPERTY(QQuickItem *context READ context WRITE setContext NOTIFY changed)
    Q_PROPERTY(QString currentKey READ currentKey WRITE setCurrentKey NOTIFY changed)
    // Maps with "id" and "label".
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QString categoryId READ categoryId NOTIFY changed)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(int count READ rowCount NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
public:
    enum Roles { KeyRole = Qt::UserRole + 1, NameRole, IconRole, NumberRole, CurrentRole };

    explicit PlayerSideListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QQuickItem *context() const { return m_context; }
    void setContext(QQuickItem *context) { m_context = context; }
    QString currentKey() const { return m_currentKey; }
    void setCurrentKey(const QString &key);
    QVariantList categories() const;
    QString categoryId() const { return m_categoryId; }
    QString categoryLabel() const;
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int currentIndex() const;
    bool asking() const { return m_asking; }

    // Reads the catalog and picks the first category (asking the PIN for a guarded one).
    Q_INVOKABLE void load();
    Q_INVOKABLE void selectCategory(const QString &id);
    Q_INVOKABLE QString keyAt(int row) const;
    // The keys of the list shown, for zapping through it after a pick.
    Q_INVOKABLE QStringList listKeys() const;

    // The section the list shows (channels on a live screen).
    Section section = Section::live;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> choose(QString id, bool fallBackToAll);
    void refill();

    QPointer<QQuickItem> m_context;
    CatalogPtr m_catalog;
    std::vector<SideCategory> m_categories;
    QString m_categoryId = QString::fromUtf16(kSideAll);
    QString m_currentKey;
    QString m_query;
    ItemList m_items;
    bool m_asking = false;
};

}  // namespace vexo
