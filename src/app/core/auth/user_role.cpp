/*
 * Maps a role to its code and Hungarian label, and a code back to a role by comparing it with each
 * role's code().
 */
#include "core/auth/user_role.h"

namespace nidora {

UserRole UserRole::fromCode(const QString& code) {
    for (UserRole r : values())
        if (r.code() == code) return r;
    return Viewer;
}

QString UserRole::code() const {
    // Viewer shares the final return with any value outside the enum.
    switch (value_) {
    case Director:
        return QStringLiteral("director");
    case Clerk:
        return QStringLiteral("clerk");
    case Viewer:
        break;
    }
    return QStringLiteral("viewer");
}

QString UserRole::label() const {
    switch (value_) {
    case Director:
        return QStringLiteral("Intézményvezető");
    case Clerk:
        return QStringLiteral("Ügyintéző");
    case Viewer:
        break;
    }
    return QStringLiteral("Csak olvasó");
}

} // namespace nidora
