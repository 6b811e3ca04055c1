/*
 * Fills the network panel from interface records. viewDidLoad() makes the adapter view and the
 * appearance observer; until the view exists, both update methods leave without effect. A record
 * goes through the main dispatch before it reaches the labels, while recolouring runs directly in
 * the notification's callback.
 */
#include "dashboard/NetworkingViewController.h"

#include "dashboard/AdapterView.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"
#include "platform/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"

#include <QLabel>

namespace kolvo {

NetworkingViewController::NetworkingViewController(QWidget* parent) : ViewController(parent)
{
    setObjectName(QStringLiteral("NetworkingViewController"));
}

NetworkingViewController::~NetworkingViewController() = default;

void NetworkingViewController::viewDidLoad()
{
    setBackgroundColour(this, std::nullopt);
    m_adapterView = new AdapterView;
    addSubview(this, m_adapterView, {LayoutMode::fill()});
    m_appearanceObserver = NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(Appearance::kChangedNotification), [this](const Notification&) { updateAppearance(); });
}

void NetworkingViewController::updateAdapter(const std::optional<AdapterViewModel>& adapter)
{
    // The record is captured by value, since the caller's reference may be gone when the block
    // runs. The view is tested inside the block, so one made between the call and the run still
    // gets the record.
    dispatch::main(this, [this, adapter] {
        if (!adapter || !m_adapterView)
            return;
        m_adapterView->adapterModel = adapter;
        m_adapterView->updateLabels();
    });
}

void NetworkingViewController::updateAppearance()
{
    if (!m_adapterView)
        return;
    const std::optional<QColor> colour = NamedColor::named(QStringLiteral("PrimaryText"));
    for (QLabel* label : {m_adapterView->adapterIPAddressLabel(), m_adapterView->adapterNameLabel(),
                          m_adapterView->sentTXLabel(), m_adapterView->receivedTXLabel()})
        setTextColour(label, colour);
}

} // namespace kolvo
