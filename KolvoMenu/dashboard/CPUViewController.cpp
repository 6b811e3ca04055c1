/*
 * Turns the latest CPU reading into three ring arcs and a centre figure, all shown by one
 * RadialView. The owner sets cpuDataModel and then calls updateRing(); setting the field alone
 * redraws nothing.
 */
#include "dashboard/CPUViewController.h"

#include "dashboard/RadialView.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"
#include "platform/Appearance.h"
#include "platform/NamedColor.h"
#include "platform/NotificationCenter.h"

#include <QLabel>

#include <algorithm>

namespace kolvo {

const QColor CPUViewController::kFirstColor = QColor(255, 128, 0);
const QColor CPUViewController::kSecondColor = QColor(0, 0, 255);
const QColor CPUViewController::kThirdColor = QColor(170, 170, 170);

CPUViewController::CPUViewController(QWidget* parent) : ViewController(parent), m_radialView(new RadialView)
{
    setObjectName(QStringLiteral("CPUViewController"));
    addSubview(this, m_radialView, {LayoutMode::fill()});
}

// Defined here because the header only forward-declares ObserverToken, and unique_ptr needs the
// complete type to delete it.
CPUViewController::~CPUViewController() = default;

void CPUViewController::viewDidLoad()
{
    setBackgroundColour(this, std::nullopt);
    m_radialView->describeLabel()->setText(QStringLiteral("CPU"));
    m_appearanceObserver = NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(Appearance::kChangedNotification), [this](const Notification&) {
            // No black fallback here: without "PrimaryText" the caption's colour is unset.
            setTextColour(m_radialView->describeLabel(), NamedColor::named(QStringLiteral("PrimaryText")));
        });
}

void CPUViewController::updateRing()
{
    // A missing reading counts as 0 and 0, lifted to 0.1 each: sum 0.2, grey 99.8. With user 30
    // and system 12 the sum is 42 and grey 58; the model's idle is not read.
    const double user = std::max(0.1, cpuDataModel ? cpuDataModel->user : 0.0);
    const double system = std::max(0.1, cpuDataModel ? cpuDataModel->system : 0.0);
    const double sum = user + system;
    m_radialView->viewComponents = {{user, kFirstColor}, {system, kSecondColor}, {100 - sum, kThirdColor}};
    m_radialView->percentAmount = sum;
    m_radialView->refresh();
}

} // namespace kolvo
