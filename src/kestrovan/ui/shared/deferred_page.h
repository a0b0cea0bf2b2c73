// A holder for part of a page that need not exist before it is shown. Its
// maker runs once, inside the holder: when the holder is first shown, or when
// `build_now` is called (the main window calls it on every holder once its
// first paint is done), so that what is not shown first costs the window's
// first paint nothing. GUI thread only.
#pragma once

#include <functional>

#include <QWidget>

namespace kestrovan::ui {

class DeferredPage final : public QWidget {
    Q_OBJECT

public:
    using Maker = std::function<QWidget*(QWidget* parent)>;
    explicit DeferredPage(Maker make, QWidget* parent = nullptr);

    // Makes the content, once; later calls do nothing.
    void build_now();
    // The content, or null until it is made.
    QWidget* page() const { return _page; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Maker _make;
    QWidget* _page = nullptr;
};

}  // namespace kestrovan::ui
