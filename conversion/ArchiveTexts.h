#pragma once

// What the run tells the archive: the tables and columns it changes and the statements it sends.
namespace kp::conversion {

// Held open while the archive is copied: a read that keeps other programs from committing.
inline constexpr const char* kReadLockQuery = "select count(*) from sqlite_schema";

// The archive tables.
inline constexpr const char* kArchiveInfoTable = "ARCHIVE_INFO";
inline constexpr const char* kArchiveListQuery = "select cod from ARCHIVE_INFO";
inline constexpr const char* kArchiveCountQuery = "select count(*) from ARCHIVE_INFO";
inline constexpr int kArchiveListCursorType = -1;
inline constexpr int kArchiveListLockType = 0;
inline constexpr int kArchiveListOptions = -1;
inline constexpr const char* kTimestampColumn = "TS";
inline constexpr const char* kKeyColumn = "KEY";
inline constexpr const char* kModifiedByColumn = "MODBY";

// The script and query tables.
inline constexpr const char* kScriptCodeTable = "SYS_SCRIPT_CODE";
inline constexpr const char* kScriptFunctionTable = "SYS_SCRIPT_FUNC";
inline constexpr const char* kScriptParamTable = "SYS_SCRIPT_PARAM";
inline constexpr const char* kScriptKey = "SYS_SCRIPT_FUNCSYS_SCRIPT_CODE";
inline constexpr const char* kScriptKeyColumn = "CODEITEM";
inline constexpr const char* kWidenScriptCode = "Alter table SYS_SCRIPT_CODE ALTER CODEITEM varchar(30)";
inline constexpr const char* kWidenQueryItemName = "Alter table SYS_QUERY_VOCE ALTER NOME varchar(100)";
inline constexpr const char* kWidenQueryTableName = "Alter table SYS_QUERY_TAB ALTER NOME varchar(100)";

// The script-event catalogue's statements begin so.
inline constexpr const char* kInsertScriptFunction =
    "insert into SYS_SCRIPT_FUNC (codeitem,firma,return,descr) values (";
inline constexpr const char* kInsertScriptParam =
    "insert into SYS_SCRIPT_PARAM (codeitem,param,num_ordine,descr) values (";

}  // namespace kp::conversion
