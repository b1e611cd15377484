#include "jet/JetFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "jet/JetBytes.h"
#include "jet/JetSignature.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::jet {
namespace {

constexpr std::size_t kVersionOffset = 0x14;
// An ACE file encrypted by Office keeps here the length of its encryption's description, then
// the encryption's version; an unencrypted one keeps zeros.
constexpr std::size_t kAceEncryptionOffset = 0x299;
constexpr std::size_t kJet3PageSize = 2048;
constexpr std::size_t kPageSize = 4096;

// The first bytes of the file, enough to know its kind and whether Office encrypted it.
std::string FileHeader(std::istream& in) {
    std::string header(kAceEncryptionOffset + 6, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(in.gcount()));
    return header;
}

}  // namespace

LibraryWords::LibraryWords() : kept_(open_memstream(&buffer_, &size_)) {}

LibraryWords::~LibraryWords() {
    if (kept_) std::fclose(kept_);
    std::free(buffer_);
}

void LibraryWords::Begin() {
    if (!kept_) return;
    std::fflush(kept_);
    mark_ = size_;
    saved_ = stderr;
    stderr = kept_;
}

void LibraryWords::End() {
    if (!kept_) return;
    stderr = saved_;
    std::fflush(kept_);
}

std::string LibraryWords::Last() const {
    if (!buffer_ || size_ <= mark_) return "";
    std::string lines(buffer_ + mark_, size_ - mark_);
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    std::string joined;
    for (char c : lines) joined += c == '\n' ? std::string("; ") : std::string(1, c);
    return joined;
}

File::File(const std::string& path) : path_(path) {
    CheckFileKind();
    handle_.reset(Quietly([&] { return mdb_open(path.c_str(), MDB_NOFLAGS); }));
    if (!handle_) Refuse("non si apre come database Access");
    if (handle_->f->jet_version == MDB_VER_JET3)
        codePage_ = std::make_unique<CodePageDecoder>(handle_->f->code_page);
    objects_.mdb = handle_.get();
    objects_.object_type = MDB_TABLE;
    objects_.table_pg = 2;
    std::snprintf(objects_.object_name, sizeof objects_.object_name, "%s", "MSysObjects");
}

File::~File() {
    for (auto& [name, definition] : definitions_) mdb_free_tabledef(definition);
}

MdbTableDef* File::ReadDefinition(MdbCatalogEntry* entry) {
    if (entry->table_pg >= pageCount_)
        Damaged("la definizione della tabella " + Quoted(entry->object_name) + " è oltre la fine del file");
    MdbTableDef* definition = Quietly([&] { return mdb_read_table(entry); });
    if (!definition) Damaged("la definizione della tabella " + Quoted(entry->object_name) + " non si legge");
    definitions_[entry->object_name] = definition;
    // libmdb reads the usage map, the list of the table's data pages, without a look at its size
    // or its kind: an empty one it would read through a null pointer.
    constexpr unsigned char kLastMapKind = 1;
    if (!definition->usage_map || definition->map_sz == 0 || definition->usage_map[0] > kLastMapKind)
        Damaged("l'elenco delle pagine della tabella " + Quoted(entry->object_name) + " non si legge");
    if (!Quietly([&] { return mdb_read_columns(definition); }))
        Damaged("la definizione della tabella " + Quoted(entry->object_name) + " non si legge");
    return definition;
}

std::string File::DefinitionBytes(const MdbCatalogEntry& entry) const {
    constexpr unsigned char kDefinitionPage = 0x02;
    constexpr std::size_t kContinuation = 8;
    const std::string what = "la definizione della tabella " + Quoted(entry.object_name);
    const auto pageSize = static_cast<std::size_t>(handle_->fmt->pg_size);
    std::string bytes;
    std::set<unsigned long> visited;
    for (unsigned long page = entry.table_pg; page != 0;) {
        if (page >= pageCount_) Damaged(what + " continua oltre la fine del file");
        if (!visited.insert(page).second) Damaged(what + " torna su una pagina già letta");
        if (Quietly([&] { return mdb_read_alt_pg(handle_.get(), page); }) != static_cast<ssize_t>(pageSize))
            Damaged(what + " non si legge");
        const unsigned char* stored = handle_->alt_pg_buf;
        if (stored[0] != kDefinitionPage) Damaged(what + " continua su una pagina di altro tipo");
        bytes.append(reinterpret_cast<const char*>(stored) + (bytes.empty() ? 0 : kContinuation),
                     pageSize - (bytes.empty() ? 0 : kContinuation));
        page = static_cast<unsigned long>(
            LittleEndian(std::string_view(reinterpret_cast<const char*>(stored), pageSize), 4, 4));
    }
    return bytes;
}

MdbTableDef* File::Definition(const std::string& table) const {
    auto found = definitions_.find(table);
    return found == definitions_.end() ? nullptr : found->second;
}

void File::Refuse(const std::string& why) const {
    const std::string words = words_.Last();
    throw Error(ErrorNumber::FileError, "Il file " + Quoted(path_) + " " + why +
                                            (words.empty() ? "" : " (libmdb: " + words + ")") + ".");
}

void File::Damaged(const std::string& why) const {
    Refuse("è danneggiato: " + why);
}

// What libmdb cannot tell apart from a sound file, or would misread, is refused before it opens it.
void File::CheckFileKind() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(path_, error);
    if (!fs::exists(status)) Refuse("non esiste");
    if (fs::is_directory(status))
        throw Error(ErrorNumber::FileError, Quoted(path_) + " è una cartella, non un file Access.");
    // A FIFO or a device would block the opening, or never end.
    if (!fs::is_regular_file(status)) Refuse("non è un file regolare");
    std::ifstream probe(path_, std::ios::binary);
    if (!probe) Refuse("non si può leggere");
    std::uintmax_t size = fs::file_size(path_, error);
    if (error) Refuse("non si può leggere");
    if (size == 0) Refuse("è vuoto");
    std::string header = FileHeader(probe);
    if (header.size() <= kVersionOffset) Refuse("non è un database Access (Jet o ACE)");
    const Engine engine = EngineOfHeader(header);
    if (engine == Engine::None) Refuse("non è un database Access (Jet o ACE)");
    const bool ace = engine == Engine::Ace;
    if (ace && header.size() >= kAceEncryptionOffset + 6 &&
        (header[kAceEncryptionOffset] != 0 || header[kAceEncryptionOffset + 1] != 0)) {
        const auto part = [&](std::size_t at) {
            return std::to_string(static_cast<unsigned char>(header[at]) |
                                  static_cast<unsigned char>(header[at + 1]) << 8);
        };
        Refuse("è cifrato da Office (cifratura " + part(kAceEncryptionOffset + 2) + "." +
               part(kAceEncryptionOffset + 4) +
               ") e non si può leggere: toglierne la password con Access prima di importarlo");
    }
    std::size_t pageSize = header[kVersionOffset] == MDB_VER_JET3 ? kJet3PageSize : kPageSize;
    // A sound file is a whole number of pages, the catalog's page included.
    if (size % pageSize != 0 || size < 3 * pageSize)
        Damaged("la sua lunghezza non è un numero intero di pagine (forse è stato troncato)");
    pageCount_ = size / pageSize;
}

}  // namespace kp::jet
