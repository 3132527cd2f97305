/*
 * Maps C++ field types to the three forms in which values reach SQLite, and back. A column's kind
 * and nullability pick the field type at compile time; toSql turns a field into a SqlValue for
 * binding, and fromSql turns a value that was read into the field type. Column adds a third state
 * for partial rows, so that "leave this column alone" stays distinct from "write NULL".
 */
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace nidora::db {

// A value as SQLite stores it for our schema: NULL, a 64-bit integer or text.
using SqlValue = std::variant<std::monostate, qint64, QString>;
using SqlValues = std::vector<SqlValue>;

inline bool isNull(const SqlValue& v) {
    return std::holds_alternative<std::monostate>(v);
}

// Boolean has no storage form of its own: it travels as the integer 0 or 1.
enum class ColumnKind { Text, Integer, Boolean };

inline constexpr bool NotNull = false;
inline constexpr bool Nullable = true;

// Declared without a body, so a kind that lacks a specialization fails to compile.
template <ColumnKind K>
struct KindType;
template <>
struct KindType<ColumnKind::Text> {
    using type = QString;
};
template <>
struct KindType<ColumnKind::Integer> {
    using type = qint64;
};
template <>
struct KindType<ColumnKind::Boolean> {
    using type = bool;
};

// For example, FieldType<ColumnKind::Integer, Nullable> is std::optional<qint64>, and with NotNull
// it is plain qint64.
template <ColumnKind K, bool IsNullable>
using FieldType = std::conditional_t<IsNullable, std::optional<typename KindType<K>::type>, typename KindType<K>::type>;

// A member of a partial row: absent (not written), null (written as SQL NULL) or a value.
template <class T>
class Column {
public:
    enum class State : quint8 { Absent, Null, Value };

    Column() = default;
    Column(T v) : state_(State::Value), value_(std::move(v)) {}
    Column(std::nullopt_t) : state_(State::Null) {}
    Column(std::nullptr_t) : state_(State::Null) {}
    // An empty optional means NULL, not absent, so the column is still written.
    Column(const std::optional<T>& v) : state_(v ? State::Value : State::Null), value_(v ? *v : T{}) {}
    // Accepts whatever converts to T, such as a string literal for QString. The excluded types
    // have constructors of their own; without the exclusions nullptr could be taken for a text
    // value instead of NULL.
    template <class U>
    requires(std::is_convertible_v<U, T> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, std::nullopt_t> && !std::is_same_v<std::decay_t<U>, std::nullptr_t> &&
             !std::is_same_v<std::decay_t<U>, std::optional<T>>) Column(U&& v)
        : state_(State::Value), value_(T(std::forward<U>(v))) {}

    static Column absent() { return Column(); }
    static Column null() { return Column(std::nullopt); }

    bool isAbsent() const { return state_ == State::Absent; }
    bool isPresent() const { return state_ != State::Absent; }
    bool isNull() const { return state_ == State::Null; }
    bool hasValue() const { return state_ == State::Value; }
    State state() const { return state_; }
    // Gives a default-constructed T when null or absent, so check hasValue() first.
    const T& value() const { return value_; }
    // The present value as an optional (null → nullopt); only meaningful when present.
    std::optional<T> toOptional() const { return hasValue() ? std::optional<T>(value_) : std::nullopt; }

    bool operator==(const Column& o) const {
        return state_ == o.state_ && (state_ != State::Value || value_ == o.value_);
    }

private:
    State state_ = State::Absent;
    T value_{};
};

// Conversions between field values and SqlValue.
inline SqlValue toSql(const QString& v) {
    return v;
}
inline SqlValue toSql(qint64 v) {
    return v;
}
inline SqlValue toSql(bool v) {
    return qint64(v ? 1 : 0);
}
// The plain overloads must stay above this template: argument-dependent lookup does not search
// this namespace for qint64, bool or QString.
template <class T>
SqlValue toSql(const std::optional<T>& v) {
    return v ? toSql(*v) : SqlValue{};
}
// Absent and null both give NULL here, so absent columns have to be left out before this call.
template <class T>
SqlValue toSql(const Column<T>& c) {
    return c.hasValue() ? toSql(c.value()) : SqlValue{};
}

// A struct rather than a function, because the optional case needs partial specialization.
template <class T>
struct FromSql;
template <>
struct FromSql<QString> {
    // std::get throws std::bad_variant_access when the value is NULL or of another type.
    static QString get(const SqlValue& v) { return std::get<QString>(v); }
};
template <>
struct FromSql<qint64> {
    static qint64 get(const SqlValue& v) { return std::get<qint64>(v); }
};
template <>
struct FromSql<bool> {
    static bool get(const SqlValue& v) { return std::get<qint64>(v) != 0; }
};
template <class T>
struct FromSql<std::optional<T>> {
    // NULL is handled before the inner conversion, so a stored 0 read as an optional bool gives
    // false, not nullopt.
    static std::optional<T> get(const SqlValue& v) {
        if (isNull(v)) return std::nullopt;
        return FromSql<T>::get(v);
    }
};
template <class T>
T fromSql(const SqlValue& v) {
    return FromSql<T>::get(v);
}

} // namespace nidora::db
