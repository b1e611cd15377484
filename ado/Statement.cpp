/*
 * Wraps one prepared SQLite statement: values go in by position, steps move it from row to row,
 * and the column readers take values from the row it stands on. A result code of binding or
 * stepping that reports a failure is raised as an error through the LayerConnection. Callers bind,
 * step while Step returns true, and reset before they bind or run again. Comparing and serializing
 * work on SQLite's own value objects, so that no value changes its storage class on the way.
 */
#include "ado/Statement.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>

#include "ado/Connection.h"
#include "ado/LayerConnection.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"

namespace kp::ado {
namespace {

// The engine's storage classes in the order in which it sorts them; integers and reals are
// one class, compared by their value.
int ClassRank(int type) {
    // SQLite's type codes cannot be compared directly: SQLITE_NULL is 5, the highest, while nulls
    // must sort first. What is left for the default is a blob.
    switch (type) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return 1;
        case SQLITE_TEXT:
            return 2;
        default:
            return 3;
    }
}

// Compares instead of subtracting, since the difference of two 64-bit integers can overflow.
template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Wide enough to hold every 64-bit integer and every double exactly.
long double NumberOf(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_INTEGER)
        return static_cast<long double>(sqlite3_value_int64(value));
    return sqlite3_value_double(value);
}

// The common prefix decides first, then the length: for "ab" and "abc" the two common bytes are
// equal, and Order(2, 3) gives -1. Only the sign of the result has a meaning. The length test
// keeps memcmp away from the null pointer that SQLite returns for an empty blob.
int CompareBytes(const void* a, int aSize, const void* b, int bSize) {
    const int common = aSize < bSize ? aSize : bSize;
    const int order = common > 0 ? std::memcmp(a, b, static_cast<std::size_t>(common)) : 0;
    return order != 0 ? order : Order(aSize, bSize);
}

// The engine's own values of a row: reading them does not convert them. Texts are compared by
// their bytes, as blobs are, which for UTF-8 is the order of the BINARY collation.
int CompareValues(sqlite3_value* value, sqlite3_value* other) {
    const int type = sqlite3_value_type(value), otherType = sqlite3_value_type(other);
    // From here on both values have the same rank, but a number may still be an integer on one
    // side and a real on the other.
    if (const int order = Order(ClassRank(type), ClassRank(otherType)); order != 0) return order;
    switch (type) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            if (type == SQLITE_INTEGER && otherType == SQLITE_INTEGER)
                return Order(sqlite3_value_int64(value), sqlite3_value_int64(other));
            return Order(NumberOf(value), NumberOf(other));
        default: {
            // Both pointers are taken before the sizes are asked for, because fetching a value's
            // bytes may change its form and with it its length.
            const void* bytes = sqlite3_value_blob(value);
            const void* otherBytes = sqlite3_value_blob(other);
            return CompareBytes(bytes, sqlite3_value_bytes(value), otherBytes, sqlite3_value_bytes(other));
        }
    }
}

}  // namespace

// connection_ is read from owner_, not from the parameter, which is already moved from; this
// relies on owner_ being declared first in the class.
Statement::Statement(std::shared_ptr<Connection> connection, sqlite3_stmt* handle, Facts facts, Origin origin)
    : owner_(std::move(connection)),
      connection_(owner_.get()),
      handle_(handle),
      facts_(std::move(facts)),
      origin_(origin) {}

// owner_ stays empty, so the connection must outlive the statement. The default origin, Layer,
// keeps Step from reporting a change by the caller.
Statement::Statement(Connection& connection, sqlite3_stmt* handle)
    : connection_(&connection), handle_(handle) {}

LayerConnection Statement::Layer() const {
    return LayerConnection(*connection_);
}

Statement::~Statement() {
    // Runs before the members are destroyed, so owner_ still holds the connection while the
    // statement is finalized.
    sqlite3_finalize(handle_);
}

