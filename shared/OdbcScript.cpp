/*
 * Builds an ODBC connection string from a login, and runs a script over a connection opened for
 * that one call. RunOdbcScript() is RunOdbcQuery() with no list for rows. The query allocates
 * environment, connection and statement in that order, each from the one before. A failure in
 * allocating, connecting or executing returns at once with an error text, and the destructor of
 * Handles releases whatever had been reached.
 */
#include "shared/OdbcScript.h"

#include <sql.h>
#include <sqlext.h>

#include <QStringList>

namespace {

// A value as ODBC reads it. One that could end the attribute (";", braces, blanks at its ends) is
// braced, with "}" doubled, so nothing in it can add another attribute; others stay plain, since
// some drivers keep the braces of a plain value as part of it.
QString odbcValue(const QString& value)
{
    // For example, "a;b" becomes "{a;b}" and "p}q" becomes "{p}}q}"; an empty value counts as
    // plain.
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && value.trimmed() == value;
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList messages;
    // Diagnostic records are numbered from 1, and the call stops succeeding once they run out. A
    // message too long for the buffer is cut but still counts as a success, so the loop goes on.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[2048] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, state, &native, text, sizeof text, &length)))
            break;
        messages << QStringLiteral("[%1] %2").arg(QString::fromLatin1(reinterpret_cast<char*>(state)),
                                                  QString::fromUtf8(reinterpret_cast<char*>(text)).trimmed());
    }
    return messages.isEmpty() ? QStringLiteral("ODBC error") : messages.join(QLatin1Char('\n'));
}

// Frees the handles in reverse order of allocation.
struct Handles
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Kept apart from dbc, because the handle exists before the connection is open and only an
    // open one may be disconnected.
    bool connected = false;

    ~Handles()
    {
        // ODBC refuses to free a connection handle that is still connected, or an environment that
        // still has connections, so the order here matters.
        if (stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected)
            SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

} // namespace

QString OdbcConnectionString(const OdbcLogin& login)
{
    const QString driver =
        login.driver.trimmed().isEmpty() ? QString::fromLatin1(DefaultOdbcDriver) : login.driver.trimmed();
    // The driver's name is braced even when plain, unlike the other values. Driver "FreeTDS",
    // server "db1" and database "main" without server authentication give
    // "DRIVER={FreeTDS};SERVER=db1;DATABASE=main;Trusted_Connection=yes;".
    QString text = QStringLiteral("DRIVER={") +
                   QString(driver).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}') +
                   QStringLiteral(";SERVER=") + odbcValue(login.server) + QStringLiteral(";DATABASE=") +
                   odbcValue(login.database) + QLatin1Char(';');
    if (login.serverAuthentication)
        text += QStringLiteral("UID=") + odbcValue(login.user) + QStringLiteral(";PWD=") +
                odbcValue(login.password) + QLatin1Char(';');
    else
        text += QStringLiteral("Trusted_Connection=yes;");
    return text;
}

OdbcOutcome RunOdbcScript(const QString& connectionString, const QString& script, int loginTimeoutSeconds,
                          int queryTimeoutSeconds)
{
    return RunOdbcQuery(connectionString, script, loginTimeoutSeconds, queryTimeoutSeconds, nullptr);
}

OdbcOutcome RunOdbcQuery(const QString& connectionString, const QString& script, int loginTimeoutSeconds,
                         int queryTimeoutSeconds, QStringList* firstColumn)
{
    Handles h;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env)))
        return {false, QStringLiteral("ODBC environment cannot be allocated")};
    // The ODBC version must be declared before a connection can be allocated from the environment.
    SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc)))
        return {false, diagnostics(SQL_HANDLE_ENV, h.env)};
    // Must precede SQLDriverConnect(), the call this time-out limits.
    SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeoutSeconds)), 0);

    QByteArray connect = connectionString.toUtf8();
    const SQLRETURN connected =
        SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()),
                         SQLSMALLINT(connect.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(connected))
        return {false, diagnostics(SQL_HANDLE_DBC, h.dbc)};
    h.connected = true;

    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &h.stmt)))
        return {false, diagnostics(SQL_HANDLE_DBC, h.dbc)};
    SQLSetStmtAttr(h.stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeoutSeconds)),
                   0);
    QByteArray text = script.toUtf8();
    const SQLRETURN executed =
        SQLExecDirect(h.stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQLINTEGER(text.size()));
    // SQL_NO_DATA is no failure: an UPDATE or DELETE that touches no row returns it.
    if (!SQL_SUCCEEDED(executed) && executed != SQL_NO_DATA)
        return {false, diagnostics(SQL_HANDLE_STMT, h.stmt)};
    // Rows are taken from the first result only, and before SQLMoreResults(), which discards what
    // is left of the current one. NULLs are skipped, so the list may be shorter than the row
    // count. Values already appended stay there if a later statement of the batch fails.
    if (firstColumn && executed != SQL_NO_DATA) {
        for (SQLRETURN fetched = SQLFetch(h.stmt); SQL_SUCCEEDED(fetched); fetched = SQLFetch(h.stmt)) {
            SQLCHAR value[1024] = {};
            SQLLEN length = 0;
            if (SQL_SUCCEEDED(SQLGetData(h.stmt, 1, SQL_C_CHAR, value, sizeof value, &length)) &&
                length != SQL_NULL_DATA)
                *firstColumn << QString::fromUtf8(reinterpret_cast<char*>(value));
        }
    }
    // Drain every result a batch may produce, so that errors of later statements are seen too.
    for (SQLRETURN more = SQLMoreResults(h.stmt); more != SQL_NO_DATA; more = SQLMoreResults(h.stmt))
        if (!SQL_SUCCEEDED(more))
            return {false, diagnostics(SQL_HANDLE_STMT, h.stmt)};
    return {true, {}};
}
