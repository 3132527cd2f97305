/*
 * Pins down the small value types behind sign-in and auditing: role codes and labels, audit
 * labels, and the user record with its JSON form. Roles and audit actions travel as text codes,
 * and the tests fix what an unknown code turns into, a viewer for a role and the code itself for
 * an audit label. The user record is strict about missing or mistyped fields, but takes over the
 * lenient reading of the role.
 */
#include "core/auth/audit_action.h"
#include "core/auth/authenticated_user.h"
#include "core/auth/user_role.h"
#include "core/utils/app_error.h"

#include <gtest/gtest.h>

namespace nidora {
namespace {

TEST(UserRole, FromCodeIsExactAndDefaultsToViewer) {
    // Neither case nor blanks are forgiven: "Director" and " clerk" become viewers just like a
    // code that doesn't exist.
    const struct {
        const char* code;
        UserRole expected;
    } cases[] = {
        {"director", UserRole::Director}, {"clerk", UserRole::Clerk},   {"viewer", UserRole::Viewer},
        {"Director", UserRole::Viewer},   {" clerk", UserRole::Viewer}, {"system", UserRole::Viewer},
        {"", UserRole::Viewer},           {"admin", UserRole::Viewer},
    };
    for (const auto& c : cases) EXPECT_EQ(UserRole::fromCode(QString::fromUtf8(c.code)), c.expected) << c.code;
}

TEST(UserRole, CodesAndLabelsInOrder) {
    const auto roles = UserRole::values();
    ASSERT_EQ(roles.size(), 3u);
    const char* codes[] = {"director", "clerk", "viewer"};
    const char* labels[] = {"Intézményvezető", "Ügyintéző", "Csak olvasó"};
    for (size_t i = 0; i < roles.size(); ++i) {
        EXPECT_EQ(roles[i].code(), QString::fromUtf8(codes[i]));
        EXPECT_EQ(roles[i].label(), QString::fromUtf8(labels[i]));
        EXPECT_EQ(UserRole::fromCode(roles[i].code()), roles[i]);
    }
}

TEST(AuditAction, Labels) {
    // The last three rows have no label and come back unchanged, so the lookup is case-sensitive
    // and an unknown action is still shown by its code.
    const struct {
        const char* code;
        const char* label;
    } cases[] = {
        {"LOGIN", "Bejelentkezés"},
        {"LOGOUT", "Kijelentkezés"},
        {"CREATE", "Létrehozás"},
        {"UPDATE", "Módosítás"},
        {"DELETE", "Törlés"},
        {"PRINT", "Nyomtatás / PDF"},
        {"BACKUP", "Adatmentés"},
        {"SETTINGS_UPDATE", "Beállítás / Sablon"},
        {"USER_CHANGE", "Felhasználókezelés"},
        {"login", "login"},
        {"EXPORT", "EXPORT"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuditAction::label(QString::fromUtf8(c.code)), QString::fromUtf8(c.label)) << c.code;
    EXPECT_EQ(QString(AuditAction::SettingsUpdate), QStringLiteral("SETTINGS_UPDATE"));
}

TEST(AuthenticatedUser, CopyWithChangesNameAndRoleOnly) {
    const AuthenticatedUser u{QStringLiteral("id-1"), QStringLiteral("kata"), QStringLiteral("Kiss Kata"),
                              UserRole::Clerk, true};
    const AuthenticatedUser c = u.copyWith(QStringLiteral("Nagy Kata"), UserRole::Director);
    EXPECT_EQ(c.id, u.id);
    EXPECT_EQ(c.username, u.username);
    EXPECT_EQ(c.fullName, QStringLiteral("Nagy Kata"));
    EXPECT_EQ(c.role, UserRole::Director);
    EXPECT_TRUE(c.mustChangePassword);
    EXPECT_EQ(u.fullName, QStringLiteral("Kiss Kata"));
}

TEST(AuthenticatedUser, WireFormRoundTrip) {
    const AuthenticatedUser u{QStringLiteral("id-1"), QStringLiteral("kata"), QStringLiteral("Kiss Kata"),
                              UserRole::Director, true};
    const db::Json j = u.toJson();
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(j.dump(),
              R"({"id":"id-1","username":"kata","fullName":"Kiss Kata","role":"director","mustChangePassword":true})");
    const AuthenticatedUser back = AuthenticatedUser::fromJson(j);
    EXPECT_EQ(back.id, u.id);
    EXPECT_EQ(back.fullName, u.fullName);
    EXPECT_EQ(back.role, UserRole::Director);
    EXPECT_TRUE(back.mustChangePassword);

    // Each variant starts from an intact copy, so a failure can be put down to its one change.
    db::Json unknownRole = j;
    unknownRole["role"] = "system";
    EXPECT_EQ(AuthenticatedUser::fromJson(unknownRole).role, UserRole::Viewer);
    db::Json noId = j;
    noId.erase("id");
    EXPECT_THROW(AuthenticatedUser::fromJson(noId), AppError);
    db::Json badFlag = j;
    // The number 1 doesn't count as true; the flag has to be a JSON boolean.
    badFlag["mustChangePassword"] = 1;
    EXPECT_THROW(AuthenticatedUser::fromJson(badFlag), AppError);
}

} // namespace
} // namespace nidora
