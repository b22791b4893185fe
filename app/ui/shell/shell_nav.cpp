/*
 * Holds the selected tab, the query or category waiting for a section, and one back handler per
 * tab, and signals only real changes. Screens register a handler and keep the returned pointer to
 * unregister it; a back request goes to the selected tab's handler first.
 */
#include "ui/shell/shell_nav.h"

namespace vexo {

ShellNav *ShellNav::instance() {
    static ShellNav *nav = new ShellNav;
    return nav;
}

ShellNav::ShellNav(QObject *parent) : QObject(parent) {}

void ShellNav::setTab(int tab) {
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

void ShellNav::setPendingQuery(std::optional<PendingPair> value) {
    if (value == m_pendingQuery)
        return;
    m_pendingQuery = std::move(value);
    Q_EMIT pendingQueryChanged();
}

void ShellNav::setPendingCategory(std::optional<PendingPair> value) {
    if (value == m_pendingCategory)
        return;
    m_pendingCategory = std::move(value);
    Q_EMIT pendingCategoryChanged();
}

void ShellNav::setHomeSearchActive(bool on) {
    if (on == m_homeSearchActive)
        return;
    m_homeSearchActive = on;
    Q_EMIT homeSearchActiveChanged();
}

void ShellNav::openSection(Section section, std::optional<QString> query) {
    // Set before the tab changes, so a listener to tabChanged already finds the query.
    if (query)
        setPendingQuery(PendingPair{section, *query});
    setTab(tabOf(section));
}

void ShellNav::openCategory(const QString &categoryId) {
    setPendingCategory(PendingPair{Section::live, categoryId});
    setTab(tabOf(Section::live));
}

ShellNav::BackRegistration ShellNav::registerBack(int tab, BackHandler handler) {
    return registerBack(tab, std::make_shared<const BackHandler>(std::move(handler)));
}

// A later registration for the tab replaces the earlier one.
ShellNav::BackRegistration ShellNav::registerBack(int tab, BackRegistration handler) {
    m_backHandlers.insert(tab, handler);
    return handler;
}

void ShellNav::unregisterBack(int tab, const BackRegistration &handler) {
    auto it = m_backHandlers.find(tab);
    // Compares the pointer, so a screen that leaves late cannot remove the handler of its
    // successor.
    if (it != m_backHandlers.end() && it.value() == handler)
        m_backHandlers.erase(it);
}

// A handler that returns false passes the request on: other tabs go Home, and on Home false tells
// the caller nothing was done.
bool ShellNav::handleBack() {
    // Copy: a handler may unregister itself while it runs.
    if (const BackRegistration handler = m_backHandlers.value(m_tab); handler && *handler && (*handler)())
        return true;
    if (m_tab != home) {
        setTab(home);
        return true;
    }
    return false;
}

void ShellNav::reset() {
    setTab(home);
    setPendingQuery(std::nullopt);
    setPendingCategory(std::nullopt);
    setHomeSearchActive(false);
    m_backHandlers.clear();
}

}  // namespace vexo
