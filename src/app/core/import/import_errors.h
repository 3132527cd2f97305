#pragma once

#include "core/utils/app_error.h"

#include <exception>

namespace nidora {

// The file or its structure is not usable.
class ImportFormatError : public AppError {
public:
    using AppError::AppError;
};

// An external reader could not read the file.
class ImportReadError : public AppError {
public:
    using AppError::AppError;
};

// What the import tab shows for a failed reading: "FormatException: …", "Exception: …", or the
// failure's own sentence.
inline QString importFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ImportFormatError& e) {
        return QStringLiteral("FormatException: ") + e.message();
    } catch (const ImportReadError& e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (...) {}
    return errorMessage(error);
}

} // namespace nidora
