/*
 * Converts the signed-in user to a JSON object and back. Reading takes the text fields one by one
 * through a shared check that throws at the first bad one, so the caller gets a fully read user or
 * an exception. Both directions must keep the same key names.
 */
#include "core/auth/authenticated_user.h"

#include "core/utils/app_error.h"

namespace nidora {

namespace {
QString requiredText(const db::Json& json, const char* key) {
    const auto it = json.find(key);
    // An empty string passes; a missing key or a non-string value, null included, is refused.
    if (it == json.end() || !it->is_string())
        throw AppError(QStringLiteral("Hibás adat: a bejelentkezett felhasználóból hiányzik a(z) „%1” mező.")
                           .arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

db::Json AuthenticatedUser::toJson() const {
    db::Json j = db::Json::object();
    j["id"] = id.toStdString();
    j["username"] = username.toStdString();
    j["fullName"] = fullName.toStdString();
    j["role"] = role.code().toStdString();
    j["mustChangePassword"] = mustChangePassword;
    return j;
}

AuthenticatedUser AuthenticatedUser::fromJson(const db::Json& json) {
    if (!json.is_object())
        throw AppError(QStringLiteral("Hibás adat: a bejelentkezett felhasználó nem JSON objektum."));
    AuthenticatedUser u;
    u.id = requiredText(json, "id");
    u.username = requiredText(json, "username");
    u.fullName = requiredText(json, "fullName");
    u.role = UserRole::fromCode(requiredText(json, "role"));
    // Absent or null leaves the flag at its default, false; another non-boolean value, such as 1
    // or "true", throws.
    const auto flag = json.find("mustChangePassword");
    if (flag != json.end() && !flag->is_null()) {
        if (!flag->is_boolean())
            throw AppError(QStringLiteral(
                "Hibás adat: a bejelentkezett felhasználó „mustChangePassword” mezője nem logikai érték."));
        u.mustChangePassword = flag->get<bool>();
    }
    return u;
}

} // namespace nidora
