/*
 * Writes the rules of a text column as CHECK clauses and reads them back out of a table's
 * definition or a failed CHECK's text. The forms in kRuleForms serve both directions: Expression
 * fills one in to make SQL, and Match compares an expression's tokens with the same forms cut into
 * tokens, so a change to a form changes what is written and what is recognized together. OwnRules
 * finds a column's clauses through Match, and reading the rules, editing them and checking a
 * reported failure all build on it. The message functions put a broken rule into words for the
 * user.
 */
#include "ado/ColumnRules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ado/SqlNames.h"
#include "ado/SqlTokenizer.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

// Each rule's expression; @ stands for the column, # for the size.
struct RuleForm {
    ColumnRule rule;
    std::string_view sql;
};

// Entries must stand in the order of the ColumnRule values, because Expression and Match index by
// the rule's number. The order is also the one in which RulesSql and RuleEdits write clauses.
// Changing a form leaves clauses already written in the old form unrecognized.
constexpr std::array<RuleForm, 3> kRuleForms{{
    {ColumnRule::TextOnly, "x'' > @"},
    {ColumnRule::MaxLength, "length(CAST(@ AS BLOB)) <= # OR substr(@, 1, #) = @ COLLATE BINARY"},
    {ColumnRule::NotZeroLength, "CAST(@ AS BLOB) <> x''"},
}};

std::string Expression(ColumnRule rule, std::string_view column, long size) {
    std::string text;
    // The scan runs over the form and not over the text being built, so an @ or # inside the
    // column's own name stays as it is. For NotZeroLength and a column c the result is CAST("c" AS
    // BLOB) <> x''.
    for (char c : kRuleForms[static_cast<std::size_t>(rule)].sql) {
        if (c == '@') {
            text += QuoteName(column);
        } else if (c == '#') {
            text += std::to_string(size);
        } else {
            text += c;
        }
    }
    return text;
}

bool MatchesToken(const SqlToken& expected, const SqlToken& token) {
    // Tokens other than words must agree in kind and in exact text: the 1 in the substr form is
    // not met by 0x1, though the number is the same.
    if (expected.kind == SqlToken::Kind::Word) return token.Is(expected.value);
    return token.kind == expected.kind && token.value == expected.value;
}

// The column an expression of the pattern's form names (@), and its size (#) if any; none for
// an expression of another form or a size that is no text size.
std::optional<std::pair<std::string, long>> MatchForm(const std::vector<SqlToken>& pattern,
                                                      const std::vector<SqlToken>& tokens) {
    // Equal lengths let one index walk both lists, and make a whole expression of another form
    // fail at once, such as a rule with an AND and a further condition behind it.
    if (pattern.size() != tokens.size()) return std::nullopt;
    // The first @ and the first # set these, and later ones must agree with them. An expression
    // that tests <= 50 but takes substr(c, 1, 40) is therefore no MaxLength rule.
    std::optional<std::string> column, size;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SqlToken& token = tokens[i];
        bool matches;
        if (pattern[i].IsSymbol('@')) {
            matches = token.IsName() && (!column || SameName(*column, token.value));
            if (!column) column = token.value;
        } else if (pattern[i].IsSymbol('#')) {
            matches = token.kind == SqlToken::Kind::Number && (!size || *size == token.value);
            if (!size) size = token.value;
        } else {
            matches = MatchesToken(pattern[i], token);
        }
        if (!matches) return std::nullopt;
    }
    try {
        // Each form holds an @, so column is set once all tokens have matched. A form without #
        // gives size 0, which a MaxLength match cannot have, as TextSizeOf refuses anything below
        // 1.
        return std::pair(*column, size ? TextSizeOf(*size) : 0);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The rule an expression states, with the column it names and its size; none for any other.
std::optional<RuleFailure> Match(const std::vector<SqlToken>& tokens) {
    // Cut into tokens once, at the first call, and listed in the order of kRuleForms so that the
    // rule's number finds its pattern.
    static const std::array<std::vector<SqlToken>, kRuleForms.size()> kPatterns{
        TokenizeSql(kRuleForms[0].sql), TokenizeSql(kRuleForms[1].sql), TokenizeSql(kRuleForms[2].sql)};
    for (const RuleForm& form : kRuleForms) {
        if (auto matched = MatchForm(kPatterns[static_cast<std::size_t>(form.rule)], tokens))
            return RuleFailure{form.rule, matched->first, matched->second};
    }
    return std::nullopt;
}

// The most characters an expression of another program's form allows the column, if it is one:
// length(c) <= n, length(c) < n.
std::optional<long> LengthLimit(const std::vector<SqlToken>& tokens, std::string_view column) {
    static const std::vector<SqlToken> kAtMost = TokenizeSql("length(@) <= #"),
                                       kBelow = TokenizeSql("length(@) < #");
    for (const auto* pattern : {&kAtMost, &kBelow}) {
        auto matched = MatchForm(*pattern, tokens);
        if (matched && SameName(matched->first, column))
            return matched->second - (pattern == &kBelow ? 1 : 0);
    }
    return std::nullopt;
}

bool NamesColumn(const std::vector<SqlToken>& tokens, std::string_view column) {
    // Looks at tokens and not at their meaning: a name equal to the column's counts wherever it
    // stands in the expression.
    return std::any_of(tokens.begin(), tokens.end(), [&](const SqlToken& token) {
        return token.IsName() && SameName(token.value, column);
    });
}

// The column's own rules among its CHECK clauses, each with what it states. A named clause of
// the form of a rule is one too: its values meet it as they meet an unnamed one.
std::vector<std::pair<const CheckClause*, RuleFailure>> OwnRules(const ColumnDefinition& column) {
    // The pointers lead into column.checks, so the result is usable only while the column exists
    // and its checks are not changed.
    std::vector<std::pair<const CheckClause*, RuleFailure>> rules;
    for (const CheckClause& check : column.checks) {
        std::optional<RuleFailure> rule = Match(check.expression);
        // A column's clause may state a rule about a different column; that one is not the
        // column's own and is left out here.
        if (rule && SameName(rule->column, column.name)) rules.emplace_back(&check, *rule);
    }
    return rules;
}

bool Holds(const ColumnRules& rules, ColumnRule rule) {
    switch (rule) {
        case ColumnRule::TextOnly:
            return rules.textOnly;
        case ColumnRule::MaxLength:
            return rules.maxLength.has_value();
        case ColumnRule::NotZeroLength:
            return rules.refusesZeroLength;
    }
    return false;
}

// The leading blank lets clauses be appended straight to a definition's text or to one another.
std::string CheckSql(ColumnRule rule, std::string_view column, long size) {
    return " CHECK (" + Expression(rule, column, size) + ")";
}

}  // namespace

