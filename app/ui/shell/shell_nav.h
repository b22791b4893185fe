// The navigation model of the desktop shell: which tab is shown, a search text or live category
// waiting for the catalogue tab that shows it, and the back handlers of the tab screens.
#pragma once

#include "data/catalog/catalog_types.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vexo {

// A value waiting for the browser of one section.
using PendingPair = std::pair<Section, QString>;

class ShellNav : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool homeSearchActive READ homeSearchActive WRITE setHomeSearchActive NOTIFY homeSearchActiveChanged)
public:
    enum Tab : int { home = 0, live = 1, movies = 2, series = 3, myList = 4, settings = 5, homeMedia = 6 };
    static constexpr int kTabCount = 7;

    // True when the handler consumed the back request.
    using BackHandler = std::function<bool()>;
    // A registration: the handle unregisterBack compares by identity.
    using BackRegistration = std::shared_ptr<const BackHandler>;

    // The one model of the process, created on first use.
    static ShellNav *instance();
    explicit ShellNav(QObject *parent = nullptr);

    static int tabOf(Section section) { return int(section) + 1; }

    int tab() const { return m_tab; }
    void setTab(int tab);

    const std::optional<PendingPair> &pendingQuery() const { return m_pendingQuery; }
    void setPendingQuery(std::optional<PendingPair> value);
    const std::optional<PendingPair> &pendingCategory() const { return m_pendingCategory; }
    void setPendingCategory(std::optional<PendingPair> value);

    bool homeSearchActive() const { return m_homeSearchActive; }
    void setHomeSearchActive(bool on);

    // With a query the pending query is set first, so a browser the tab switch creates finds it.
    void openSection(Section section, std::optional<QString> query = std::nullopt);
    void openCategory(const QString &categoryId);

    // Replaces any earlier handler of the tab; answers the registration to unregister with.
    BackRegistration registerBack(int tab, BackHandler handler);
    BackRegistration registerBack(int tab, BackRegistration handler);
    // Removes the tab's entry only when it is this very registration.
    void unregisterBack(int tab, const BackRegistration &handler);
    bool hasBackHandler(int tab) const { return m_backHandlers.contains(tab); }

    // The tab's handler first; else back to Home from any other tab; false on Home.
    Q_INVOKABLE bool handleBack();

    // Starting state again (the process keeps one model; tests reuse it).
    void reset();

Q_SIGNALS:
    void tabChanged();
    void pendingQueryChanged();
    void pendingCategoryChanged();
    void homeSearchActiveChanged();

private:
    int m_tab = 0;
    std::optional<PendingPair> m_pendingQuery;
    std::optional<PendingPair> m_pendingCategory;
    QHash<int, BackRegistration> m_backHandlers;
    bool m_homeSearchActive = false;
};

}  // namespace vexo
