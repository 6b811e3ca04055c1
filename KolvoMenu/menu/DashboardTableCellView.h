#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace kolvo {

class DashboardViewController;
class Remote;

// The popover row that hosts one server's dashboard. Main thread only.
class DashboardTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardTableCellView(QWidget* parent = nullptr);
    ~DashboardTableCellView() override;

    // Installs a fresh dashboard for the server: its record is set before the dashboard's view
    // loads, so the dashboard finds its server when it sets itself up. The earlier dashboard's
    // sockets are dropped and it is deleted on a later turn.
    void configure(const std::shared_ptr<Remote>& remote);
    // Takes the dashboard's view out and forgets the server; the dashboard stays until the next
    // configure().
    void prepareForReuse();

    DashboardViewController* dashboardVC() const { return m_dashboardVC; }
    const std::shared_ptr<Remote>& remote() const { return m_remote; }

private:
    QPointer<DashboardViewController> m_dashboardVC;
    std::shared_ptr<Remote> m_remote;
};

// The only server row when there is no server.
class EmptyTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyTableCellView(QWidget* parent = nullptr);
};

} // namespace kolvo
