// The subtitle and audio sheets of the player views and the text encoding picker: what each
// row says and marks, read anew from the engine, the view's session and the settings.
#pragma once

#include "player/subtitle_session.h"
#include "data/stores/subtitle_style.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <functional>
#include <optional>

namespace vexo {

class EnginePlayer;
class SettingsStore;

class SubtitleSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY rebuilt)
    // Maps with "kind" ("off", "track" or "file"), "id", "label" and "marked".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rebuilt)
    Q_PROPERTY(bool allowFile MEMBER m_allowFile CONSTANT)
    Q_PROPERTY(bool fromNetwork MEMBER m_fromNetwork CONSTANT)
    Q_PROPERTY(bool fromOnline MEMBER m_fromOnline CONSTANT)
    Q_PROPERTY(QString encodingId READ encodingId NOTIFY rebuilt)
    Q_PROPERTY(QString encodingLabel READ encodingLabel NOTIFY rebuilt)
    Q_PROPERTY(QString delayValue READ delayValue NOTIFY rebuilt)
    Q_PROPERTY(QString scaleValue READ scaleValue NOTIFY rebuilt)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY rebuilt)
    Q_PROPERTY(bool canGrow READ canGrow NOTIFY rebuilt)
public:
    struct Options {
        bool allowFile = false;
        bool fromNetwork = false;
        bool fromOnline = false;
    };

    SubtitleSheetModel(QPointer<EnginePlayer> player, QPointer<SubtitleSession> session, SettingsStore *settings,
                       std::optional<QString> openingSid, Options options, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QVariantList rows() const { return m_rows; }
    QString encodingId() const;
    QString encodingLabel() const;
    QString delayValue() const;
    QString scaleValue() const;
    bool canShrink() const;
    bool canGrow() const;

    // A track row ("no" for off) or the file row.
    Q_INVOKABLE void pick(const QString &kind, const QString &id);
    Q_INVOKABLE void stepDelay(double step);
    Q_INVOKABLE void stepScale(double step);
    Q_INVOKABLE QString delayTooltip(double step) const;
    // After the encoding picker: stores a new id and decodes the file again.
    Q_INVOKABLE void chooseEncoding(const QString &id);
    // The style sheet over this one; the host redraws when it closes.
    Q_INVOKABLE void openStyle(QQuickItem *context);
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void rebuilt();
    // The host view should redraw (tracks, encoding, size or style changed).
    void changed();

private:
    QCoro::Task<> run(QCoro::Task<> task, bool notifyHost);

    QPointer<EnginePlayer> m_player;
    QPointer<SubtitleSession> m_session;
    SettingsStore *m_settings;
    std::optional<QString> m_openingSid;
    bool m_allowFile;
    bool m_fromNetwork;
    bool m_fromOnline;
    QString m_title;
    QVariantList m_rows;
};

class AudioSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY rebuilt)
    // Maps with "id", "label" and "marked".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rebuilt)
    Q_PROPERTY(QString delayValue READ delayValue NOTIFY rebuilt)
public:
    AudioSheetModel(QPointer<EnginePlayer> player, QPointer<AudioDelay> delay, std::optional<QString> openingAid,
                    QObject *parent = nullptr);

    QString title() const { return m_title; }
    QVariantList rows() const { return m_rows; }
    QString delayValue() const;

    Q_INVOKABLE void stepDelay(double step);
    Q_INVOKABLE QString delayTooltip(double step) const;
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void rebuilt();

private:
    QPointer<EnginePlayer> m_player;
    QPointer<AudioDelay> m_delay;
    std::optional<QString> m_openingAid;
    QString m_title;
    QVariantList m_rows;
};

// The subtitle style sheet: every change is stored at once; the overlay of every player follows.
class SubtitleStyleSheetModel : public QObject {
    Q_OBJECT
    // Maps with "value" (the ARGB value), "color", "selected", "none" and "label".
    Q_PROPERTY(QVariantList textSwatches READ textSwatches NOTIFY styleChanged)
    Q_PROPERTY(QVariantList backgroundSwatches READ backgroundSwatches NOTIFY styleChanged)
    // The stored form, for the preview's SubtitleOverlay-like drawing.
    Q_PROPERTY(QColor textColor READ textColor NOTIFY styleChanged)
    Q_PROPERTY(QColor boxColor READ boxColor NOTIFY styleChanged)
    Q_PROPERTY(bool outline READ outline NOTIFY styleChanged)
    Q_PROPERTY(bool bold READ bold NOTIFY styleChanged)
    Q_PROPERTY(double previewFontSize READ previewFontSize NOTIFY styleChanged)
    Q_PROPERTY(QVariantList shadows READ shadows NOTIFY styleChanged)
    Q_PROPERTY(QString scaleValue READ scaleValue NOTIFY styleChanged)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY styleChanged)
    Q_PROPERTY(bool canGrow READ canGrow NOTIFY styleChanged)
public:
    explicit SubtitleStyleSheetModel(SettingsStore *settings, QObject *parent = nullptr);

    QVariantList textSwatches() const;
    QVariantList backgroundSwatches() const;
    QColor textColor() const;
    QColor boxColor() const;
    bool outline() const;
    bool bold() const;
    double previewFontSize() const;
    QVariantList shadows() const;
    QString scaleValue() const;
    bool canShrink() const;
    bool canGrow() const;

    Q_INVOKABLE void pickText(double value);
    Q_INVOKABLE void pickBackground(double value);
    Q_INVOKABLE void setOutline(bool on);
    Q_INVOKABLE void setBold(bool on);
    Q_INVOKABLE void stepScale(double step);
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void styleChanged();

private:
    SubtitleStyle style() const;
    void store(const SubtitleStyle &style);
    SettingsStore *m_settings;
};

// "1A237E": the colour of an ARGB value without its alpha.
QString swatchHex(quint32 argb);

QCoro::Task<> showSubtitleStyleSheet(QPointer<QQuickItem> context, SettingsStore *settings);

// Rows of the encoding picker: "id", "label", "marked".
QVariantList subtitleEncodingRows(const QString &current);
// "Subtitle delay +0.1 s", "Audio delay −1 s" (with the minus sign).
QString delayStepTooltip(const QString &prefix, double step);

struct SubtitleSheetHost {
    QPointer<QQuickItem> context;
    QPointer<EnginePlayer> player;
    QPointer<SubtitleSession> session;
    SettingsStore *settings = nullptr;
    bool allowFile = false;
    std::function<void()> onChanged;
    // The device file picker: a path, or none after a cancel.
    std::function<QCoro::Task<std::optional<QString>>()> pickFile;
    std::function<QCoro::Task<std::optional<ExternalSubtitle>>()> fromNetwork;
    std::function<QCoro::Task<std::optional<ExternalSubtitle>>()> fromOnline;
};

QCoro::Task<> showSubtitleSheet(SubtitleSheetHost host);

// QML singleton `PlayerSheets`: the encoding picker with a callback (the id, or undefined).
class PlayerSheetsBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void pickSubtitleEncoding(QQuickItem *context, const QString &current, const QJSValue &done);
};
QCoro::Task<std::optional<QString>> pickSubtitleEncoding(QPointer<QQuickItem> context, QString current);
QCoro::Task<> showAudioSheet(QPointer<QQuickItem> context, QPointer<EnginePlayer> player, QPointer<AudioDelay> delay);

}  // namespace vexo
