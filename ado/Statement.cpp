#include "ado/Statement.h"

#include <sqlite3.h>

#include "ado/Connection.h"
#include "platform/Error.h"

namespace kp::ado {

Statement::Statement(std::shared_ptr<Connection> connection, sqlite3_stmt* handle)
    : connection_(std::move(connection)), handle_(handle) {}

Statement::~Statement() {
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
            return Bind(position, value.ToText());
    }
    if (rc != SQLITE_OK) connection_->RaiseDatabaseError(rc);
    return *this;
}

Statement& Statement::Bind(int position, const std::string& text) {
    int rc =
        sqlite3_bind_text(handle_, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) connection_->RaiseDatabaseError(rc);
    return *this;
}

Statement& Statement::Bind(int position, std::int64_t number) {
    int rc = sqlite3_bind_int64(handle_, position, number);
    if (rc != SQLITE_OK) connection_->RaiseDatabaseError(rc);
    return *this;
}

bool Statement::Step() {
    connection_->CountOperation();
    int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    connection_->CheckTransactionAfter(rc);
    sqlite3_reset(handle_);
    connection_->RaiseDatabaseError(rc);
}

void Statement::Run() {
    while (Step()) {
    }
    Reset();
}

void Statement::Reset() {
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
    const char* declared = sqlite3_column_decltype(handle_, index);
    std::string type = declared ? declared : "";
    switch (sqlite3_column_type(handle_, index)) {
        case SQLITE_NULL:
            return Variant::Null();
        case SQLITE_INTEGER:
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
    const unsigned char* text = sqlite3_column_text(handle_, index);
    int size = sqlite3_column_bytes(handle_, index);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

std::int64_t Statement::ColumnInteger(int index) const {
    return sqlite3_column_int64(handle_, index);
}

bool Statement::ColumnIsNull(int index) const {
    return sqlite3_column_type(handle_, index) == SQLITE_NULL;
}

}  // namespace kp::ado
