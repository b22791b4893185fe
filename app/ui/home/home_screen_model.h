// The state of the Home tab: the dashboard rows, the section cards, the tile sizes and what the
// tiles, header buttons, chips and tool buttons do. Rebuilt from the stores on every change.
#pragma once

#include "ui/home/home_dashboard.h"
#include "ui/shell/shell_context.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>

namespace vexo {

class AccountBound;
class AdultLock;
class AppState;
class ShellNav;

class HomeScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY metricsChanged)
    Q_PROPERTY(double tileWidth READ tileWidth NOTIFY metricsChanged)
    Q_PROPERTY(double stripHeight READ stripHeight NOTIFY metricsChanged)
    Q_PROPERTY(double channelTileWidth READ channelTileWidth NOTIFY metricsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList sectionCards READ sectionCards NOTIFY rowsChanged)
    Q_PROPERTY(bool hasList READ hasList NOTIFY statusChanged)
    Q_PROPERTY(bool profileActive READ profileActive NOTIFY statusChanged)
    Q_PROPERTY(int catalogStatus READ catalogStatus NOTIFY statusChanged)
public:
    explicit HomeScreenModel(QObject *parent = nullptr);
    ~HomeScreenModel() override;
    // Tests bring their own; by default the app's.
    void setServices(AppState *app, AdultLock *lock, ShellNav *nav);
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }

    QObject *view() const { return m_view; }
    void setView(QObject *view);
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double w);
    double tileWidth() const { return m_metrics.tile; }
    double stripHeight() const { return m_metrics.strip; }
    double channelTileWidth() const { return m_metrics.channelTile; }

    const std::vector<HomeRow> &dashboard() const { return m_rows; }
    QVariantList rows() const;
    QVariantList sectionCards() const;
    bool hasList() const;
    bool profileActive() const;
    int catalogStatus() const;

    // A tile of a row: a channel plays with the row's channel list, anything else opens its page.
    Q_INVOKABLE void open(int row, int index);
    Q_INVOKABLE void showActions(int row, int index);
    // A header button: "edit", "clear", "myList", "seeAll".
    Q_INVOKABLE void action(int row, const QString &id);
    // A chip of the recent row: "all", "live", "movie", "series".
    Q_INVOKABLE void chooseChip(const QString &key);
    // A section card: 0 live, 1 movies, 2 series, 3 Home Media.
    Q_INVOKABLE void openCard(int index);
    // A tool button or menu entry: "multiview", "downloads", "settings", "refresh", "accounts".
    Q_INVOKABLE void tool(const QString &id);
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void viewChanged();
    void metricsChanged();
    void rowsChanged();
    void statusChanged();
    // Another account: the search empties.
    void accountChanged();

private:
    // A settings change rebuilds the rows only when a setting they are made of changed: most
    // settings (the theme among them) change nothing here, and new rows remake every card.
    void settingsChanged();
    // A change of the app state: the rows are made again only when what they are made of
    // changed (one new catalog comes with a phase and a status change, each heard on its own).
    void appChanged();
    int statusKey() const;
    QString rowsKey() const;
    ShellCtx context() const;
    ItemPtr itemAt(int row, int index) const;
    QCoro::Task<> clearRecent(ShellCtx ctx);

    QPointer<AppState> m_app;
    QPointer<AdultLock> m_lock;
    QPointer<ShellNav> m_nav;
    QPointer<QObject> m_view;
    ShellCtx m_ctx;
    std::unique_ptr<AccountBound> m_bound;
    double m_windowWidth = 1280;
    HomeTileMetrics m_metrics;
    std::vector<HomeRow> m_rows;
    QString m_rowsKey;  // the settings and texts the rows were made of
    // The catalog and user store they were made of, held weakly so that a new one is never taken
    // for the old one at its address.
    std::weak_ptr<const Catalog> m_rowsCatalog;
    QPointer<QObject> m_rowsUser;
    int m_shownStatus = -1;  // hasList, profileActive and catalogStatus as last told
    QList<QMetaObject::Connection> m_links;
};

}  // namespace vexo
