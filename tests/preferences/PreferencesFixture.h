// What the preferences suites share: server files written straight into the servers folder,
// the notifications posted, and the alert a window shows.
#pragma once

#include "menu/Notifications.h"
#include "menu/RemoteManager.h"
#include "platform/Application.h"
#include "platform/DataFolders.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kolvo::test {

inline QString serverPath(const QString& file)
{
    return DataFolders::servers() + "/" + file;
}

// A server file; extra keys are merged into the record.
inline void writeServerFile(const QString& file, const QString& name, QJsonObject extra = {})
{
    QDir().mkpath(DataFolders::servers());
    QJsonObject record{{"remoteName", name},
                       {"remoteAddress", "127.0.0.1"},
                       {"userName", "admin"},
                       {"sshPort", 1},
                       {"privateKey", TestHome::path() + "/no-such-key"},
                       {"connectionProtocol", "privateKey"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    QFile f(serverPath(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// Every "didChangeServers" posted while it lives, as the one user-info key it carried.
class ServerChanges {
public:
    ServerChanges()
        : m_token(NotificationCenter::defaultCenter().observe(kDidChangeServers, [this](const Notification& n) {
              m_posted << (n.userInfo.size() == 1 && n.userInfo.first().toString().isEmpty()
                               ? n.userInfo.firstKey()
                               : QStringLiteral("<%1 keys>").arg(n.userInfo.size()));
          }))
    {
    }
    const QStringList& posted() const { return m_posted; }
    void clear() { m_posted.clear(); }

private:
    QStringList m_posted;
    std::unique_ptr<ObserverToken> m_token;
};

// The alert shown as a sheet on a window, if any.
inline QMessageBox* alertOn(QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

inline void answerAlert(QMessageBox* box, const QString& button)
{
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == button) {
            b->click();
            QApplication::processEvents();
            return;
        }
    }
    ADD_FAILURE() << "no button " << button.toStdString();
}

// A pane of its own, loaded and shown at the given size.
template <typename Pane> std::unique_ptr<Pane> shownPane(QSize size)
{
    auto pane = std::make_unique<Pane>();
    pane->resize(size);
    pane->show();
    QApplication::processEvents();
    return pane;
}

class PreferencesTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KOLVO_TUNNEL_SCOPE", TestHome::path().toUtf8());
        QDir(DataFolders::servers()).removeRecursively();
        UserDefaults::store()->clear();
        RemoteManager::shared().documents();
        Application::setActivationPolicy(Application::ActivationPolicy::accessory);
    }
    void TearDown() override
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace kolvo::test
