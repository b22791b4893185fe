// What the TV root view follows: the theme and backdrop of the settings (black and plain while
// they are not loaded), the screens' language, the adult lock's launch gate, the root navigator
// with its one route observer, and the consent gate the entry hands in. The navigator and the
// observer are process-wide, so a rebuilt root keeps its routes.
#pragma once

#include "tv/shell/tv_route_observer.h"

#include <QObject>
#include <QPointer>

namespace vexo {

class AppState;
class Navigator;

class TvRootModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int themeVariant READ themeVariant NOTIFY themeChanged)
    Q_PROPERTY(bool backdrop READ backdrop NOTIFY themeChanged)
    Q_PROPERTY(bool turkish READ turkish NOTIFY languageChanged)
    Q_PROPERTY(bool gateUp READ gateUp NOTIFY gateUpChanged)
    Q_PROPERTY(QObject *navigator READ navigatorObject CONSTANT)
    Q_PROPERTY(QObject *routes READ routesObject CONSTANT)
    Q_PROPERTY(QObject *consentGate READ consentGate NOTIFY consentGateChanged)
public:
    static TvRootModel *instance();
    TvRootModel();
    ~TvRootModel() override;

    // Follows the state's settings, the adult lock and the language; called before the root shows.
    void attach(AppState *state);

    Navigator *navigator() const { return m_navigator; }
    TvRouteObserver *routes() const { return m_routes; }
    QObject *consentGate() const { return m_consentGate; }
    void setConsentGate(QObject *gate);

    int themeVariant() const { return m_themeVariant; }
    bool backdrop() const { return m_backdrop; }
    bool turkish() const { return m_turkish; }
    bool gateUp() const { return m_gateUp; }

Q_SIGNALS:
    void themeChanged();
    void languageChanged();
    void gateUpChanged();
    void consentGateChanged();

private:
    QObject *navigatorObject() const;
    QObject *routesObject() const { return m_routes; }
    void readLooks();
    void setGateUp(bool up);
    void setTurkish(bool on);

    Navigator *m_navigator;
    TvRouteObserver *m_routes;
    QPointer<QObject> m_consentGate;
    QPointer<AppState> m_state;
    QMetaObject::Connection m_themeLink, m_backdropLink, m_lockLink;
    int m_themeVariant = 0;  // black until the settings say otherwise
    bool m_backdrop = false;
    bool m_turkish = false;
    bool m_gateUp = false;
};

}  // namespace vexo
