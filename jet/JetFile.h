#pragma once

// glib must come first: mdbtools.h includes it inside its extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "jet/JetValues.h"

namespace kp::jet {

// libmdb writes its own English lines to standard error. While one of its calls runs through
// During, they are kept here instead, so that an error of the reader says first, in Italian,
// what happened, and gives them after, in brackets. Standard error is the process's: what
// another thread writes meanwhile is kept too.
class LibraryWords {
  public:
    LibraryWords();
    ~LibraryWords();
    LibraryWords(const LibraryWords&) = delete;
    LibraryWords& operator=(const LibraryWords&) = delete;

    template <class Call>
    decltype(auto) During(Call&& call) {
        Begin();
        struct End {
            LibraryWords& words;
            ~End() { words.End(); }
        } end{*this};
        return call();
    }

    // What the last call wrote, its lines joined; empty when it wrote nothing.
    std::string Last() const;

  private:
    void Begin();
    void End();

    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* kept_ = nullptr;
    std::FILE* saved_ = nullptr;
    std::size_t mark_ = 0;
};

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

    // Runs a call of libmdb, keeping what it writes for the error that may follow.
    template <class Call>
    decltype(auto) Quietly(Call&& call) const {
        return words_.During(std::forward<Call>(call));
    }

    [[noreturn]] void Refuse(const std::string& why) const;
    [[noreturn]] void Damaged(const std::string& why) const;

  private:
    void CheckFileKind();

    mutable LibraryWords words_;
    std::string path_;
    std::size_t pageCount_ = 0;
    MdbCatalogEntry objects_{};
    std::unique_ptr<MdbHandle, decltype(&mdb_close)> handle_{nullptr, &mdb_close};
    std::unique_ptr<CodePageDecoder> codePage_;
    std::map<std::string, MdbTableDef*> definitions_;
};

}  // namespace kp::jet
