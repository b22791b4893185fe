// The page on which a multiview tile's content is chosen: a search over the whole catalogue, or
// the favourites and recently watched items before anything is typed. Guarded items need the PIN.
#pragma once

#include "data/catalog/catalog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

namespace vexo {

class AdultLock;
class UserStore;

// The rows the picker offers for a query (already trimmed and folded); see the page.
ItemList multiviewPickerResults(const Catalog &catalog, const UserStore *user, const AdultLock *lock,
                                bool hideAdultWatched, const QString &query);

class MultiviewPickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // Maps with "key", "name", "section", "picture", "live".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    static constexpr int kPerSection = 40;

    explicit MultiviewPickerModel(QObject *parent = nullptr);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    QString query() const { return m_query; }
    Q_INVOKABLE void setText(const QString &text);
    bool hasSource() const;
    QString heading() const;
    QString emptyText() const;
    QVariantList rows() const;
    // A tapped row: guarded items pass the PIN first; then the page closes with the item.
    Q_INVOKABLE void choose(const QString &key);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runChoose(QString key);
    ItemList results() const;
    QPointer<QQuickItem> m_view;
    QString m_query;
};

// Pushes the picker page from `context`; the chosen item, or none when it was closed.
QCoro::Task<ItemPtr> showContentPicker(QPointer<QQuickItem> context);

}  // namespace vexo
