#pragma once

#include <QWidget>

namespace kolvo {

// The base of every view controller: the controller is its own view. viewDidLoad() runs once,
// before the first show (or at loadViewIfNeeded()); viewDidAppear() on every show and
// viewDidDisappear() on every hide. Window-system minimising is not an appearance change.
class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);

    // Runs viewDidLoad() now unless it has run already; for owners that need the controller
    // set up before it is shown.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_loaded; }

protected:
    virtual void viewDidLoad() {}
    virtual void viewDidAppear() {}
    virtual void viewDidDisappear() {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_loaded = false;
};

} // namespace kolvo
