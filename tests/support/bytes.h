// Byte strings written as lists of numbers, for wire-format tests.
#pragma once

#include <initializer_list>

#include <QByteArray>

namespace kestrovan::test {

inline QByteArray bytes(std::initializer_list<int> v) {
    QByteArray out;
    for (int b : v) out.append(static_cast<char>(b));
    return out;
}

}  // namespace kestrovan::test
