// The indeterminate scan progress line and the card that holds the device
// table, the line under its header and the no-match message over its body.
//
// Threads: GUI thread only.
#pragma once

#include <QFrame>
#include <QPointer>

class QHeaderView;
class QLabel;
class QPropertyAnimation;

namespace kestrovan::ui {

// A 3 px track on which a segment 35 % of its width sweeps left to right in
// 1100 ms, over and over, while shown (in both layout directions).
class ScanProgressLine final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanProgressLine)

public:
    explicit ScanProgressLine(QWidget* parent = nullptr);

    void start();
    void stop();
    void _reconfigure();

    QFrame* segment() const { return _seg; }
    QPropertyAnimation* animation() const { return _anim; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* _seg;
    QPropertyAnimation* _anim;  // owned by the line
};

class ScanTableCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanTableCard)

public:
    explicit ScanTableCard(QWidget* parent = nullptr);

    void attach_progress(ScanProgressLine* progress, QHeaderView* header);
    void set_no_match(bool visible);
    void _place_progress();
    void _place_no_match();

    QLabel* no_match_label() const { return _no_match; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<ScanProgressLine> _progress;
    QPointer<QHeaderView> _header;
    QLabel* _no_match;
};

}  // namespace kestrovan::ui
