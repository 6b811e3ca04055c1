#pragma once

#include "dashboard/AdapterViewModel.h"
#include "platform/ViewController.h"

#include <memory>
#include <optional>

namespace kolvo {

class AdapterView;
class ObserverToken;

// The network panel: shows the interface record the dashboard hands it.
class NetworkingViewController : public ViewController {
    Q_OBJECT
public:
    explicit NetworkingViewController(QWidget* parent = nullptr);
    ~NetworkingViewController() override;

    // The panel's content; made when the view loads.
    AdapterView* adapterView() const { return m_adapterView; }

    // Shows the record on a later turn of the main loop (records given in one turn are shown
    // in call order); no record leaves the labels as they are.
    virtual void updateAdapter(const std::optional<AdapterViewModel>& adapter);
    // Recolours the four labels with "PrimaryText" (unset when the catalogue lacks it).
    virtual void updateAppearance();

protected:
    void viewDidLoad() override;

private:
    AdapterView* m_adapterView = nullptr;
    std::unique_ptr<ObserverToken> m_appearanceObserver;
};

} // namespace kolvo
