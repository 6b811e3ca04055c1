#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>

class QSystemTrayIcon;

namespace kolvo {

// The program's icon in the system tray (over QSystemTrayIcon). A left click is the button
// press; the icon has no context menu. Main thread.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    // Whether a tray host is there to show the icon.
    static bool isAvailable();

    void setImage(const QIcon& icon);
    QIcon image() const;
    void setToolTip(const QString& text);
    void setVisible(bool visible);
    bool isVisible() const;
    // The icon's place on screen; empty when the tray host does not tell.
    QRect geometry() const;

Q_SIGNALS:
    void pressed();

private:
    QSystemTrayIcon* m_icon;
};

} // namespace kolvo
