// "follow_bg.json": the highest episode count seen per profile and series, and the followed series
// the app last saw as adult. Shared by the check in the app and the background check; each writes
// its whole object and the last writer wins.
#pragma once

#include "core/json_file.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

namespace vexo {

class FollowBgState {
public:
    static constexpr const char *kFileName = "follow_bg.json";

    explicit FollowBgState(const QString &folder);

    QCoro::Task<> load() { return m_file.load(); }
    QCoro::Task<> flush() { return m_file.flush(); }

    // The series ids of the profile under "adult"; non-text elements by their text form.
    QSet<QString> adult(const QString &profileId) const;
    void setAdult(const QString &profileId, const QSet<QString> &seriesIds);

    // The count under profile id + ":" + series id; 0 when absent.
    qint64 count(const QString &profileId, const QString &seriesId) const;
    void setCount(const QString &profileId, const QString &seriesId, qint64 n);

    const Json &data() const { return m_file.map(); }

private:
    JsonFile m_file;
};

}  // namespace vexo