Statement& Statement::Bind(int position, const Variant& value) {
    int rc = SQLITE_OK;
    switch (value.GetKind()) {
        case Variant::Kind::Empty:
        case Variant::Kind::Null:
            rc = sqlite3_bind_null(handle_, position);
            break;
        case Variant::Kind::Boolean:
            rc = sqlite3_bind_int(handle_, position, value.ToBoolean() ? 1 : 0);
            break;
        case Variant::Kind::Integer:
            rc = sqlite3_bind_int64(handle_, position, value.ToInteger());
            break;
        case Variant::Kind::Double:
            rc = sqlite3_bind_double(handle_, position, value.ToDouble());
            break;
        case Variant::Kind::Text:
        case Variant::Kind::Date:
            // The text overload checks its own result code, so this case returns directly.
            return Bind(position, value.ToText());
    }
    if (rc != SQLITE_OK) Layer().RaiseDatabaseError(rc);
    return *this;
}

Statement& Statement::Bind(int position, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, as the temporary text passed by the
    // Variant overload requires. The explicit size keeps any NUL inside the text.
    int rc =
        sqlite3_bind_text(handle_, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) Layer().RaiseDatabaseError(rc);
    return *this;
}

Statement& Statement::Bind(int position, std::int64_t number) {
    int rc = sqlite3_bind_int64(handle_, position, number);
    if (rc != SQLITE_OK) Layer().RaiseDatabaseError(rc);
    return *this;
}

Statement& Statement::BindBytes(int position, std::string_view bytes) {
    // A null pointer would bind a null; the empty value is a blob of no bytes.
    int rc = bytes.empty()
                 ? sqlite3_bind_zeroblob(handle_, position, 0)
                 : sqlite3_bind_blob64(handle_, position, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) Layer().RaiseDatabaseError(rc);
    return *this;
}

bool Statement::Step() {
    Layer().CountOperation();
    // Reported before the step runs, so that a step that fails has been reported too.
    if (origin_ == Origin::Caller && !facts_.query) Layer().CallerMayChange();
    int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Layer().CheckTransactionAfterFailure();
    // Leaves the statement ready to run again before the error is raised; rc already holds the
    // code of the failure.
    sqlite3_reset(handle_);
    Layer().RaiseDatabaseError(rc, facts_.writtenTables);
}

// If a step raises, the Reset here is skipped, but Step has already done it.
void Statement::Run() {
    while (Step()) {
    }
    Reset();
}

void Statement::Reset() {
    // Bound values survive a reset. The returned code only repeats the failure of the last step,
    // which Step has already raised.
    sqlite3_reset(handle_);
}

int Statement::ColumnCount() const {
    return sqlite3_column_count(handle_);
}

std::string Statement::ColumnName(int index) const {
    const char* name = sqlite3_column_name(handle_, index);
    return name ? name : "";
}

Variant Statement::ColumnValue(int index) const {
    // SQLite gives a declared type only for a result that comes straight from a table's column;
    // for an expression such as count(*) it is null, and the storage class alone decides.
    const char* declared = sqlite3_column_decltype(handle_, index);
    std::string type = declared ? declared : "";
    switch (sqlite3_column_type(handle_, index)) {
        case SQLITE_NULL:
            return Variant::Null();
        case SQLITE_INTEGER:
            // Any integer other than 0 reads as true, so 2 does as well as 1.
            if (type == "BIT") return Variant(sqlite3_column_int64(handle_, index) != 0);
            return Variant(static_cast<std::int64_t>(sqlite3_column_int64(handle_, index)));
        case SQLITE_FLOAT:
            return Variant(sqlite3_column_double(handle_, index));
        default:
            if (type == "DATETIME") return Variant::Date(ColumnText(index));
            return Variant(ColumnText(index));
    }
}

