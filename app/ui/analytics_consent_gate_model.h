// When and how the desktop asks for usage-analytics consent: a welcome page on the very first
// run, otherwise one dialog once the home page is on top, nothing plays and the start delay is
// over. The view reports whether its page is the current route; the question comes once a run.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace vexo {

class ClockTimer;
class SettingsStore;

// Stores the choice when the settings store is loaded; nothing otherwise.
void saveAnalyticsConsent(SettingsStore *settings, bool allowed, const QString &via);
// The consent gate's playback test: a playback screen is open.
bool phonePlaybackOpen();

class AnalyticsConsentGateModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool firstRun READ firstRun NOTIFY firstRunChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
public:
    static constexpr qint64 kDelayMs = 2000;

    explicit AnalyticsConsentGateModel(QObject *parent = nullptr);
    ~AnalyticsConsentGateModel() override;

    // None: the settings are not loaded, the question is treated as answered.
    void setSettings(SettingsStore *settings) { m_settings = settings; }
    SettingsStore *settings() const { return m_settings; }
    void setDelayMs(qint64 ms) { m_delayMs = ms; }
    std::function<bool()> playbackOpen = phonePlaybackOpen;

    bool firstRun() const { return m_firstRun; }
    bool waiting() const { return m_waiting; }

    // The gate page appeared: reads how to ask and starts the delay.
    Q_INVOKABLE void start();
    // The page's route became current or covered, a dialog closed, a playback ended.
    Q_INVOKABLE void surroundingsChanged() { schedule(); }
    // The view's answer to checkRequested: whether the gate's own route is on top.
    Q_INVOKABLE void check(bool routeCurrent);
    // The welcome page stored a choice.
    Q_INVOKABLE void welcomeDone();
    Q_INVOKABLE void saveConsent(bool allowed, const QString &via);
    // The gate page went away.
    Q_INVOKABLE void stop() { stopWaiting(); }

Q_SIGNALS:
    void firstRunChanged();
    void waitingChanged();
    // The view answers with check(routeCurrent).
    void checkRequested();
    // Show the consent dialog now.
    void askRequested();

private:
    void schedule();
    void stopWaiting();
    void setWaiting(bool on);

    QPointer<SettingsStore> m_settings;
    qint64 m_delayMs = kDelayMs;
    bool m_started = false;
    bool m_firstRun = false;
    bool m_waiting = false;
    bool m_delayPassed = false;
    bool m_scheduled = false;
    std::unique_ptr<ClockTimer> m_timer;
};

}  // namespace vexo
