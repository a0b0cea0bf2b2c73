// The toolkit cards' key/value rows and their copy action. GUI thread only.
#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace kestrovan::ui {

// A key/value row of This network and Subnet calculator: a QWidget with the
// key label ("netInfoKey", KEY_COL_W wide, leading-aligned) and the value
// label ("netInfoValue", left to right, "—" at first); the caller appends what follows.
struct KeyValueRow {
    QWidget* row;
    QHBoxLayout* layout;
    QLabel* key;
    QLabel* value;
};
KeyValueRow _make_key_value_row(const QString& key_text, QWidget* parent = nullptr);

// Puts `text` on the clipboard and confirms with the toast "Copied — %1" at
// `anchor`; an empty text or "—" does nothing. Returns whether it copied.
bool _copy_value(QWidget* anchor, const QString& text);

}  // namespace kestrovan::ui
