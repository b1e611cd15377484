/*
 * Streams a parsed table definition into one string in a fixed order: its SQL text and header
 * values, the columns with their checks, the keys, the table's own checks, and last the outcome of
 * appending a key. Offsets are printed beside names, so a part that is read correctly but placed
 * wrongly still makes two dumps differ.
 */
#pragma once

#include <sstream>
#include <string>

#include "ado/TableDefinition.h"

namespace kp::test {

// Everything a parsed definition holds, with where each part stands, as one text: two
// definitions read alike when their dumps are equal.
inline std::string DumpDefinition(const ado::TableDefinition& table) {
    std::ostringstream out;
    // Writes straight to the stream and returns nothing, so it is called as a statement between
    // two output chains, at the point where the positions should appear.
    const auto span = [&](const ado::TextSpan& s) {
        out << "[" << s.lead << " " << s.begin << " " << s.end << "]";
    };
    out << table.Sql() << "\n"
        << table.Name() << " " << table.HasQualifiers() << " " << table.ItemsBegin() << "\n";
    for (const ado::ColumnDefinition& column : table.Columns()) {
        out << column.name << " '" << column.typeName << "' '" << column.declaredType << "' '"
            << column.typeArguments << "' '" << column.collation << "' " << column.autoIncrement
            << column.generated << " " << column.typeBegin << "-" << column.typeEnd << " "
            << column.clausesEnd;
        span(column.span);
        for (const ado::CheckClause& check : column.checks) {
            out << "\n  check " << check.named << check.afterNameAlone << " " << check.expressionBegin << "-"
                << check.expressionEnd;
            span(check.span);
            // The kind is printed as its number, so a token with the same text but another kind
            // changes the dump.
            for (const ado::SqlToken& token : check.expression)
                out << " " << static_cast<int>(token.kind) << ":" << token.value << "@" << token.begin << "-"
                    << token.end;
        }
        out << "\n";
    }
    for (const ado::KeyDefinition& key : table.Keys()) {
        out << "key " << key.name << " " << key.type << " " << key.relatedTable << " " << key.updateRule
            << key.deleteRule << key.columnLevel;
        for (const std::string& column : key.columns) out << " " << column;
        for (const std::string& column : key.relatedColumns) out << " >" << column;
        span(key.span);
        out << "\n";
    }
    for (const ado::CheckClause& check : table.Checks()) {
        out << "table check " << check.named << " " << check.expressionBegin << "-" << check.expressionEnd;
        span(check.span);
        // The definition is const here: the appended key goes into the printed result, not into
        // the table being dumped.
        out << "\n";
    }
    // Where the items end shows in a key appended after them.
    out << table.WithKeyAppended("CONSTRAINT z UNIQUE (x)");
    return out.str();
}

}  // namespace kp::test
