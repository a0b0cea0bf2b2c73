// Error types shared across the program.
#pragma once

#include <exception>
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

// The text of `failure`: its what(), or "unknown failure" for another type.
inline std::string describe_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace kestrovan
