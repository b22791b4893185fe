// The TV host's side of "vexotv/storage" as a script: each method answers what the test set
// (none: the call fails), document trees and files by URI; attached to the app's host link.
#pragma once

#include "features/storage/tv_storage.h"
#include "platform/host_link.h"

#include <vexo/abi/method_channel.h>

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVariant>

namespace vexo::test {

struct StorageScript {
    abi::Messenger messenger;
    QHash<QString, QVariant> answers;
    QHash<QString, QVariantList> documents;  // tree or folder URI → document records
    QHash<QString, QByteArray> files;        // document URI → bytes
    QStringList calls;

    StorageScript() {
        messenger.setHandler(abi::Side::Host, QString::fromLatin1(TvStorage::kChannel),
                             [this](const abi::MethodCall &c, abi::Reply reply) {
                                 calls << c.method;
                                 const QString uri = c.arguments.toMap().value(QStringLiteral("uri")).toString();
                                 if (c.method == QLatin1String("listDocuments") && documents.contains(uri)) {
                                     reply(abi::MethodResult::success(documents.value(uri)));
                                 } else if (c.method == QLatin1String("readDocument") && files.contains(uri)) {
                                     const int max = c.arguments.toMap().value(QStringLiteral("max")).toInt();
                                     reply(abi::MethodResult::success(files.value(uri).left(max)));
                                 } else if (answers.contains(c.method)) {
                                     reply(abi::MethodResult::success(answers.value(c.method)));
                                 } else {
                                     reply(abi::MethodResult::error(QStringLiteral("Failed"), QStringLiteral("not scripted")));
                                 }
                             });
        HostLink::attachMessenger(&messenger);
    }
    ~StorageScript() { HostLink::detach(); }
};

}  // namespace vexo::test
