/*
 * Translates a subtitle style into engine properties, padding colours to eight hex digits so that
 * a zero alpha survives: 0x00FFFFFF becomes "#00FFFFFF".
 */
#include "player/subtitle_engine_style.h"

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// The engine writes colours as "#AARRGGBB".
QString engineColor(quint32 argb) { return u"#"_s + QString::number(argb, 16).rightJustified(8, u'0').toUpper(); }

}  // namespace

QList<QPair<QString, QString>> subtitleEngineProperties(const SubtitleStyle &style) {
    // The outline is switched by its width; its colour is sent either way.
    return {
        {u"sub-scale"_s, QString::number(style.scale(), 'f', 2)},
        {u"sub-color"_s, engineColor(style.textColor())},
        {u"sub-back-color"_s, engineColor(style.backgroundColor())},
        {u"sub-border-size"_s, style.outline() ? u"3"_s : u"0"_s},
        {u"sub-border-color"_s, engineColor(style.outlineColor())},
        {u"sub-bold"_s, style.bold() ? u"yes"_s : u"no"_s},
    };
}

}  // namespace vexo
