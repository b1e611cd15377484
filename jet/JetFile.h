#pragma once

// glib must come first: mdbtools.h includes it inside its extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include <map>
#include <memory>
#include <string>

#include "jet/JetValues.h"

namespace kp::jet {

// A Jet or ACE file opened through libmdb, with the table definitions read from it so far. The
// reader's rooms (catalog, rows) share it, and raise through it the errors that name the file.
class File {
  public:
    // Refuses a path that is missing, a folder, anything but a regular file, empty, not a Jet
    // or ACE file, or one that libmdb cannot open. The catalog is left to the catalog's reader.
    explicit File(const std::string& path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const std::string& Path() const { return path_; }
    MdbHandle* Handle() const { return handle_.get(); }
    // The pages the file holds; every page number it refers to is below.
    std::size_t PageCount() const { return pageCount_; }
    // The catalog's own table, MSysObjects, whose definition is always on page 2.
    MdbCatalogEntry* ObjectsEntry() { return &objects_; }
    // The decoder of Jet 3's texts; null for Jet 4 and ACE, whose texts are Unicode.
    const CodePageDecoder* CodePage() const { return codePage_.get(); }

    // The definition of the catalog's table, with its columns, kept until the file is closed.
    MdbTableDef* ReadDefinition(MdbCatalogEntry* entry);
    // The bytes of the entry's table definition: the pages of its chain joined, the first whole,
    // each next one from its 8th byte. A page past the file's end, visited twice or of another
    // kind makes the file damaged.
    std::string DefinitionBytes(const MdbCatalogEntry& entry) const;
    // A definition read before; null when there is none of that name.
    MdbTableDef* Definition(const std::string& table) const;

    [[noreturn]] void Refuse(const std::string& why) const;
    [[noreturn]] void Damaged(const std::string& why) const;

  private:
    void CheckFileKind();

    std::string path_;
    std::size_t pageCount_ = 0;
    MdbCatalogEntry objects_{};
    std::unique_ptr<MdbHandle, decltype(&mdb_close)> handle_{nullptr, &mdb_close};
    std::unique_ptr<CodePageDecoder> codePage_;
    std::map<std::string, MdbTableDef*> definitions_;
};

}  // namespace kp::jet
