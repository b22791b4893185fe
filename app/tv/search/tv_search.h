// The TV search page: the catalog search over the three sections, the typed text with its
// debounce and its keys, the on-screen keyboard's layout and what the results column shows. The
// page (TvSearchScreen.qml) lays these out; the rules are here.
#pragma once

#include "data/catalog/catalog.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace vexo {

class AdultLock;
class AppState;
class ClockTimer;

// The hits of one section.
struct TvSearchHits {
    Section section = Section::live;
    ItemList hits;   // the first kTvSearchKept matches, in the section's order
    int total = 0;   // every match
};

inline constexpr int kTvSearchKept = 60;
inline constexpr int kTvSearchDebounceMs = 150;

// The trimmed text folded for search; live in provider order, movies and series in rating order;
// with `guarding` the adult items are neither listed nor counted; sections without a hit left
// out; nothing for an empty query. Runs on any thread.
std::vector<TvSearchHits> tvSearchCatalog(const Catalog &catalog, const QString &text, bool guarding);
// The same with the lock's current state (no lock: nothing guarded).
std::vector<TvSearchHits> tvSearchCatalog(const Catalog &catalog, const QString &text, const AdultLock *lock);

// The keyboard: 42 letter and digit keys in rows of 7.
inline constexpr int kTvSearchKeysPerRow = 7;
const QStringList &tvSearchLetterKeys();
// A key spanning `span` key widths: the focus frame draws each tile 10 px (unscaled) wider than
// its content, so wide keys line up with the plain ones.
qreal tvSearchKeyWidth(qreal keyWidth, qreal gap, int span);
// Seven keys and six gaps.
qreal tvSearchKeyboardWidth(qreal keyWidth, qreal gap);

// QML singleton `TvSearchLayout`: the keyboard's sizes for the page.
class TvSearchLayout : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvSearchLayout)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE qreal keyWidth(qreal keyWidth, qreal gap, int span) const { return tvSearchKeyWidth(keyWidth, gap, span); }
    Q_INVOKABLE qreal keyboardWidth(qreal keyWidth, qreal gap) const { return tvSearchKeyboardWidth(keyWidth, gap); }
};

// The text without its last code point (a surrogate pair goes whole); unchanged when empty.
QString tvSearchBackspaced(const QString &text);

// What a key-down that no control handled does on the page.
struct TvSearchKey {
    enum Kind {
        ignore,     // not ours: arrows, OK, back and the rest go on
        swallow,    // a repeat of one of ours: used, but a held key acts once
        jump,       // channel or page key: `direction` -1 up, +1 down
        backspace,  // Backspace or Delete
        type,       // `text` to append
    };
    Kind kind = ignore;
    int direction = 0;
    QString text;
};
// `text` is the key's character; letters are upper-cased for `localeName` (Turkish i → İ).
TvSearchKey tvSearchKeyAction(int key, const QString &text, bool autoRepeat, const QString &localeName);

// A hit's watch mark: watched, or "3/10" for a partly watched series, and its spoken label.
struct TvSearchMark {
    bool watched = false;
    QString count;
    QString label;
};

// The rows of the results list: section headers, hits and the "Showing" lines, built lazily by
// the view. Rows stay while the marks on them change.
class TvSearchRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the search page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "header", "hit", "more"
        TextRole,                     // header and "Showing" texts; the hit's name
        KeyRole,
        SectionRole,
        IndexRole,                    // the hit's place among its section's kept hits
        PictureRole,
        YearRole,
        WatchedRole,
        WatchCountRole,               // "3/10" for a partly watched series, else ""
        SpokenRole,
    };
    using QAbstractListModel::QAbstractListModel;

    struct Row {
        QString kind;
        int section = 0;
        int index = -1;
        ItemPtr item;
        int kept = 0, total = 0;
    };
    void setHits(const std::vector<TvSearchHits> &hits);
    // Watch marks or the language may have changed.
    void touch();
    // Reads a hit's watch mark.
    std::function<TvSearchMark(const CatalogItem &)> markOf;

    int count() const { return int(m_rows.size()); }
    const std::vector<Row> &rows() const { return m_rows; }
    // The texts of the rows, as the list reads them.
    QString textAt(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> m_rows;
};

class TvSearchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString typed READ typed NOTIFY typedChanged)
    Q_PROPERTY(int view READ viewValue NOTIFY viewChanged)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY viewChanged)
    Q_PROPERTY(QStringList letterKeys READ letterKeys CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY hitsChanged)
    Q_PROPERTY(vexo::TvSearchRows *rows READ rows CONSTANT)
public:
    // What the results column shows.
    enum View { Account, Prompt, Loading, NoResults, Hits };
    Q_ENUM(View)

    explicit TvSearchModel(QObject *parent = nullptr);
    ~TvSearchModel() override;

    // Before start(): tests bring their own state and lock; otherwise the process-wide ones.
    void setServices(AppState *state, AdultLock *lock);
    // The catalog searched; by default the app state's (benchmarks bring one without a profile).
    std::function<CatalogPtr()> catalogSource;
    // False: the search runs on the calling thread (what the off-thread run must equal).
    bool offThread = true;

    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();

    QQuickItem *page() const { return m_page; }
    void setPage(QQuickItem *page);

    QString typed() const { return m_typed; }
    View view() const { return m_view; }
    int viewValue() const { return int(m_view); }
    QString noResultsText() const;
    QStringList letterKeys() const { return tvSearchLetterKeys(); }
    const std::vector<TvSearchHits> &hits() const { return m_hits; }
    // A search started and not yet published.
    bool busy() const { return m_published != m_generation; }
    int generation() const { return m_generation; }
    int searches() const { return m_searches; }
    TvSearchRows *rows() const { return m_rows; }

    Q_INVOKABLE void set(const QString &text);
    Q_INVOKABLE void type(const QString &text);
    Q_INVOKABLE void backspace();
    // Searches the typed text now.
    Q_INVOKABLE void rerun();
    // A key-down no control used; true when the page used it.
    Q_INVOKABLE bool onKey(int key, const QString &text, bool autoRepeat);
    // OK on a hit: its section's kept hits go with it.
    Q_INVOKABLE void open(int section, int index);

    // Seams: the page fills them from its context, tests with their own.
    std::function<void(int direction)> jumpFocus;
    std::function<QCoro::Task<>(ItemPtr, ItemList)> openItem;  // by default tvOpenItem

Q_SIGNALS:
    void pageChanged();
    void typedChanged();
    void viewChanged();
    void hitsChanged();

private:
    void publish(int generation, QString query, std::vector<TvSearchHits> hits);
    void updateView();
    QString query() const;
    QCoro::Task<> runOpen(ItemPtr item, ItemList list);

    QPointer<AppState> m_state;
    QPointer<AdultLock> m_lock;
    QPointer<QQuickItem> m_page;
    QList<QMetaObject::Connection> m_links;
    bool m_started = false;
    bool m_disposed = false;
    std::unique_ptr<ClockTimer> m_debounce;
    QString m_typed;
    std::vector<TvSearchHits> m_hits;
    QString m_hitsQuery;  // the query the hits are of
    int m_generation = 0;
    int m_published = 0;
    int m_searches = 0;
    View m_view = Prompt;
    TvSearchRows *m_rows;
};

// Pushes the search page over the navigator of `context` and completes when it closes.
QCoro::Task<> tvOpenSearch(QQuickItem *context);

}  // namespace vexo