ColumnRules ReadColumnRules(const ColumnDefinition& column) {
    ColumnRules rules;
    for (const auto& [check, rule] : OwnRules(column)) {
        switch (rule.rule) {
            case ColumnRule::TextOnly:
                rules.textOnly = true;
                break;
            case ColumnRule::MaxLength:
                // A value must pass every CHECK, so of several limits the smallest is the one in
                // force: 50 and 20 read as 20.
                rules.maxLength = rules.maxLength ? std::min(*rules.maxLength, rule.size) : rule.size;
                break;
            case ColumnRule::NotZeroLength:
                rules.refusesZeroLength = true;
                break;
        }
    }
    return rules;
}

// Each clause is tried first as a plain length limit, then as a rule's form, and counts as unknown
// only if it is neither and names the column. A table clause of the TextOnly form is recognized,
// so it is not unknown, but it sets no field.
OtherRules ReadOtherRules(const TableDefinition& table, const ColumnDefinition& column) {
    OtherRules other;
    auto limit = [&](long size) { other.maxLength = std::min(other.maxLength.value_or(size), size); };
    auto read = [&](const CheckClause& check, bool ofTheTable) {
        if (std::optional<long> size = LengthLimit(check.expression, column.name)) {
            limit(*size);
            return;
        }
        std::optional<RuleFailure> rule = Match(check.expression);
        const bool own = rule && SameName(rule->column, column.name);
        // ReadColumnRules already reports the column's own rules; counting them here would make
        // them look like limits from elsewhere.
        if (own && !ofTheTable) return;
        if (own && rule->rule == ColumnRule::MaxLength) {
            limit(rule->size);
        } else if (own && rule->rule == ColumnRule::NotZeroLength) {
            other.refusesZeroLength = true;
        } else if (!own && NamesColumn(check.expression, column.name)) {
            // This also takes in length(c) <= 0: zero is no text size, so LengthLimit does not
            // match it. A CHECK that does not name the column is passed over.
            other.unknown = true;
        }
    };
    for (const CheckClause& check : column.checks) read(check, false);
    for (const CheckClause& check : table.Checks()) read(check, true);
    return other;
}

ColumnRules NewTextColumnRules(std::optional<long> size, bool allowZeroLength) {
    // The values are given by position and must follow the order of the fields in ColumnRules.
    return {true, size, !allowZeroLength};
}

std::string RulesSql(std::string_view column, const ColumnRules& rules) {
    std::string sql;
    for (const RuleForm& form : kRuleForms) {
        // The 0 never reaches the SQL: MaxLength holds only when maxLength has a value, and the
        // other forms have no #.
        if (Holds(rules, form.rule)) sql += CheckSql(form.rule, column, rules.maxLength.value_or(0));
    }
    return sql;
}

