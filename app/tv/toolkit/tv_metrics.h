// The TV's sizes and text styles: every TV size is written in units of a 1280-wide screen and
// scaled by the window's width alone; text uses only the twelve TV styles.
#pragma once

#include "state/theme/app_palette.h"

#include <QObject>
#include <QStringView>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

namespace vexo {

struct TvScale {
    static constexpr double kDesignWidth = 1280;
    // x design units on a screen `screenWidth` logical pixels wide; a screen without a width yet
    // counts as the design width.
    static double px(double x, double screenWidth);
};

struct TvInsets {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TvInsets &) const = default;
};

struct TvSafeArea {
    // The padding of full-screen TV pages.
    static TvInsets tvSafe(double screenWidth);
    // A side panel: the wide margin on the screen-edge side.
    static TvInsets tvPanelPadding(bool atLeftEdge, double screenWidth);
};

struct TvTextStyle {
    const char *name;
    double size;        // design units
    int weight;         // 0: none set
    bool secondary;     // the palette's secondary text colour, else the primary one
    double lineHeight;  // 0: the font's own
};

const std::array<TvTextStyle, 12> &tvTextStyles();
// The style of that name, or null.
const TvTextStyle *tvTextStyle(QStringView name);

// QML singleton `TvMetrics`: the tables above for the TV's QML (`TvScale`, `TvSafeArea`, `TvText`).
class TvMetrics : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvMetrics)
    QML_SINGLETON
public:
    using QObject::QObject;
    static TvMetrics *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE double px(double x, double screenWidth) const { return TvScale::px(x, screenWidth); }
    // {left, top, right, bottom} in logical pixels.
    Q_INVOKABLE QVariantMap safe(double screenWidth) const;
    Q_INVOKABLE QVariantMap panelPadding(bool atLeftEdge, double screenWidth) const;
    // {size (design units), weight (0: none), secondary, lineHeight (0: none)}; the body style
    // with a warning for an unknown name.
    Q_INVOKABLE QVariantMap style(const QString &name) const;
};

}  // namespace vexo
