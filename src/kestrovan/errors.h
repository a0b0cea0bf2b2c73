// Error types shared across the program.
#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace kestrovan {

// Bad input, with a text fit to show the user.
class ValueError : public std::runtime_error {
public:
    explicit ValueError(const std::string& what) : std::runtime_error(what) {}
    explicit ValueError(const QString& what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

}  // namespace kestrovan
