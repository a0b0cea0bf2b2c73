/*
 * Builds the label pair that key/value rows start from and does the guarded copy to the clipboard,
 * with a toast as confirmation.
 */
#include "kestrovan/ui/toolkit/key_value.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "kestrovan/ui/toolkit/card.h"

namespace kestrovan::ui {

KeyValueRow _make_key_value_row(const QString& key_text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(7);
    auto* key = new QLabel(key_text, row);
    key->setObjectName(QStringLiteral("netInfoKey"));
    key->setTextFormat(Qt::PlainText);
    // The same fixed width in every row lines the values up in one column.
    key->setFixedWidth(KEY_COL_W);
    key->setAlignment(Qt::AlignVCenter | leading_align());
    auto* value = new LtrValueLabel(DASH, row);
    value->setObjectName(QStringLiteral("netInfoValue"));
    value->setTextFormat(Qt::PlainText);
    layout->addWidget(key);
    layout->addWidget(value);
    return {row, layout, key, value};
}

bool _copy_value(QWidget* anchor, const QString& text) {
    // Rows start out with DASH as their value, so this test keeps a copy made before a real value
    // arrives from overwriting the clipboard with a placeholder.
    if (text.isEmpty() || text == DASH) return false;
    QApplication::clipboard()->setText(text);
    toast(anchor, fmt(QCoreApplication::translate("kestrovan", "Copied — %1"), ltr(text)));
    return true;
}

}  // namespace kestrovan::ui
