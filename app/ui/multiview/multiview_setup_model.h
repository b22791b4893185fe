// The multiview's count and layout sheet: three count chips and one card per layout of the count.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <optional>

namespace vexo {

class MultiviewSetupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY changed)
    Q_PROPERTY(bool portrait READ portrait WRITE setPortrait NOTIFY changed)
    Q_PROPERTY(double glyphAspect READ glyphAspect WRITE setGlyphAspect NOTIFY changed)
    // Maps with "count", "label", "selected".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // Maps with "index", "label", "selected", "rects" (maps with left/top/right/bottom).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
public:
    explicit MultiviewSetupModel(QObject *parent = nullptr);
    int count() const { return m_count; }
    void setCount(int count);
    bool portrait() const { return m_portrait; }
    void setPortrait(bool on);
    double glyphAspect() const { return m_aspect; }
    void setGlyphAspect(double aspect);
    QVariantList chips() const;
    QVariantList cards() const;
    // Stores the count, the layout for the current orientation and the completed setup; the
    // sheet then closes with the count.
    Q_INVOKABLE int choose(int index);

Q_SIGNALS:
    void changed();

private:
    int m_count = 2;
    bool m_portrait = false;
    double m_aspect = 0.5625;
};

// Opens the sheet for `count` (none: the stored count); the chosen count, none when dismissed.
QCoro::Task<std::optional<int>> showMultiviewSetup(QPointer<QQuickItem> context, std::optional<int> count = std::nullopt);

}  // namespace vexo
