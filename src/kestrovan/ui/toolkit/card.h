// The toolkit cards' collapsible frame and what the cards share. GUI thread only.
//
// Rules every card follows: no probe on the GUI thread; one-shot jobs are
// QRunnables on the global pool whose parentless carrier, made on the GUI
// thread, is deleted by deleteLater() at the end of run(), queued after the
// results; receivers connect with themselves as context, so a result for a
// card that is gone is dropped; owners keep a flag, never a task pointer.
#pragma once

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kestrovan::ui {
class AppLineEdit;
}

namespace kestrovan::ui {

inline constexpr int KEY_COL_W = 112;   // key labels of key/value rows

// "—": a value missing or not there yet; copy actions ignore it.
extern const QString DASH;

// A header over a body; a click anywhere on the header (arrow and title
// included) opens or closes the body. Cards put their content into `body`.
class ToolkitCard : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolkitCard)
public:
    // `title` is shown unchanged: the card translates it.
    explicit ToolkitCard(const QString& title, bool default_open = true, QWidget* parent = nullptr);

    // Appends a button at the header's trailing end; clicking it does not toggle.
    void add_header_button(QPushButton* button);
    // Toggles exactly as a header click does when `open_` differs; else nothing.
    void set_open(bool open_);
    bool is_open() const { return _open; }

    QPushButton* header_button() const { return _toggle_btn; }
    QLabel* arrow_label() const { return _arrow; }

    // The body's vertical layout.
    QVBoxLayout* const body;

protected:
    // The header push button's slot.
    void _toggle();

    QPushButton* _toggle_btn = nullptr;
    QLabel* _arrow = nullptr;
    QHBoxLayout* _header_row = nullptr;
    QWidget* _body = nullptr;
    bool _open = true;

private:
    void _update_arrow();
};

// The cards' action button ("toolkitRunBtn"): text, PILL_HEIGHT, pointing
// hand, no keyboard focus.
QPushButton* _make_run_button(const QString& text, QWidget* parent = nullptr);

// The cards' text input ("toolkitInput"): an AppLineEdit laid out left to
// right in both directions, with an untranslated example as placeholder.
AppLineEdit* _make_toolkit_input(const QString& placeholder, const QString& text = {}, QWidget* parent = nullptr);

}  // namespace kestrovan::ui
