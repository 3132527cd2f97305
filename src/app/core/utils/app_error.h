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

// The sentence to show for a caught failure: an AppError's own message, else the exception's text,
// else `fallback`.
inline QString errorMessage(const std::exception_ptr& error,
                            const QString& fallback = QStringLiteral("Váratlan hiba történt.")) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {}
    return fallback;
}

} // namespace nidora
