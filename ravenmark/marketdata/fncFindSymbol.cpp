/*
 * Finds Symbol rows whose ticker or company holds the typed text, comparing both sides in one
 * folded form through an SQL function registered on the connection before each search. FindSymbols
 * fetches one row more than the list holds so a cut can be told; the two message functions give
 * the dialog's texts for an empty or a full list.
 */
#include "ravenmark/marketdata/fncFindSymbol.h"
#include "platform/Database.h"
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace rk {

namespace {

// rk_fold(text): the text composed and case-folded; NULL stays NULL. The engine's own
// LIKE and lower() fold only the letters A to Z.
void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A NULL company stays NULL, so instr() gives NULL and that row never matches.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is fetched before its byte count, so the count is of the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = FoldForFind(QString::fromUtf8(text, bytes)).toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the text, since `folded` is freed on return.
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

void registerFold(plat::Database& db)
{
    sqlite3* h = db.raw().getHandle();
    // Registration runs on every search; a failure is thrown as a DbError with the engine's
    // message.
    if (sqlite3_create_function_v2(h, "rk_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw plat::DbError(plat::dbErrGeneric, QString::fromUtf8(sqlite3_errmsg(h)));
}

} // namespace

QString FoldForFind(const QString& text)
{
    // Composing first lets "e" plus a combining accent match a precomposed "é", in the typed text
    // and in stored text alike.
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

FindSymbolResult FindSymbols(plat::Database& db, const QString& typed, bool bySymbol, bool contains)
{
    registerFold(db);
    // instr() compares the folded texts literally: no character of the typed text
    // has a meaning of its own. One row more than the list holds tells a cut.
    const char* sql = nullptr;
    if (bySymbol)
        sql = contains ? "SELECT Ticker_company, Ticker_symbol FROM Symbol WHERE Ticker_company IS NOT NULL "
                         "AND instr(rk_fold(Ticker_symbol), ?1) > 0 LIMIT ?2"
                       : "SELECT Ticker_company, Ticker_symbol FROM Symbol WHERE Ticker_company IS NOT NULL "
                         "AND instr(rk_fold(Ticker_symbol), ?1) = 1 LIMIT ?2";
    else
        sql = contains ? "SELECT Ticker_symbol, Ticker_company FROM Symbol WHERE instr(rk_fold(Ticker_company), ?1) > 0 "
                         "LIMIT ?2"
                       : "SELECT Ticker_symbol, Ticker_company FROM Symbol WHERE instr(rk_fold(Ticker_company), ?1) = 1 "
                         "LIMIT ?2";
    plat::RawStatement st(db, sql);
    st.bind(1, FoldForFind(typed));
    // With 2001 entries the limit is 2002: a 2002nd row sets `cut` and is not listed.
    st.bind(2, kFindSymbolMaxEntries + 1);
    FindSymbolResult r;
    while (st.step()) {
        if (r.listed.size() == kFindSymbolMaxEntries) {
            r.cut = true;
            break;
        }
        r.listed << st.text(0);
        r.paired << st.text(1);
    }
    return r;
}

QString FindSymbolNotFound(const QString& typed, bool bySymbol, bool contains)
{
    if (bySymbol) return QStringLiteral("Symbol not found");
    return (contains ? QStringLiteral("No company names contain '") : QStringLiteral("No company names start with '")) +
           typed + QLatin1Char('\'');
}

QString FindSymbolCutMessage()
{
    return QStringLiteral("More than %1 entries match.  The list holds the first %1; type more of the name or symbol "
                          "to narrow the search.")
        .arg(kFindSymbolMaxEntries);
}

} // namespace rk
