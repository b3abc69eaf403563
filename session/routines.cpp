/*
 * Reads single values and session data from the database, with a short-lived query object for each
 * statement. Most routines open the query, take one field by its column alias and let the scope
 * free the query. The alias in the SQL text and the name given to fieldByName must therefore
 * change together. LeParametrosSessao also deletes the rows it has read, so calling it has a
 * lasting effect.
 */
#include "session/routines.h"
#include "session/database_name.h"

#include "platform/db/error.h"
#include "platform/db/query.h"

#include <QString>

namespace {


// A temporary query on the module's connection; freed with the scope.
struct TempQuery : db::Query {
    explicit TempQuery(const std::string& sql) {
        setDatabaseName(session::kDatabaseName);
        setSqlText(sql);
    }
};

// Accented letters too, as the database's UPPER does ("Indústria" -> "INDÚSTRIA").
std::string toUpper(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

}  // namespace

std::string UsuarioAtual() {
    TempQuery q("select user \"USER\" from dual");
    q.open();
    return q.fieldByName("USER").asString();
}

// With Campo "A", Tabela "T", CampoChave "K" and Filtro "B = 1 OR C = 2" the text is SELECT A FROM
// T WHERE K = :1 AND (B = 1 OR C = 2). Without the parentheses the OR would let in rows with
// another key. Only Valor is bound; the other arguments become SQL text.
db::Variant BuscaValor(const std::string& Tabela, const std::string& Campo, const std::string& CampoChave,
                       const std::string& Filtro, const db::Variant& Valor) {
    db::Query q;
    q.setDatabaseName(session::kDatabaseName);
    std::vector<std::string> lines = {"SELECT " + Campo + " FROM " + Tabela + " WHERE " + CampoChave + " = :1"};
    if (!Filtro.empty()) lines.push_back("AND (" + Filtro + ")");
    q.setSql(lines);
    q.paramByName("1").setAsString(Valor.toString());  // Null becomes '', which matches nothing
    q.open();
    if (q.isEmpty()) return db::Variant();
    return q.field(0).value();
}

db::Variant EmpresaAtual() {
    TempQuery q("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual");
    q.open();
    return db::Variant(q.fieldByName("EMPRESA").asInteger());
}

std::string RazaoSocialEmpresa(double empresa) {
    if (empresa <= 0) return "<Todas>";
    TempQuery q("select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
    q.paramByName("empresa").setAsFloat(empresa);
    q.open();
    return toUpper(q.fieldByName("NOME").asString());
}

double ProximoSequencial(const std::string& sequencia) {
    // Only spaces are trimmed, not tabs. "  SQ " gives b = 2, e = 3 and so "SQ"; a blank name
    // becomes empty and skips substr, which would throw for b = npos.
    size_t b = sequencia.find_first_not_of(' ');
    size_t e = sequencia.find_last_not_of(' ');
    const std::string nome = b == std::string::npos ? std::string() : sequencia.substr(b, e - b + 1);
    try {
        TempQuery q("SELECT " + nome + ".NEXTVAL SEQUENCIAL FROM DUAL");
        q.open();
        return q.fieldByName("SEQUENCIAL").asFloat();
    } catch (const std::exception&) {
        throw db::Error("Sequence " + nome + " não existe!");
    }
}

db::DateTime DataHoraServidor() {
    TempQuery q("SELECT SYSDATE \"Data\" FROM DUAL");
    q.open();
    return q.fieldByName("Data").asDateTime();
}

std::string LeParametrosSessao() {
    TempQuery q("select * from korva.korva_session where name like '*BDE*%' order by n_value");
    q.open();
    std::string text;
    for (q.first(); !q.eof(); q.next()) {
        std::string name = q.fieldByName("name").asString();
        // The search restarts at the beginning after each removal, so a marker formed by joining
        // the remains goes too: "*B*BDE*DE*X" becomes "*BDE*X", then "X".
        for (size_t p; (p = name.find("*BDE*")) != std::string::npos;) name.erase(p, 5);
        text += name + "=" + q.fieldByName("c_value").asString() + "\r\n";
    }
    q.close();
    // The delete comes after the whole read, so a failure while reading leaves the rows in place.
    TempQuery del("delete korva.korva_session where name like '*BDE*%'");
    del.execSQL();
    return text;
}
