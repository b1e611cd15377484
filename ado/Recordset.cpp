/*
 * Wraps a prepared statement as a row cursor: the constructor and MoveNext each take one step, and
 * its result decides whether there is a current row. The constructor's step already runs the
 * query, so an error in it surfaces on opening.
 */
#include "ado/Recordset.h"

#include "platform/Error.h"

namespace kp::ado {

Recordset::Recordset(std::unique_ptr<Statement> statement) : statement_(std::move(statement)) {
    eof_ = !statement_->Step();
}

int Recordset::FieldCount() const {
    return statement_->ColumnCount();
}

Field Recordset::Fields(int index) const {
    if (eof_)
        throw Error(ErrorNumber::OperationNotAllowed, "Il recordset è alla fine: non c'è una riga corrente.");
    if (index < 0 || index >= FieldCount()) {
        throw Error(ErrorNumber::ItemNotFound,
                    "Il recordset non ha il campo numero " + std::to_string(index) + ".");
    }
    return Field(statement_->ColumnValue(index));
}

void Recordset::MoveNext() {
    if (eof_) throw Error(ErrorNumber::OperationNotAllowed, "Il recordset è già alla fine.");
    eof_ = !statement_->Step();
}

}  // namespace kp::ado
