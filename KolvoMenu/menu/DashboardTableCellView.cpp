/*
 * Builds the popover's server rows and the placeholder for an empty list. A dashboard cell shows
 * one dashboard at a time: configure() retires the earlier one and installs another for the given
 * server, and prepareForReuse() hides it and lets go of the server.
 */
#include "menu/DashboardTableCellView.h"

#include "dashboard/DashboardViewController.h"
#include "extensions/LayoutMode.h"
#include "model/Remote.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace kolvo {

DashboardTableCellView::DashboardTableCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DashboardTableCellView"));
}

DashboardTableCellView::~DashboardTableCellView() = default;

void DashboardTableCellView::configure(const std::shared_ptr<Remote>& remote)
{
    m_remote = remote;
    if (m_dashboardVC) {
        // The sockets are dropped here because deleteLater() keeps the old dashboard alive until
        // the event loop runs again.
        m_dashboardVC->dropSockets();
        m_dashboardVC->hide();
        m_dashboardVC->deleteLater();
    }
    auto* dashboard = new DashboardViewController;
    dashboard->remote = remote;
    dashboard->loadViewIfNeeded();
    addSubview(this, dashboard, {LayoutMode::fill()});
    // Qt leaves a child hidden when it is added to a parent that is already visible, so it is
    // shown explicitly.
    dashboard->show();
    m_dashboardVC = dashboard;
}

void DashboardTableCellView::prepareForReuse()
{
    // The dashboard stays a child of the cell, so it goes with it, but shows no more.
    if (m_dashboardVC)
        m_dashboardVC->hide();
    m_remote.reset();
}

EmptyTableCellView::EmptyTableCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EmptyTableCellView"));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/com.vestrel.KolvoMenu/MenubarIcon.png")).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("No servers yet"), this);
    text->setObjectName(QStringLiteral("emptyLabel"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(text);
}

} // namespace kolvo
