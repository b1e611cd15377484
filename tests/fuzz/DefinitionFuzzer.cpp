// Feeds any text to what reads a stored definition: the tokenizer, the parser and every reading
// and edit the layer makes of a parsed definition. Any exception but the layer's own Error is a
// finding, and so is an edit read without a new parse that differs from a new parse of its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "ado/ColumnRules.h"
#include "ado/DefinitionRereads.h"
#include "ado/SqlTokenizer.h"
#include "ado/TableDefinition.h"
#include "ado/TableInfo.h"
#include "platform/Error.h"
#include "tests/ado/DefinitionDump.h"

namespace kp::ado {
namespace {

template <class Read>
void Tolerating(const Read& read) {
    try {
        read();
    } catch (const Error&) {
        // The layer refuses the text, as it may.
    }
}

// What the definition read without a new parse must be: a new parse of its text.
void ExpectReadAsParsed(const std::optional<TableDefinition>& read) {
    if (!read) return;
    const std::string dump = test::DumpDefinition(*read);
    const std::string parsed = test::DumpDefinition(TableDefinition::Parse(read->Sql()));
    if (dump != parsed) {
        std::cerr << "read:\n" << dump << "\nparsed:\n" << parsed << "\n";
        std::abort();
    }
}

void ReadDefinition(const TableDefinition& table) {
    Tolerating([&] { ReadTableInfo(table); });
    for (const KeyDefinition& key : table.Keys())
        Tolerating([&] { TableDefinition::Parse(table.WithKeyRemoved(key)); });
    for (const ColumnDefinition& column : table.Columns()) {
        ReadColumnRules(column);
        Tolerating([&] {
            TableDefinition::Parse(table.WithEdits(RuleEdits(column, NewTextColumnRules(7, false))));
        });
        Tolerating([&] { table.WithEdits(RuleEdits(column, NewTextColumnRules(std::nullopt, true))); });
        for (const CheckClause& check : column.checks)
            ExpectReadAsParsed(DefinitionRereads::WithoutCheck(table, check));
    }
    ExpectReadAsParsed(DefinitionRereads::WithColumnAppended(table, "\"n\" VARCHAR(5) CHECK (x'' > \"n\")"));
    Tolerating([&] { TableDefinition::Parse(table.WithKeyAppended("CONSTRAINT z UNIQUE (x)")); });
}

}  // namespace
}  // namespace kp::ado

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kp::ado;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Tolerating([&] { TokenizeSql(text); });
    Tolerating([&] { TypeNumbers(text); });
    Tolerating([&] { ParseAlterColumn(text); });
    RecognizeRuleFailure(text);
    Tolerating([&] { ReadDefinition(TableDefinition::Parse(text)); });
    return 0;
}
