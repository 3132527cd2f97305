#pragma once

#include <QString>
#include <array>

namespace nidora {

// The role of a user account. Stored in users.role and sent on the network as its code;
// the three permissions follow from it.
class UserRole {
public:
    enum Value { Director, Clerk, Viewer };

    constexpr UserRole(Value v = Viewer) : value_(v) {}

    // The role with exactly this code (case-sensitive); anything else, "system" included, is a viewer.
    static UserRole fromCode(const QString& code);
    static constexpr std::array<UserRole, 3> values() { return {Director, Clerk, Viewer}; }

    constexpr Value value() const { return value_; }
    QString code() const;  // "director", "clerk", "viewer"
    QString label() const; // "Intézményvezető", "Ügyintéző", "Csak olvasó"

    friend constexpr bool operator==(UserRole a, UserRole b) { return a.value_ == b.value_; }

private:
    Value value_;
};

} // namespace nidora
