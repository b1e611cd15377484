/*
 * Holds a fixed catalogue of script functions and their parameters and writes it into the archive,
 * one insert statement per row. InsertScriptEventCatalogue walks the function table and then the
 * parameter table; for each row the statement text is built first and then executed through the
 * StatementRunner as an ignored statement. A row that the database refuses is skipped and the walk
 * goes on, while a failed environment ends it with a FailurePath. Both tables share one progress
 * count.
 */
#include "conversion/ScriptEventCatalogue.h"

#include "ado/SqlNames.h"
#include "conversion/ArchiveTexts.h"
#include "conversion/ConversionSteps.h"

namespace kp::conversion {

namespace {
// The parameters' descriptions, each shared by several rows.
constexpr const char* kVoceName = "Nome della voce eseguita che sta richiedendo i parametri";
// The pieces are adjacent literals, which the compiler joins into one text, so every space between
// words must stand inside a piece. Row i+1 of the grid is element i of the array: the first row is
// element 0.
constexpr const char* kParameterValues =
    "Array contenente i valori dei parametri. L'indice i dell'array corrisponde alla riga i+1 della griglia "
    "di "
    "impostazione parametri in quanto l'array e' in base 0.";
constexpr const char* kVoceNameShort = "Nome della voce eseguita che sta richiedendo";
constexpr const char* kEditedRow =
    "Riga corrispondente al parametro in fase di modifica. La prima riga è la riga n. 0";
constexpr const char* kEditedValue = "Il valore attualmente presente nel parametro in fase di modifica";
// The parameter annulla occurs in two events with different effects: after a change TRUE keeps the
// user in editing, before a change it keeps editing from starting. The two texts are therefore not
// interchangeable.
constexpr const char* kKeepEditing = "Se impostato a TRUE non si esce dalla modalità di modifica";
constexpr const char* kSkipEditing = "Se impostato a TRUE non si entra in modalità modifica parametro.";
constexpr const char* kFieldName = "Nome del campo che ha generato l'evento";
constexpr const char* kFieldValue = "Il valore attualmente presente nel controllo";
constexpr const char* kFormFields =
    "FieldsCollection contenente i campi del form. Vedi documentazione dell'oggetto FieldsCollection, "
    "FieldType e "
    "l'help dei controlli Visual Basic TextBox, ComboBox e DateTimePicker,Vessaro";
constexpr const char* kValidationFails =
    "Se impostato a TRUE la validazione fallisce e il cursore non abbandona il controllo che ha generato "
    "l'evento";
}  // namespace

// Each codeitem here is repeated in the parameter rows below, so renaming a function means
// changing both tables. The size 8 is also fixed in the header's declaration. With fewer rows than
// the size, the remaining ones would hold null pointers, from which no std::string may be built;
// with more, the code does not compile.
const std::array<ScriptFunctionRow, 8> kScriptFunctions = {{
    {"ImpostaParametriAllaApertura", "nomeVoce,arrayValoriParametri", "",
     "Metodo eseguito prima dell'apertura della maschera di richiesta parametri. Si possono preimpostare i "
     "parametri prima che vengano richiesti a video. Utile per impostare, per esempio, la data di richiesta "
     "come "
     "quella odiera."},
    {"ImpostaParametriAllaChiusura", "nomeVoce,arrayValoriParametri", "",
     "Metodo eseguito dopo la chiusura della maschera di richiesta parametri. Si possono impostare i "
     "parametri "
     "dopo che essi sono stati impostati dall'utente. Utile per modificare ciò che l'utente ha impostato"},
    {"ValoreParametroDopoModifica", "nomeVoce,riga,valore,annulla", "",
     "Eseguito dopo la modifica di un parametro è utile, per esempio, per formattare il valore in modo "
     "differente "
     "da come è scritto"},
    {"ValoreParametroPrimaModifica", "nomeVoce,riga,valore,annulla", "",
     "Eseguito prima della modifica di un parametro è utile, per esempio, per modificare il valore se "
     "precedentemente formattato."},
    {"Campo_Ingresso", "nomeCampo,valore,objCampiVisuali", "",
     "Eseguito all'ingresso del cursore nel campo."},
    {"Campo_Modificato", "nomeCampo,valore,objCampiVisuali", "",
     "Eseguito ad ogni modifica del valore del campo."},
    {"Campo_Uscita", "nomeCampo,valore,objCampiVisuali", "", "Eseguito quando il campo viene abbandonato."},
    {"Campo_Valida", "nomeCampo,valore,objCampiVisuali,Cancel", "",
     "Eseguito durante la fase di validazione del campo prima che esso venga abbandonato."},
}};

// The rows of one function stand together, and numOrdine starts again at 0 for each, following the
// order of the names in its firma. For Campo_Valida the numbers run from 0 for nomeCampo to 3 for
// Cancel. The eight functions have 2, 2, 4, 4, 3, 3, 3 and 4 parameters, which makes the 25 rows.
const std::array<ScriptParamRow, 25> kScriptParams = {{
    {"ImpostaParametriAllaApertura", "nomeVoce", 0, kVoceName},
    {"ImpostaParametriAllaApertura", "arrayValoriParametri", 1, kParameterValues},
    {"ImpostaParametriAllaChiusura", "nomeVoce", 0, kVoceName},
    {"ImpostaParametriAllaChiusura", "arrayValoriParametri", 1, kParameterValues},
    {"ValoreParametroDopoModifica", "nomeVoce", 0, kVoceNameShort},
    {"ValoreParametroDopoModifica", "riga", 1, kEditedRow},
    {"ValoreParametroDopoModifica", "valore", 2, kEditedValue},
    {"ValoreParametroDopoModifica", "annulla", 3, kKeepEditing},
    {"ValoreParametroPrimaModifica", "nomeVoce", 0, kVoceNameShort},
    {"ValoreParametroPrimaModifica", "riga", 1, kEditedRow},
    {"ValoreParametroPrimaModifica", "valore", 2, kEditedValue},
    {"ValoreParametroPrimaModifica", "annulla", 3, kSkipEditing},
    {"Campo_Ingresso", "nomeCampo", 0, kFieldName},
    {"Campo_Ingresso", "valore", 1, kFieldValue},
    {"Campo_Ingresso", "objCampoVisuali", 2, kFormFields},
    {"Campo_Modificato", "nomeCampo", 0, kFieldName},
    {"Campo_Modificato", "valore", 1, kFieldValue},
    {"Campo_Modificato", "objCampoVisuali", 2, kFormFields},
    {"Campo_Uscita", "nomeCampo", 0, kFieldName},
    {"Campo_Uscita", "valore", 1, kFieldValue},
    {"Campo_Uscita", "objCampoVisuali", 2, kFormFields},
    {"Campo_Valida", "nomeCampo", 0, kFieldName},
    {"Campo_Valida", "valore", 1, kFieldValue},
    {"Campo_Valida", "objCampoVisuali", 2, kFormFields},
    {"Campo_Valida", "Cancel", 3, kValidationFails},
}};

std::string ScriptFunctionInsert(const std::string& codeitem, const std::string& firma,
                                 const std::string& returnValue, const std::string& descr) {
    // The constant supplies the statement up to its first value; the values follow by position,
    // and the last piece closes the parenthesis. The quoting is what lets a description with an
    // apostrophe through: l'evento goes in as 'l''evento'.
    return kInsertScriptFunction + ado::QuoteText(codeitem) + "," + ado::QuoteText(firma) + "," +
           ado::QuoteText(returnValue) + "," + ado::QuoteText(descr) + ")";
}

std::string ScriptParamInsert(const std::string& codeitem, const std::string& param, const std::string& descr,
                              std::int32_t numOrdine) {
    // The number is written before the description, although the function takes them the other way
    // round. It is the one value without quotes, so the row for Cancel has a bare 3 between its
    // quoted texts.
    return kInsertScriptParam + ado::QuoteText(codeitem) + "," + ado::QuoteText(param) + "," +
           std::to_string(numOrdine) + "," + ado::QuoteText(descr) + ")";
}

// Once the statement text is complete, every error of the insert is ignored: the row is simply absent.
void InsertScriptFunction(ArchiveAccess& archive, const std::string& codeitem, const std::string& firma,
                          const std::string& returnValue, const std::string& descr, StatementRunner& run) {
    // Built outside the ignored statement, so an error raised while composing the text leaves this
    // function as it is and is not swallowed.
    const std::string statement = ScriptFunctionInsert(codeitem, firma, returnValue, descr);
    // The codeitem is the statement's subject, which tells an observer which row was refused.
    // Ignored swallows a refusal such as a duplicate row, but turns an environment failure into a
    // FailurePath, which also leaves the caller's loop.
    run.Ignored({StatementId::InsertScriptFunction, codeitem},
                [&] { archive.Connection()->Execute(statement, ado::adExecuteNoRecords); });
}

void InsertScriptParam(ArchiveAccess& archive, const std::string& codeitem, const std::string& param,
                       const std::string& descr, std::int32_t numOrdine, StatementRunner& run) {
    const std::string statement = ScriptParamInsert(codeitem, param, descr, numOrdine);
    // A codeitem alone would fit several rows, so the subject names the parameter too, as in
    // "Campo_Valida.Cancel".
    run.Ignored({StatementId::InsertScriptParam, codeitem + "." + param},
                [&] { archive.Connection()->Execute(statement, ado::adExecuteNoRecords); });
}

void InsertScriptEventCatalogue(ArchiveAccess& archive, StatementRunner& run) {
    // 8 functions and 25 parameters give a total of 33. The function loop reports 1 to 8 and the
    // parameter loop carries on from 9 to 33.
    const auto total = kScriptFunctions.size() + kScriptParams.size();
    std::uint64_t done = 0;
    for (const auto& row : kScriptFunctions) {
        InsertScriptFunction(archive, row.codeitem, row.firma, row.returnValue, row.descr, run);
        // Counts rows attempted, not rows stored: a refused or left-out insert advances it too, so
        // the count still reaches the total.
        run.Progress(ConversionProgress::Phase::Catalogue, ++done, total);
    }
    for (const auto& row : kScriptParams) {
        InsertScriptParam(archive, row.codeitem, row.param, row.descr, row.numOrdine, run);
        run.Progress(ConversionProgress::Phase::Catalogue, ++done, total);
    }
}

}  // namespace kp::conversion
