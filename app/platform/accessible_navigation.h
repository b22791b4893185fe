// Whether the user navigates with assistive technology (a screen reader). On Linux it is the
// accessibility bus's "ScreenReaderEnabled" of org.a11y.Status, read from the session bus and
// followed while the app runs. No bus, no service or a failed read all mean off.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace vexo {

class AccessibleNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY changed)
public:
    // The process-wide flag over the session bus; it starts reading when first asked for.
    static AccessibleNavigation *instance();
    // A flag over another bus (tests give a private one).
    explicit AccessibleNavigation(QDBusConnection bus, QObject *parent = nullptr);

    bool on() const { return m_forced.value_or(m_on); }
    // Tests pin the answer; none follows the bus again.
    void force(std::optional<bool> on);
    // Reads the flag again now (the answer arrives later).
    void refresh();

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void set(bool on);

    QDBusConnection m_bus;
    bool m_on = false;
    std::optional<bool> m_forced;
    int m_reads = 0;  // moves on with every read, so only the newest answer counts
};

}  // namespace vexo
