// The state behind SubtitleOverlay.qml: follows one engine's subtitle lines and tracks, and
// gives the repaired text and the style to draw it with.
#pragma once

#include "player/subtitle_repair.h"
#include "data/stores/subtitle_style.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace vexo {

class EnginePlayer;

class SubtitleOverlayModel : public QObject {
    Q_OBJECT
    // An EnginePlayer, or a VideoOutput whose player is followed.
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QString encoding READ encoding WRITE setEncoding NOTIFY encodingChanged)
    // The stored form of the style ("subtitleStyle"); an empty map is the default style.
    Q_PROPERTY(QVariantMap style READ style WRITE setStyle NOTIFY styleChanged)
    // The interface's two-letter language, the hint of a code page guess.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY styleChanged)
    Q_PROPERTY(QColor boxColor READ boxColor NOTIFY styleChanged)  // transparent: no box
    Q_PROPERTY(int fontWeight READ fontWeight NOTIFY styleChanged)
    Q_PROPERTY(double baseFontSize READ baseFontSize NOTIFY styleChanged)
    Q_PROPERTY(double lineHeightFactor READ lineHeightFactor CONSTANT)
    // Maps with "x", "y", "blur" and "color"; empty without an outline.
    Q_PROPERTY(QVariantList shadows READ shadows NOTIFY styleChanged)
public:
    explicit SubtitleOverlayModel(QObject *parent = nullptr);

    QObject *player() const { return m_playerObject; }
    void setPlayer(QObject *player);
    QString encoding() const { return m_encoding; }
    void setEncoding(const QString &encoding);
    QVariantMap style() const { return m_styleMap; }
    void setStyle(const QVariantMap &style);
    QString language() const { return m_language; }
    void setLanguage(const QString &language);

    QString text() const { return m_text; }
    QColor textColor() const { return m_textStyle.color; }
    QColor boxColor() const { return m_textStyle.background.value_or(QColor(Qt::transparent)); }
    int fontWeight() const { return m_textStyle.weight; }
    double baseFontSize() const { return m_textStyle.fontSize; }
    double lineHeightFactor() const { return 1.4; }
    QVariantList shadows() const;

    // The factor the text is drawn at in a space of that size.
    Q_INVOKABLE double areaScale(double width, double height) const { return subtitleAreaScale(width, height); }

    const SubtitleStyle &subtitleStyle() const { return m_style; }

Q_SIGNALS:
    void playerChanged();
    void encodingChanged();
    void styleChanged();
    void textChanged();

private:
    void listen();
    void refresh();

    QPointer<QObject> m_playerObject;
    QPointer<EnginePlayer> m_engine;
    QMetaObject::Connection m_textConnection;
    QMetaObject::Connection m_trackConnection;
    QStringList m_lines;
    QString m_encoding = QStringLiteral("auto");
    QString m_language;
    QVariantMap m_styleMap;
    SubtitleStyle m_style;
    SubtitleTextStyle m_textStyle;
    SubtitleLineRepair m_repair;
    QString m_text;
};

}  // namespace vexo
