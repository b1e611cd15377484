#pragma once

struct sqlite3;

namespace kp::ado {

// What keeps a connection within its own file, whatever the file holds: no other database can
// be attached, no extension loaded, the schema may call only the engine's harmless functions,
// and defensive mode forbids writing the schema by hand. Every connection of the layer, the
// scratch one included, gets them as soon as it is open. Raises when the engine refuses one.
void MakeDefensive(sqlite3* db);

// The layer's own edit of stored definitions: while it lives, the connection may write
// sqlite_schema and set the schema's version, which defensive mode forbids; when it ends, by
// any way, the connection is defensive again.
class OwnSchemaEdit {
  public:
    explicit OwnSchemaEdit(sqlite3* db);
    ~OwnSchemaEdit();
    OwnSchemaEdit(const OwnSchemaEdit&) = delete;
    OwnSchemaEdit& operator=(const OwnSchemaEdit&) = delete;

  private:
    sqlite3* db_;
};

}  // namespace kp::ado
