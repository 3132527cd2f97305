#pragma once

#include <QString>
#include <exception>
#include <string>

namespace nidora {

// A failure whose message is a finished Hungarian sentence meant for the user.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

} // namespace nidora
