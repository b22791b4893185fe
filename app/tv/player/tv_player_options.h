// The TV player's options panel: one list on the right with the quality variants of a live
// channel, audio and subtitle tracks with their delays, subtitle size, picture shape, speed, the
// sleep timer and the player's actions. The model builds the rows from its inputs and what the
// video reports; the QML draws them and hands back the key of the control pressed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

class QQuickItem;

namespace vexo {

class AppLocalizations;
class SettingsStore;
class TvVideo;
struct TvTrack;

// "English · SDH"; the raw language when it is no known code; "Track 3" with neither.
QString tvTrackName(const AppLocalizations &l10n, const TvTrack &track);

// One step of a delay: clamped to ±limit and rounded to one decimal by its text.
double tvDelayStep(double value, double step, double limit);

struct TvOptionsInputs {
    std::function<TvVideo *()> video;
    std::function<double()> audioDelay;
    std::function<void(double)> storeAudioDelay;
    std::function<double()> subDelay;
    std::function<void(double)> storeSubDelay;
    // None on live pages (no speed section).
    std::function<std::optional<double>()> speed;
    std::function<void(double)> storeSpeed;
    QStringList sources;
    std::function<int()> currentSource;
    std::function<void(int)> onSource;
    std::function<std::optional<int>()> busySource;
    bool focusSources = false;
    std::optional<QString> prevLabel, nextLabel;
    bool nextEnabled = false;
    std::optional<QString> recordLabel, bufferLabel;
    bool showGuide = false, showMultiview = false, showNetSub = false, showOnline = false, endOfTitle = false;
    std::function<SettingsStore *()> settings;  // none while not loaded
    QString platformTag;
};

class TvPlayerOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString sleepCaption READ sleepCaption NOTIFY sleepChanged)
    Q_PROPERTY(QString scrimLabel READ scrimLabel CONSTANT)
    Q_PROPERTY(QString initialFocus READ initialFocus NOTIFY rowsChanged)
public:
    explicit TvPlayerOptions(TvOptionsInputs inputs, QObject *parent = nullptr);

    // Each row: kind ("title", "navs", "empty", "heading", "choice", "step", "chips", "note",
    // "sleep", "action", "gap") with its fields; controls carry a `key`.
    QVariantList rows() const { return m_rows; }
    QString sleepCaption() const;
    QString scrimLabel() const;
    // The key of the control that takes the first focus; empty when none asks.
    QString initialFocus() const { return m_autofocus; }
    const TvOptionsInputs &inputs() const { return m_in; }

    // OK on the control with this key; false when no control has it.
    Q_INVOKABLE bool press(const QString &key);
    // Back: the panel closes with no action.
    Q_INVOKABLE void cancel();
    // Reads everything again; the player calls it when its values change.
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void rowsChanged();
    void sleepChanged();
    // The panel is done: an action id, or an invalid value for none.
    void finished(const QVariant &action);

private:
    void watchVideo();
    void close(const QString &action);

    TvOptionsInputs m_in;
    QPointer<TvVideo> m_watched;
    QMetaObject::Connection m_videoLink;
    QVariantList m_rows;
    QString m_autofocus;
    QHash<QString, std::function<void()>> m_actions;
    bool m_done = false;
};

}  // namespace vexo