std::string Statement::ColumnText(int index) const {
    // The text is fetched before its size, because this call may convert the value: the integer
    // 120 becomes a text of 3 bytes. A null gives an empty string, which only ColumnIsNull tells
    // from an empty text.
    const unsigned char* text = sqlite3_column_text(handle_, index);
    int size = sqlite3_column_bytes(handle_, index);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

std::int64_t Statement::ColumnInteger(int index) const {
    return sqlite3_column_int64(handle_, index);
}

bool Statement::ColumnIsNull(int index) const {
    // To be asked before ColumnText reads the same column: SQLite leaves the type undefined once a
    // read has converted the value.
    return sqlite3_column_type(handle_, index) == SQLITE_NULL;
}

std::string Statement::ColumnLiteral(int index) const {
    switch (sqlite3_column_type(handle_, index)) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(handle_, index));
        case SQLITE_FLOAT: {
            // The shortest text that reads back as the same number.
            char text[32];
            const auto written =
                std::to_chars(text, text + sizeof text, sqlite3_column_double(handle_, index));
            // to_chars writes no terminating NUL, so the end comes from written.ptr.
            return std::string(text, written.ptr);
        }
        case SQLITE_TEXT:
            return QuoteText(ColumnText(index));
        default: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(handle_, index));
            const int size = sqlite3_column_bytes(handle_, index);
            static constexpr char kDigits[] = "0123456789ABCDEF";
            std::string literal = "X'";
            for (int i = 0; i < size; ++i) {
                // High half first: the byte 0x4A becomes "4", then "A". A blob of no bytes skips
                // the loop and gives X''.
                literal += kDigits[bytes[i] >> 4];
                literal += kDigits[bytes[i] & 0xf];
            }
            return literal + "'";
        }
    }
}

// Through the values themselves: each column call of the engine's interface costs as much as the
// comparison, and a value is read once.
int Statement::CompareColumn(int index, const Statement& other, int otherIndex) const {
    // Both statements must stand on a row, that is, their last Step returned true.
    return CompareValues(sqlite3_column_value(handle_, index),
                         sqlite3_column_value(other.handle_, otherIndex));
}

bool Statement::SameColumnValue(int index, const Statement& other, int otherIndex) const {
    sqlite3_value* value = sqlite3_column_value(handle_, index);
    sqlite3_value* otherValue = sqlite3_column_value(other.handle_, otherIndex);
    const int type = sqlite3_value_type(value);
    // Stricter than CompareColumn, for which the integer 1 and the real 1.0 are equal.
    if (type != sqlite3_value_type(otherValue)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(value) == sqlite3_value_int64(otherValue);
        case SQLITE_FLOAT: {
            const double number = sqlite3_value_double(value), otherNumber = sqlite3_value_double(otherValue);
            // Compares bytes because == would take 0.0 and -0.0 for the same value.
            return std::memcmp(&number, &otherNumber, sizeof number) == 0;
        }
        default:
            return CompareValues(value, otherValue) == 0;
    }
}

void Statement::AppendStoredValue(int index, std::string& out) const {
    sqlite3_value* value = sqlite3_column_value(handle_, index);
    const int type = sqlite3_value_type(value);
    // The storage class goes first, so that an integer and a real with the same eight bytes stay
    // different.
    out += static_cast<char>(type);
    const auto append = [&](const void* bytes, std::size_t size) {
        if (size > 0) out.append(static_cast<const char*>(bytes), size);
    };
    switch (type) {
        case SQLITE_NULL:
            return;
        case SQLITE_INTEGER: {
            const std::int64_t number = sqlite3_value_int64(value);
            append(&number, sizeof number);
            return;
        }
        case SQLITE_FLOAT: {
            const double number = sqlite3_value_double(value);
            append(&number, sizeof number);
            return;
        }
        default: {
            const void* bytes = sqlite3_value_blob(value);
            const std::uint64_t size = static_cast<std::uint64_t>(sqlite3_value_bytes(value));
            // The length keeps neighbouring values apart: without it "a" then "bc" could not be
            // told from "ab" then "c" by their bytes alone. The text "ab" takes 11 bytes: one for
            // its class, eight for the length 2, and its own two.
            append(&size, sizeof size);
            append(bytes, size);
        }
    }
}

}  // namespace kp::ado
