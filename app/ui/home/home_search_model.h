// The state of Home's top bar: the search text and query, the result rows, clearing and the back
// request of the Home tab, the one-time focus of the search field, the account line and the
// more menu's actions.
#pragma once

#include "ui/home/home_result_rows.h"
#include "ui/home/home_search.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class QQuickItem;

namespace vexo {

class AppState;
class AdultLock;
class ShellNav;

// Whether the search field takes the focus by itself now (at most once per run of the app).
struct AutofocusFacts {
    bool alreadyDone = false;
    bool mounted = true;
    bool settingOn = true;    // "focusSearch"
    bool hasList = false;     // a profile is active and its catalog is not empty
    bool homeTab = true;
    bool currentPage = true;  // the screen's page is the navigator's current one (or it has none)
    bool textFieldFocused = false;
};
bool shouldAutofocus(const AutofocusFacts &facts);

class HomeSearchModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString query READ query NOTIFY resultsChanged)
    // Whether results are shown: those of the last query that finished searching.
    Q_PROPERTY(bool searching READ searching NOTIFY resultsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY resultsChanged)
    Q_PROPERTY(bool anything READ anything NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY resultsChanged)
    // The rows as the results list shows them (a HomeResultRows).
    Q_PROPERTY(QObject *resultRows READ resultRows CONSTANT)
    Q_PROPERTY(QString accountText READ accountText NOTIFY accountChanged)
    Q_PROPERTY(int accountTone READ accountTone NOTIFY accountChanged)
    Q_PROPERTY(QVariantList menu READ menu NOTIFY accountChanged)
public:
    explicit HomeSearchModel(QObject *parent = nullptr);
    ~HomeSearchModel() override;
    // Tests bring their own; by default the app's.
    void setServices(AppState *app, AdultLock *lock, ShellNav *nav);

    QString text() const { return m_text; }
    // Every change of the field's text: the home-search flag follows it at once.
    void setText(const QString &text);
    // The field's delayed change report (140 ms after the last key, at once for its clear button).
    Q_INVOKABLE void queryChanged(const QString &text);
    QString query() const { return m_query; }
    bool searching() const { return !m_shownQuery.isEmpty(); }
    // A search runs on a worker; the last query wins.
    bool busy() const { return m_published != m_generation; }
    int generation() const { return m_generation; }
    bool anything() const { return m_results.anything; }
    const HomeSearchResults &results() const { return m_results; }
    // Per row: title, section (-1 for favourites), count, names, items (cards), actions.
    QVariantList rows() const;
    HomeResultRows *resultRows() const { return m_rowModel; }
    QString accountText() const { return m_line.text; }
    int accountTone() const { return int(m_line.tone); }
    QVariantList menu() const;

    // Empties the field and the query. Also what an account change does.
    Q_INVOKABLE void clearSearch();
    // The Home tab's back request: false (left to the shell) with nothing typed.
    Q_INVOKABLE bool onBack();
    // "See all" of a section row: that section's tab with the text as typed.
    Q_INVOKABLE void seeAll(int section);
    // A tile of a result row (favourites first when any): live tiles play with the row's channels.
    Q_INVOKABLE void open(int row, int index, QObject *view);
    Q_INVOKABLE void showActions(int row, int index, QObject *view);
    Q_INVOKABLE void rebuild();
    // The one-time focus of the field: true (once per run of the app) when `view`'s field is to
    // take the focus now.
    Q_INVOKABLE bool maybeAutofocus(QQuickItem *view);
    // The catalog searched; by default the app state's (benchmarks bring one without a profile).
    std::function<CatalogPtr()> catalogSource;

Q_SIGNALS:
    void textChanged();
    void resultsChanged();
    void accountChanged();
    // The view empties its field and drops its focus.
    void clearRequested();
    // A new catalog: the view asks `maybeAutofocus` again.
    void autofocusCheck();

private:
    void updateAccount();
    const ItemList *rowItems(int row) const;
    std::vector<HomeResultRows::Row> resultRowList() const;
    void publish();
    void registerBack();

    AppState *m_app = nullptr;
    AdultLock *m_lock = nullptr;
    ShellNav *m_nav = nullptr;
    QString m_text;
    QString m_query;
    QString m_shownQuery;
    int m_generation = 0;
    int m_published = 0;
    HomeSearchResults m_results;
    HomeResultRows *m_rowModel = nullptr;
    AccountLine m_line;
    QList<QMetaObject::Connection> m_links;
    std::shared_ptr<const std::function<bool()>> m_back;
};

}  // namespace vexo
