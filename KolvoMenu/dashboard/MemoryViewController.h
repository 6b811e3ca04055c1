#pragma once

#include "dashboard/MemoryInfo.h"
#include "platform/ViewController.h"

#include <memory>
#include <optional>

namespace kolvo {

class ObserverToken;
class RadialView;

// The memory panel: used memory and cache as shares of the total in a ring, used memory's
// share in the middle.
class MemoryViewController : public ViewController {
    Q_OBJECT
public:
    explicit MemoryViewController(QWidget* parent = nullptr);
    ~MemoryViewController() override;

    std::optional<MemoryInfo> memoryInfo;
    RadialView* radialView() const { return m_radialView; }

    // Recomputes the ring from memoryInfo and repaints it; without a reading it does nothing.
    // A total that is not above 0 has no shares: the ring then draws no arc and shows 0 %.
    virtual void updateRing();

protected:
    void viewDidLoad() override;

private:
    RadialView* m_radialView;
    std::unique_ptr<ObserverToken> m_appearanceObserver;
};

} // namespace kolvo
