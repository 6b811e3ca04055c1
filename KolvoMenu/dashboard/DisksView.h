#pragma once

#include "dashboard/DiskViewDataModel.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace kolvo {

class DiskBar;

// One row of the disks panel: the disk's path and its used and total size above a bar of the
// used percentage. The path comes from the server: shown as plain text.
class DisksView : public QWidget {
    Q_OBJECT
public:
    explicit DisksView(QWidget* parent = nullptr);

    QLabel* diskNameLabel() const { return m_diskNameLabel; }
    DiskBar* diskBar() const { return m_diskBar; }
    QLabel* diskUsageLabel() const { return m_diskUsageLabel; }

    std::optional<DiskViewDataModel> dataModel;

    // Stores the record and fills the row from it.
    virtual void configure(const DiskViewDataModel& model);

    // used ÷ total as a whole percentage, halves to even (12.5 gives 12, 13.5 gives 14), kept
    // within 0..100; 0 when total is not above 0.
    static int usedPercent(qint64 usedBytes, qint64 totalBytes);

    static constexpr int kRowHeight = 40;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void keepNameInSight();

    QLabel* m_diskNameLabel;
    DiskBar* m_diskBar;
    QLabel* m_diskUsageLabel;
};

} // namespace kolvo
