#pragma once

#include "dashboard/DiskViewDataModel.h"
#include "platform/ViewController.h"

#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace kolvo {

class DisksView;
class ObserverToken;

// The disks panel: one 40-high row per disk, the first on the panel's bottom edge and each
// further one above it.
class DisksViewController : public ViewController {
    Q_OBJECT
public:
    explicit DisksViewController(QWidget* parent = nullptr);
    ~DisksViewController() override;

    // The disks to show; absent until the dashboard first hands its list over.
    std::optional<std::vector<DiskViewDataModel>> diskViews;

    // Shows diskViews: nothing changes while it is absent. The rows are kept and refilled in
    // place while the list keeps its length (it arrives every second); rows are added or
    // removed only for the difference.
    virtual void updateDisks();

    // The rows, bottom first.
    const QList<DisksView*>& rows() const { return m_rows; }

    // Rows beyond this many are not made: they would lie far above any panel, and the list
    // comes from the server.
    static constexpr int kMaxRows = 64;

private:
    QList<DisksView*> m_rows;
    std::unique_ptr<ObserverToken> m_appearanceObserver;
};

} // namespace kolvo
