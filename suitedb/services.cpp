/*
 * Reads and sets the server's clock offset, and registers accounting inconsistencies through the
 * suite's own package. Statements are built for the connected driver, so callers need not know
 * which one it is.
 */
#include "suitedb/suitedb.h"

#include "suitedb/native.h"

#include "platform/db/error.h"

namespace suitedb {

void setClockOffset(db::Connection& c, int64_t seconds) {
    const db::Variant args[] = {db::Variant(static_cast<long long>(seconds))};
    const int64_t n = c.execute("UPDATE " + nativeName(c, "korva.configuracao_servidor") +
                                    " SET deslocamento_relogio = " + placeholder(c, 1) + " WHERE id_configuracao = 1",
                                args);
    // An UPDATE that matches no row is not an error in SQL, so the row count is what reveals a
    // missing settings row.
    if (n != 1) throw db::Error("setClockOffset: the server settings row is missing");
}

int64_t clockOffset(db::Connection& c) {
    return scalar(c, "SELECT deslocamento_relogio FROM " + nativeName(c, "korva.configuracao_servidor") +
                         " WHERE id_configuracao = 1")
        .toInt();
}

void stageAccountingFailure(db::Connection& c, const std::vector<Inconsistencia>& inconsistencias) {
    const std::string member = "pkg_inconsistencia_contabil__registra_inconsistencia";
    // SQLite has no CALL, so there the package member is a function run by a SELECT.
    std::string call = isSqlite(c) ? "SELECT korva_fis__" + member + "(" : "CALL korva_fis." + member + "(";
    for (int i = 1; i <= 6; ++i) call += (i > 1 ? ", " : "") + placeholder(c, i);
    call += ")";
    for (const Inconsistencia& i : inconsistencias) {
        // A chave of 0 is passed as Null.
        std::vector<db::Variant> args = {i.codigoEmpresa, i.data,      i.chave ? db::Variant(i.chave) : db::Variant(),
                                         i.especie,       i.documento, i.descricaoErro};
        // The function runs when the row is fetched; its result is ignored.
        if (isSqlite(c)) scalar(c, call, args);
        else c.execute(call, args);
    }
}

}  // namespace suitedb
