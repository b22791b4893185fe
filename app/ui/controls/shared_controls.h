// The rules behind the toolbar controls the content screens share: the search field's change
// delay and hint choice, and the wheel and chevron scrolling of
// horizontal rows. Layout in SearchField.qml, ToolIcon.qml, SortButton.qml, MatchFilterButton.qml
// and WheelToHorizontal.qml (module "Vexo.Controls").
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

// The search field's state: every edit restarts a 140 ms delay; only the text of the last edit
// is reported. Clearing reports "" at once and drops a pending report.
class SearchDebounce : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
public:
    static constexpr qint64 kDelayMs = 140;

    explicit SearchDebounce(QObject *parent = nullptr);
    ~SearchDebounce() override;

    QString text() const { return m_text; }
    bool pending() const;

    Q_INVOKABLE void edited(const QString &text);
    Q_INVOKABLE void clear();
    // Drops a pending report (the field went away).
    Q_INVOKABLE void cancel();

    // Whether the long hint fits a field offered `width` (NaN or infinite: always).
    Q_INVOKABLE static bool longHintFits(const QString &hint, double width, double textScale = 1.0);
    static bool longHintFits(const QString &hint, double width, const QFont &font);

Q_SIGNALS:
    void textChanged();
    void pendingChanged();
    // What the owning screen hears: after the delay, or at once for a clear.
    void changed(const QString &text);

private:
    QString m_text;
    std::unique_ptr<ClockTimer> m_timer;
};

// The scroll rules of a horizontal row.
class RowScroll : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Where a wheel event moves the row, or none when the row leaves it alone (no vertical
    // delta, a mostly horizontal swipe, or already at that end).
    static std::optional<double> wheelTarget(double dx, double dy, double offset, double minExtent, double maxExtent);
    // The same for QML: NaN for none.
    Q_INVOKABLE static double wheel(double dx, double dy, double offset, double minExtent, double maxExtent);
    // A chevron's page: 0.8 of the viewport to the left or right, kept inside the extents.
    Q_INVOKABLE static double page(bool right, double offset, double viewport, double minExtent, double maxExtent);
    Q_INVOKABLE static bool showLeft(double offset, double minExtent) { return offset > minExtent + 0.5; }
    Q_INVOKABLE static bool showRight(double offset, double maxExtent) { return offset < maxExtent - 0.5; }
};

}  // namespace vexo