// The first clause of each wanted rule stays where it is and at most has its expression replaced;
// the others of that rule are cut, and missing rules are added at the end. With clauses of 50 and
// 20 and a target of 20, the first is rewritten to 20 and the second removed.
std::vector<TextEdit> RuleEdits(const ColumnDefinition& column, const ColumnRules& target) {
    std::vector<TextEdit> edits;
    std::array<bool, kRuleForms.size()> present{};
    for (const auto& [check, rule] : OwnRules(column)) {
        bool& seen = present[static_cast<std::size_t>(rule.rule)];
        if (!Holds(target, rule.rule) || seen) {
            // A rule no longer wanted, or a second clause of one already kept.
            edits.push_back({check->span.lead, check->span.end, ""});
            continue;
        }
        seen = true;
        // Holds was true above, so target.maxLength has a value here. Replacing only the
        // expression leaves the rest of the clause, such as its name, in place.
        if (rule.rule == ColumnRule::MaxLength && rule.size != *target.maxLength) {
            edits.push_back({check->expressionBegin, check->expressionEnd,
                             Expression(rule.rule, column.name, *target.maxLength)});
        }
    }
    std::string added;
    for (const RuleForm& form : kRuleForms) {
        if (Holds(target, form.rule) && !present[static_cast<std::size_t>(form.rule)])
            added += CheckSql(form.rule, column.name, target.maxLength.value_or(0));
    }
    // An edit whose begin and end are equal inserts without replacing; the missing clauses go in
    // together as one.
    if (!added.empty()) edits.push_back({column.clausesEnd, column.clausesEnd, added});
    return edits;
}

// Reports tightening only: going from 50 to 20, or from no limit to 20, gives MaxLength with 20,
// while going from 20 to 50 or to no limit gives nothing. The expressions come without the CHECK
// around them.
std::vector<StricterRule> StricterRules(std::string_view column, const ColumnRules& current,
                                        const ColumnRules& target) {
    std::vector<StricterRule> stricter;
    if (target.textOnly && !current.textOnly) {
        stricter.push_back({ColumnRule::TextOnly, Expression(ColumnRule::TextOnly, column, 0)});
    }
    if (target.maxLength && (!current.maxLength || *target.maxLength < *current.maxLength)) {
        stricter.push_back(
            {ColumnRule::MaxLength, Expression(ColumnRule::MaxLength, column, *target.maxLength)});
    }
    if (target.refusesZeroLength && !current.refusesZeroLength) {
        stricter.push_back({ColumnRule::NotZeroLength, Expression(ColumnRule::NotZeroLength, column, 0)});
    }
    return stricter;
}

// The size is used for MaxLength only; the other rules ignore it.
std::string RuleViolationMessage(ColumnRule rule, std::string_view column, std::string_view table,
                                 long size) {
    const std::string where = Quoted(column) + " della tabella " + Quoted(table);
    switch (rule) {
        case ColumnRule::TextOnly:
            return "Impossibile fare della colonna " + where +
                   " una colonna di solo testo: alcuni valori sono dati binari.";
        case ColumnRule::MaxLength:
            return "Impossibile ridurre la colonna " + where + " a " + std::to_string(size) +
                   " caratteri: alcuni valori sono più lunghi.";
        case ColumnRule::NotZeroLength:
            break;
    }
    return "La colonna " + where + " contiene già testi di lunghezza zero.";
}

std::optional<RuleFailure> RecognizeRuleFailure(std::string_view expression) {
    try {
        // Text that cannot be cut into tokens raises, and is answered like any expression that is
        // no rule.
        return Match(TokenizeSql(expression));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Compares rule and size but not failure.column, so the column passed must be the one the failure
// names. A failure at 50 is not held by a clause of 20; rules without a size compare 0 with 0.
bool HoldsRule(const ColumnDefinition& column, const RuleFailure& failure) {
    for (const auto& [check, rule] : OwnRules(column)) {
        // The engine reports a named clause by its name, never by its expression.
        if (!check->named && rule.rule == failure.rule && rule.size == failure.size) return true;
    }
    return false;
}

std::string RuleFailureMessage(const RuleFailure& failure, const std::optional<std::string>& table) {
    const std::string column =
        Quoted(failure.column) + (table ? " della tabella " + Quoted(*table) : std::string());
    switch (failure.rule) {
        case ColumnRule::TextOnly:
            return "Il valore non è un testo: la colonna " + column + " accetta solo testo, non dati binari.";
        case ColumnRule::MaxLength:
            return "Il valore è troppo lungo per la colonna " + column + ": al massimo " +
                   std::to_string(failure.size) + " caratteri.";
        case ColumnRule::NotZeroLength:
            break;
    }
    return "La colonna " + column + " non ammette il testo di lunghezza zero.";
}

}  // namespace kp::ado
