#pragma once

#include "dashboard/CPUDataModel.h"
#include "platform/ViewController.h"

#include <QColor>

#include <memory>
#include <optional>

namespace kolvo {

class ObserverToken;
class RadialView;

// The CPU panel: user and system time as the first two arcs of a ring, the rest in grey, and
// their sum in the middle.
class CPUViewController : public ViewController {
    Q_OBJECT
public:
    explicit CPUViewController(QWidget* parent = nullptr);
    ~CPUViewController() override;

    std::optional<CPUDataModel> cpuDataModel;
    RadialView* radialView() const { return m_radialView; }

    // Recomputes the ring from cpuDataModel and repaints it. Each share is at least 0.1, so
    // the ring shows even an idle server.
    virtual void updateRing();

    // The ring's fixed colours: orange, blue and light grey.
    static const QColor kFirstColor, kSecondColor, kThirdColor;

protected:
    void viewDidLoad() override;

private:
    RadialView* m_radialView;
    std::unique_ptr<ObserverToken> m_appearanceObserver;
};

} // namespace kolvo
