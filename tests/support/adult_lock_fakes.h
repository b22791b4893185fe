// In-memory stand-ins for the adult lock's PIN record store and settings, for tests of the lock
// and of its users.
#pragma once

#include "features/adult_lock.h"

#include <QHash>
#include <QString>

namespace vexo::test {

class MemoryPinStore : public PinRecordStore {
public:
    QHash<QString, QString> values;
    QCoro::Task<ReadResult> read(QString key) override {
        ReadResult r{.ok = true, .value = {}};
        if (values.contains(key))
            r.value = values.value(key);
        co_return r;
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        values.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override {
        values.remove(key);
        co_return true;
    }
};

// The lock's three settings as plain fields; they read as loaded unless a test says otherwise.
class MemoryLockSettings : public AdultLockSettings {
public:
    MemoryLockSettings(bool showAdult = false, bool pinAtLaunch = false, bool pinSet = false)
        : show(showAdult), atLaunch(pinAtLaunch), set(pinSet) {}
    bool isLoaded = true;
    bool show, atLaunch, set;
    bool loaded() const override { return isLoaded; }
    bool showAdult() const override { return show; }
    void setShowAdult(bool on) override { show = on; }
    bool pinAtLaunch() const override { return atLaunch; }
    void setPinAtLaunch(bool on) override { atLaunch = on; }
    bool pinSet() const override { return set; }
    void setPinSet(bool on) override { set = on; }
};

}  // namespace vexo::test
