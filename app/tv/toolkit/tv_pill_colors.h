// The fill, border and text colours of TV buttons and chips, from the palette and the control's
// state. "Active" is focused and enabled: a focused but disabled control keeps its unfocused look.
#pragma once

#include "state/theme/app_palette.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexo {

class TvPillColors {
    Q_GADGET
    QML_VALUE_TYPE(tvPillColors)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
public:
    QColor background, border, foreground;
    bool operator==(const TvPillColors &) const = default;

    // The scrim form (over video) ignores `selected`.
    static TvPillColors of(const AppPalette &palette, bool focused, bool selected, bool enabled = true,
                           bool scrim = false);
};

// QML singleton `TvPill`.
class TvPill : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvPill)
    QML_SINGLETON
public:
    using QObject::QObject;
    static TvPill *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE vexo::TvPillColors of(const vexo::AppPalette &palette, bool focused, bool selected,
                                      bool enabled = true, bool scrim = false) const {
        return TvPillColors::of(palette, focused, selected, enabled, scrim);
    }
};

}  // namespace vexo
