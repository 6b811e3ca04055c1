/*
 * Turns a memory reading into three ring shares and a centre figure. The owner sets memoryInfo and
 * then calls updateRing(), which hands the shares to the radial view and has it refresh; the
 * appearance observer recolours the caption.
 */
#include "dashboard/MemoryViewController.h"

#include "dashboard/CPUViewController.h"
#include "dashboard/RadialView.h"
#include "extensions/Formatting.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"
#include "platform/Appearance.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"

#include <QLabel>

#include <cmath>

namespace kolvo {

MemoryViewController::MemoryViewController(QWidget* parent) : ViewController(parent), m_radialView(new RadialView)
{
    setObjectName(QStringLiteral("MemoryViewController"));
    addSubview(this, m_radialView, {LayoutMode::fill()});
}

MemoryViewController::~MemoryViewController() = default;

void MemoryViewController::viewDidLoad()
{
    setBackgroundColour(this, std::nullopt);
    m_radialView->describeLabel()->setText(QStringLiteral("RAM"));
    m_appearanceObserver = NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(Appearance::kChangedNotification), [this](const Notification&) {
            setTextColour(m_radialView->describeLabel(), NamedColor::named(QStringLiteral("PrimaryText")));
        });
}

void MemoryViewController::updateRing()
{
    if (!memoryInfo)
        return;
    const MemoryInfo& m = *memoryInfo;
    double used = 0, cached = 0, rest = 0;
    if (m.totalMemory > 0) {
        used = m.usedMemory / m.totalMemory * 100;
        cached = m.cachedMemory / m.totalMemory * 100;
        // With a total of 16, 8 used and 4 cached give 50, 25 and a rest of 25. The rest falls
        // below 0 when used and cached together exceed the total; the ring draws no arc for a
        // negative share.
        rest = 100 - (used + cached);
    }
    // The ring draws these clockwise from the top in this order.
    m_radialView->viewComponents = {{used, CPUViewController::kFirstColor},
                                    {cached, CPUViewController::kSecondColor},
                                    {rest, CPUViewController::kThirdColor}};
    m_radialView->percentAmount = rounded(used, 2);
    m_radialView->refresh();
}

} // namespace kolvo
