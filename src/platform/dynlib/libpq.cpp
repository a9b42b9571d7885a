// The server's client library, loaded at the first login to a server.
#include <libpq-fe.h>

#include "platform/dynlib/dynlib.h"

// Every entry point the program calls: result, name, parameters, arguments.
#define LIBPQ_ENTRIES(X)                                                                           \
    X(void, PQclear, (PGresult * res), (res))                                                      \
    X(char*, PQcmdStatus, (PGresult * res), (res))                                                 \
    X(char*, PQcmdTuples, (PGresult * res), (res))                                                 \
    X(PGconn*, PQconnectdbParams,                                                                  \
      (const char* const* keywords, const char* const* values, int expand_dbname),                 \
      (keywords, values, expand_dbname))                                                           \
    X(int, PQconnectionNeedsPassword, (const PGconn* conn), (conn))                                \
    X(int, PQconsumeInput, (PGconn * conn), (conn))                                                \
    X(int, PQenterPipelineMode, (PGconn * conn), (conn))                                           \
    X(char*, PQerrorMessage, (const PGconn* conn), (conn))                                         \
    X(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query))                        \
    X(PGresult*, PQexecPrepared,                                                                   \
      (PGconn * conn, const char* stmtName, int nParams, const char* const* paramValues,           \
       const int* paramLengths, const int* paramFormats, int resultFormat),                        \
      (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))            \
    X(int, PQexitPipelineMode, (PGconn * conn), (conn))                                            \
    X(void, PQfinish, (PGconn * conn), (conn))                                                     \
    X(char*, PQfname, (const PGresult* res, int field_num), (res, field_num))                      \
    X(void, PQfreemem, (void* ptr), (ptr))                                                         \
    X(Oid, PQftype, (const PGresult* res, int field_num), (res, field_num))                        \
    X(PGresult*, PQgetResult, (PGconn * conn), (conn))                                             \
    X(int, PQgetisnull, (const PGresult* res, int tup_num, int field_num),                         \
      (res, tup_num, field_num))                                                                   \
    X(int, PQgetlength, (const PGresult* res, int tup_num, int field_num),                         \
      (res, tup_num, field_num))                                                                   \
    X(char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num),                        \
      (res, tup_num, field_num))                                                                   \
    X(int, PQnfields, (const PGresult* res), (res))                                                \
    X(int, PQntuples, (const PGresult* res), (res))                                                \
    X(int, PQpipelineSync, (PGconn * conn), (conn))                                                \
    X(PGresult*, PQprepare,                                                                        \
      (PGconn * conn, const char* stmtName, const char* query, int nParams,                        \
       const Oid* paramTypes),                                                                     \
      (conn, stmtName, query, nParams, paramTypes))                                                \
    X(void, PQreset, (PGconn * conn), (conn))                                                      \
    X(char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode))           \
    X(char*, PQresultErrorMessage, (const PGresult* res), (res))                                   \
    X(ExecStatusType, PQresultStatus, (const PGresult* res), (res))                                \
    X(int, PQsendPrepare,                                                                          \
      (PGconn * conn, const char* stmtName, const char* query, int nParams,                        \
       const Oid* paramTypes),                                                                     \
      (conn, stmtName, query, nParams, paramTypes))                                                \
    X(int, PQsendQueryParams,                                                                      \
      (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,                     \
       const char* const* paramValues, const int* paramLengths, const int* paramFormats,           \
       int resultFormat),                                                                          \
      (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat)) \
    X(int, PQsendQueryPrepared,                                                                    \
      (PGconn * conn, const char* stmtName, int nParams, const char* const* paramValues,           \
       const int* paramLengths, const int* paramFormats, int resultFormat),                        \
      (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))            \
    X(int, PQisBusy, (PGconn * conn), (conn))                                                      \
    X(PQnoticeReceiver, PQsetNoticeReceiver, (PGconn * conn, PQnoticeReceiver proc, void* arg),    \
      (conn, proc, arg))                                                                           \
    X(int, PQsslInUse, (PGconn * conn), (conn))                                                    \
    X(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void* arg), \
      (conn, proc, arg))                                                                           \
    X(ConnStatusType, PQstatus, (const PGconn* conn), (conn))                                      \
    X(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))                  \
    X(unsigned char*, PQunescapeBytea, (const unsigned char* strtext, size_t* retbuflen),          \
      (strtext, retbuflen))

// The list expands three times here, into the index enumeration, the names to resolve and the
// forwarding functions, so an entry's place agrees in all three: PQcmdTuples stands third, so
// k_PQcmdTuples is 2 and its address is read from entries_[2]. Entries may therefore be added or
// reordered freely, but one name the loaded library lacks makes Open fail for the whole list, not
// just for that call. APP_LIBPQ is read at each attempt to open, an empty value counting as unset;
// once an attempt has succeeded, changing it has no effect.
DYNLIB_LIBRARY(LibPq, LIBPQ_ENTRIES, APP_LIBPQ_FILE, "APP_LIBPQ")
