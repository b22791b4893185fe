// The guide sheet of a live channel: its programmes from now on, each with its start, length and
// end, "Now" on the one that runs and a reminder bell on the ones to come. A bell tap sets or
// removes the reminder and redraws only the sheet.
#pragma once

#include "data/catalog/catalog.h"
#include "data/catalog/epg_program.h"
#include "player/live_guide.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <functional>
#include <memory>

namespace vexo {

class UserStore;

class PlayerGuideModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool empty READ empty CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    // Maps with "time", "title", "subtitle", "started" and "reminded".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int timeWidth READ timeWidth CONSTANT)
    Q_PROPERTY(QString bellTip READ bellTip CONSTANT)
    Q_PROPERTY(QString nowText READ nowText CONSTANT)
public:
    PlayerGuideModel(ChannelPtr channel, std::vector<EpgProgram> programs, QObject *parent = nullptr);
    ~PlayerGuideModel() override;

    QString title() const;
    bool empty() const { return m_programs.empty(); }
    QString emptyText() const;
    QVariantList rows() const;
    int timeWidth() const;
    QString bellTip() const;
    QString nowText() const;

    // Sets or removes the reminder of the row's programme, then toasts what happened.
    Q_INVOKABLE void toggle(int row);

    // Sets (true) or removes (false) a reminder; by default the follow service's.
    std::function<QCoro::Task<bool>(ChannelPtr, EpgProgram)> toggleReminder;
    // The user store whose reminders mark the bells; by default the app state's.
    std::function<UserStore *()> store;
    // Whether the screen that opened the sheet is still there (toasts only then).
    std::function<bool()> mounted;

Q_SIGNALS:
    void rowsChanged();

private:
    QCoro::Task<> run(int row);

    ChannelPtr m_channel;
    std::vector<EpgProgram> m_programs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo
