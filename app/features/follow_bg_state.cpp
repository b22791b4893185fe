/*
 * Keeps episode counts and adult series lists as entries of one JSON object: each count sits at
 * the top level, and each profile's list under "adult". The setters change only the map in memory,
 * so load() has to be awaited before use and flush() after changes to store them.
 */
#include "features/follow_bg_state.h"

#include <QDir>

#include <algorithm>

namespace vexo {

FollowBgState::FollowBgState(const QString &folder) : m_file(QDir(folder).filePath(QString::fromLatin1(kFileName)), 0) {}

QSet<QString> FollowBgState::adult(const QString &profileId) const {
    QSet<QString> out;
    const Json &root = m_file.map();
    const auto top = root.find("adult");
    if (top == root.end() || !top->is_object())
        return out;
    const auto list = top->find(profileId.toStdString());
    if (list == top->end() || !list->is_array())
        return out;
    for (const Json &v : *list)
        out.insert(v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump()));
    return out;
}

void FollowBgState::setAdult(const QString &profileId, const QSet<QString> &seriesIds) {
    Json &root = m_file.map();
    if (!root.contains("adult") || !root["adult"].is_object())
        root["adult"] = Json::object();
    // QSet has no fixed order, so the ids are sorted to give the same list for the same set. They
    // sort as text: "10" comes before "9".
    QStringList ids(seriesIds.begin(), seriesIds.end());
    std::sort(ids.begin(), ids.end());
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(id.toStdString());
    root["adult"][profileId.toStdString()] = std::move(list);
}

qint64 FollowBgState::count(const QString &profileId, const QString &seriesId) const {
    const Json &root = m_file.map();
    const auto it = root.find((profileId + QLatin1Char(':') + seriesId).toStdString());
    if (it == root.end() || !it->is_number())
        return 0;
    // A fraction is cut towards zero: 12.9 gives 12.
    return it->is_number_integer() ? it->get<qint64>() : qint64(it->get<double>());
}

void FollowBgState::setCount(const QString &profileId, const QString &seriesId, qint64 n) {
    m_file.map()[(profileId + QLatin1Char(':') + seriesId).toStdString()] = n;
}

}  // namespace vexo
