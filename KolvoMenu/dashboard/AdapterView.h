#pragma once

#include "dashboard/AdapterViewModel.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace kolvo {

// The network panel's content: the interface's name and address, and the bytes it sends and
// receives per second. The name and address come from the server: shown as plain text.
class AdapterView : public QWidget {
    Q_OBJECT
public:
    explicit AdapterView(QWidget* parent = nullptr);

    QLabel* adapterNameLabel() const { return m_adapterNameLabel; }
    QLabel* adapterIPAddressLabel() const { return m_adapterIPAddressLabel; }
    QLabel* sentTXLabel() const { return m_sentTXLabel; }
    QLabel* receivedTXLabel() const { return m_receivedTXLabel; }

    std::optional<AdapterViewModel> adapterModel;

    // Fills the four labels from adapterModel; without one, changes nothing.
    virtual void updateLabels();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_adapterNameLabel;
    QLabel* m_adapterIPAddressLabel;
    QLabel* m_sentTXLabel;
    QLabel* m_receivedTXLabel;
};

} // namespace kolvo
