// The rules of the desktop shell: bottom bar or side rail by the window width, the rail's label
// mode and width, the selected destination, the back rule of the shell's page, Settings and Home
// Media moved onto pushed pages when the window narrows, and the notification targets. The
// layout is Shell.qml.
#pragma once

#include "data/catalog/catalog.h"
#include "features/follow_service.h"
#include "ui/shell/shell_context.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace vexo {

class ShellNav;

enum class RailLabels { all = 0, selected = 1, none = 2 };

class ShellModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(double railHeight READ railHeight WRITE setRailHeight NOTIFY layoutChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(int barIndex READ barIndexNow NOTIFY tabChanged)
    Q_PROPERTY(int railIndex READ railIndexNow NOTIFY tabChanged)
    Q_PROPERTY(int railMode READ railModeValue NOTIFY layoutChanged)
    Q_PROPERTY(double railWidth READ railWidthNow NOTIFY layoutChanged)
    Q_PROPERTY(double railLabelHeight READ railLabelHeightNow NOTIFY layoutChanged)
    Q_PROPERTY(bool mayPop READ mayPop NOTIFY mayPopChanged)
    Q_PROPERTY(QStringList railLabels READ railLabels NOTIFY labelsChanged)
public:
    static constexpr double kWideWidth = 600;
    static constexpr double kRailMinWidth = 72;
    static constexpr double kBarHeight = 64;
    // Rail destinations, top to bottom; Settings sits at the foot.
    static constexpr int kRailTabs[6] = {0, 1, 2, 3, 4, 6};

    explicit ShellModel(QObject *parent = nullptr);
    ~ShellModel() override;

    static int barIndex(int tab) { return tab >= 0 && tab <= 4 ? tab : 0; }
    // The position among the rail destinations; -1 for Settings.
    static int railIndex(int tab);
    static bool isWide(double width) { return !std::isnan(width) && width >= kWideWidth; }
    // The height of one line of "Hg" at 12 px under the text scale.
    static double railLabelHeight(double textScale);
    static RailLabels railLabelMode(double height, double labelHeight);
    // The widest label on one line plus 16, rounded up, at least 72; 72 without labels.
    static double railWidth(const QStringList &labels, const QFont &style, double textScale, RailLabels mode);
    // The rail's label style: 12 px, weight 600.
    static QFont railLabelFont();
    // The tab labels in the order Home, Live, Movies, Series, My List, Home Media, Settings.
    static QStringList railLabelTexts();
    static QString tabLabel(int tab);
    // The item a notification points at and whether that question is settled.
    static std::pair<ItemPtr, bool> pendingTarget(const CatalogPtr &catalog, const NotificationTarget &target,
                                                  const std::optional<QString> &activeProfileId);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    double windowWidth() const { return m_width; }
    void setWindowWidth(double w);
    double railHeight() const { return m_railHeight; }
    void setRailHeight(double h);
    double textScale() const { return m_scale; }
    void setTextScale(double s);
    bool wide() const { return isWide(m_width); }
    int tab() const;
    int barIndexNow() const { return barIndex(tab()); }
    int railIndexNow() const { return railIndex(tab()); }
    RailLabels railMode() const;
    int railModeValue() const { return int(railMode()); }
    double railWidthNow() const;
    double railLabelHeightNow() const { return railLabelHeight(m_scale); }
    bool mayPop() const;
    QStringList railLabels() const { return railLabelTexts(); }

    // Tests: the navigation model and the view context (the view's own when unset).
    void setNav(ShellNav *nav);
    ShellNav *nav() const;
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    void setFollows(FollowService *follows);
    // Whether the player holds the window upright (no fix then); none on the desktop yet.
    std::function<bool()> portraitHold = [] { return false; };

    Q_INVOKABLE void choose(int tab);
    Q_INVOKABLE void chooseBar(int index) { choose(index); }
    // The shell's page refused a pop: the tab screens get the back request.
    Q_INVOKABLE void backRefused();
    // The file of the tab's screen; empty for the placeholder.
    Q_INVOKABLE QUrl tabScreen(int tab) const;
    // The shell is up: open what a notification left pending.
    Q_INVOKABLE void started();

    // Entry points of the notification flows (public for tests).
    QCoro::Task<> openPending();
    QCoro::Task<> openPendingScreen();
    QCoro::Task<bool> offerSwitch(QString profileId);
    QCoro::Task<> leaveForNotification(bool keepPlayers = false);
    bool fixScheduled() const { return m_fixScheduled; }

Q_SIGNALS:
    void viewChanged();
    void layoutChanged();
    void tabChanged();
    void mayPopChanged();
    void labelsChanged();

private:
    ShellCtx context() const;
    bool onScreen() const;
    bool mayFixNarrow() const;
    void maybeScheduleFix();
    void runFix(int scheduledTab);
    void hookRoute();
    void followServices();

    QPointer<QQuickItem> m_view;
    QPointer<ShellNav> m_nav;
    QPointer<FollowService> m_follows;
    ShellCtx m_ctx;
    QList<QMetaObject::Connection> m_links;
    QPointer<QObject> m_hookedRoute;
    double m_width = std::numeric_limits<double>::quiet_NaN();
    double m_railHeight = 0;
    double m_scale = 1.0;
    bool m_fixScheduled = false;
    bool m_started = false;
    std::optional<QString> m_switchedTo;
    bool m_offering = false;
    bool m_leaving = false;
};

}  // namespace vexo
