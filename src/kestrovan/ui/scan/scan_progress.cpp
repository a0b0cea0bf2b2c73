/*
 * Runs a looping sweep of a segment along a thin track, and lays that track and a message label
 * over a table card. Both start and a resize go through _reconfigure, because the sweep's end
 * points are pixel values derived from the current width. The card places its two overlays by hand
 * below the header, so their placing waits until attach_progress has supplied that header.
 */
#include "kestrovan/ui/scan/scan_progress.h"

#include <algorithm>
#include <cmath>

#include <QHeaderView>
#include <QLabel>
#include <QPropertyAnimation>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/constants.h"

namespace kestrovan::ui {
namespace {

// Nearest integer, halves to the even neighbour (qRound rounds them away from zero).
int round_even(double v) { return int(std::nearbyint(v)); }

}  // namespace

ScanProgressLine::ScanProgressLine(QWidget* parent)
    : QFrame(parent), _seg(new QFrame(this)), _anim(new QPropertyAnimation(_seg, "pos", this)) {
    setObjectName(QStringLiteral("scanProgressTrack"));
    setFixedHeight(PROGRESS_H);
    _seg->setObjectName(QStringLiteral("scanProgressSeg"));
    _anim->setDuration(1100);
    _anim->setLoopCount(-1);
    hide();
}

void ScanProgressLine::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _reconfigure();
}

void ScanProgressLine::_reconfigure() {
    // At a width of 400 the segment is 140 px and sweeps from x = -154 to x = 532, so it begins
    // and ends wholly outside the track. The lower bound of 1 keeps a segment even at zero width.
    const int seg_w = std::max(1, round_even(0.35 * width()));
    _seg->setGeometry(0, 0, seg_w, PROGRESS_H);
    const bool was_running = _anim->state() == QAbstractAnimation::Running;
    _anim->stop();
    _anim->setStartValue(QPoint(round_even(-1.1 * seg_w), 0));
    _anim->setEndValue(QPoint(round_even(3.8 * seg_w), 0));
    // Restarted only if it was running, so resizing a stopped line does not set it going; a
    // running sweep begins again from the left.
    if (was_running) _anim->start();
}

void ScanProgressLine::start() {
    show();
    raise();
    _reconfigure();
    _anim->start();
}

void ScanProgressLine::stop() {
    _anim->stop();
    hide();
}

ScanTableCard::ScanTableCard(QWidget* parent) : QFrame(parent), _no_match(new QLabel(this)) {
    _no_match->setObjectName(QStringLiteral("scanNoMatch"));
    _no_match->setTextFormat(Qt::PlainText);
    _no_match->setText(t(NO_MATCH));
    _no_match->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _no_match->hide();
}

void ScanTableCard::attach_progress(ScanProgressLine* progress, QHeaderView* header) {
    _progress = progress;
    _header = header;
    _place_progress();
}

void ScanTableCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _place_progress();
    _place_no_match();
}

void ScanTableCard::_place_progress() {
    if (!_progress || !_header) return;
    _progress->setGeometry(1, 1 + _header->height(), std::max(0, width() - 2), PROGRESS_H);
}

void ScanTableCard::_place_no_match() {
    if (!_header) return;
    const int top = 1 + _header->height();
    // With a 30 px header in a card 200 px high, top is 31 and the label gets 168 px, which leaves
    // 1 px free at the bottom edge.
    _no_match->setGeometry(1, top, std::max(0, width() - 2), std::max(0, height() - top - 1));
}

void ScanTableCard::set_no_match(bool visible) {
    if (visible) {
        _place_no_match();
        _no_match->raise();
    }
    _no_match->setVisible(visible);
}

}  // namespace kestrovan::ui
