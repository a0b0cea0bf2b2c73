// Buffer identity of strings, for the per-record memos of the table's
// proxies: a copy of a record's field shares its buffer until the field
// changes, and a changed field always has another one.
//
// Threads: any; it reads the two strings only.
#pragma once

#include <QString>

namespace kestrovan::ui {

inline bool same_buffer(const QString& a, const QString& b) {
    return a.constData() == b.constData() && a.size() == b.size();
}

}  // namespace kestrovan::ui
