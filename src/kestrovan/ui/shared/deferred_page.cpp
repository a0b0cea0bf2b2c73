#include "kestrovan/ui/shared/deferred_page.h"

#include <utility>

#include <QVBoxLayout>

namespace kestrovan::ui {

DeferredPage::DeferredPage(Maker make, QWidget* parent) : QWidget(parent), _make(std::move(make)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void DeferredPage::build_now() {
    if (_page || !_make) return;
    const Maker make = std::exchange(_make, {});
    _page = make(this);
    if (!_page) return;
    layout()->addWidget(_page);
    // Shown now, not from the next event pass, when the holder is on screen.
    if (isVisible()) _page->show();
}

void DeferredPage::showEvent(QShowEvent* event) {
    build_now();
    QWidget::showEvent(event);
}

}  // namespace kestrovan::ui
