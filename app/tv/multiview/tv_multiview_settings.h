// How the TV multiview opens: the number of tiles ("mvCount") and the layout of each count
// ("mvLayout" + count, with "mvSetupDone" once a layout was chosen). The chips' model reads
// the settings store at every change and writes only what the user changed.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vexo {

class SettingsStore;

class TvMultiviewChipsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int layout READ layout NOTIFY changed)
    // {kind, label} of the count's layouts, in the table's order.
    Q_PROPERTY(QVariantList layouts READ layouts NOTIFY changed)
    // The selected layout's tiles at its default ratios ({left, top, right, bottom}).
    Q_PROPERTY(QVariantList glyph READ glyph NOTIFY changed)
    Q_PROPERTY(bool offered READ offered CONSTANT)
public:
    explicit TvMultiviewChipsModel(QObject *parent = nullptr);

    // Tests hand in their own store (none: not loaded); the app's by default.
    std::function<SettingsStore *()> settings;

    int count() const;
    int layout() const;
    QVariantList layouts() const;
    QVariantList glyph() const;
    // The settings card shows nothing on "tizen".
    bool offered() const;

    Q_INVOKABLE void setCount(int n);
    Q_INVOKABLE void setLayout(int index);

Q_SIGNALS:
    void changed();
    // After a change: the new count, or that a layout was chosen.
    void countChosen(int count);
    void layoutChosen();

private:
    SettingsStore *store() const;
};

}  // namespace vexo
