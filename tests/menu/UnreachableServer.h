#pragma once

// A server file for the menu's offscreen suites: port 1 and no key file, so its tunnel fails at
// once and its row is masked.
#include "platform/DataFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kolvo::test {

inline void writeUnreachableServer(const QString& file, const QString& name)
{
    QDir().mkpath(DataFolders::servers());
    QFile f(DataFolders::servers() + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"remoteName", name},
                                      {"remoteAddress", "127.0.0.1"},
                                      {"userName", "admin"},
                                      {"sshPort", 1},
                                      {"privateKey", TestHome::path() + "/no-such-key"},
                                      {"connectionProtocol", "privateKey"}})
                .toJson(QJsonDocument::Compact));
}

} // namespace kolvo::test
