// The screen's searches (state, city, NCM/NBS for the rule cells and the
// simulation; the CST of the general-parameters tab) and the rate formulas
// the database evaluates.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/statements.h"

#include "forms/pesquisaglobal5.h"
#include "platform/app/messages.h"
#include "session/database_name.h"

#include <QLineEdit>

namespace {

// Asks the user for a value through the shared search dialog and turns the key it returns into
// what the caller needs. The state search returns the key alone, while the city and NCM searches
// run a second query for the text shown beside it. The CST search writes its result into Qr_Config
// and goes on to the box's exit handler. The two rate methods open no dialog: they send their
// numbers to the database and return the VALOR it computes.
const char* const kBase = session::kDatabaseName;

// A text as an SQL string literal (quotes doubled): the search dialog takes
// a statement's text, so the state typed in the row is quoted into it.
std::string literal(const std::string& text) {
    // For example, D'Oeste becomes 'D''Oeste', so a quote in the text does not end the literal
    // early.
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Every search here goes through this check, so a dialog not yet created gives a readable error
// instead of a null pointer.
TF_PesquisaGlobal5& dialogo() {
    if (!F_PesquisaGlobal5) throw std::runtime_error("O diálogo de pesquisa não está disponível.");
    return *F_PesquisaGlobal5;
}

}  // namespace

// An empty result means nothing was chosen, and the caller should leave its value as it was.
std::optional<db::Variant> TF_ParametrosIBS_CBS_IS::PesquisarUF() {
    const db::Variant uf = dialogo().Open(taxparams::sql::pesquisaUF().front(), 1, 1, 3, pgWordSearch, "");
    if (uf.isNull()) return std::nullopt;
    return uf;
}

// The city list depends on the state, so without one the user is told and no dialog opens. If the
// chosen city's name is not found, its key is still returned, with a null description.
std::optional<TF_ParametrosIBS_CBS_IS::Escolha> TF_ParametrosIBS_CBS_IS::PesquisarMunicipio(const db::Variant& uf) {
    if (uf.isNull() || uf.toString().empty()) {
        app::showInformation(QString::fromUtf8("É necessário informar a UF antes de pesquisar o municipio!"));
        return std::nullopt;
    }
    // The literal goes between the two parts: the first must end where the state's value is
    // expected, and the second adds the ordering.
    const std::string texto =
        taxparams::sql::pesquisaMunicipio().front() + literal(uf.toString()) + taxparams::sql::ordemMunicipios();
    const db::Variant cidade = dialogo().Open(texto, 3, 1, 3, pgWordSearch, "");
    if (cidade.isNull()) return std::nullopt;
    db::Query nome;
    nome.setDatabaseName(kBase);
    nome.setSql(taxparams::sql::nomeMunicipio());
    nome.paramByName("id_cidade").setValue(cidade);
    nome.open();
    return Escolha{cidade, nome.isEmpty() ? db::Variant() : nome.fieldByName("DESCRICAO").value()};
}

std::optional<TF_ParametrosIBS_CBS_IS::Escolha> TF_ParametrosIBS_CBS_IS::PesquisarNCM() {
    const db::Variant id = dialogo().Open(taxparams::sql::pesquisaNCM().front(), 5, 1, 3, pgWordSearch, "");
    if (id.isNull()) return std::nullopt;
    db::Query codigo;
    codigo.setDatabaseName(kBase);
    codigo.setSql(taxparams::sql::codigoClassificacao());
    codigo.paramByName("id_classificacao_fiscal").setValue(id);
    codigo.open();
    return Escolha{id, codigo.isEmpty() ? db::Variant() : codigo.fieldByName("CODIGO").value()};
}

// The result is read without checking for a row, so the statement has to return one with a VALOR
// column.
double TF_ParametrosIBS_CBS_IS::CalcularAliquotaEfetiva(double Aliquota, double AliquotaReducao) {
    db::Query q;
    q.setDatabaseName(kBase);
    q.setSql(taxparams::sql::aliquotaEfetiva());
    q.paramByName("aliquota").setAsFloat(Aliquota);
    q.paramByName("aliquota_reducao").setAsFloat(AliquotaReducao);
    q.open();
    return q.fieldByName("VALOR").asFloat();
}

double TF_ParametrosIBS_CBS_IS::SomarAliquotas(double AliquotaUF, double AliquotaMunicipio) {
    db::Query q;
    q.setDatabaseName(kBase);
    q.setSql(taxparams::sql::somaAliquotas());
    q.paramByName("aliquota_uf").setAsFloat(AliquotaUF);
    q.paramByName("aliquota_municipio").setAsFloat(AliquotaMunicipio);
    q.open();
    return q.fieldByName("VALOR").asFloat();
}


void TF_ParametrosIBS_CBS_IS::Spb_SituacaoTributariaDevClick() {
    const db::Variant codigo =
        dialogo().Open(taxparams::sql::pesquisaCSTAtiva().front(), 1, 1, 1, pgWordSearch, "");
    if (codigo.isNull()) return;
    if (!Qr_Config.active()) return;
    // The field can be set only in editing, and the setText below does not trigger the box's
    // textEdited handler, so editing is started here.
    Qr_Config.edit();
    Qr_Config.fieldByName("COD_SIT_TRIBUTARIA_IBSCBS_DEV").setValue(codigo);
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->setText(QString::fromStdString(codigo.toString()));
    // Checked and written at once, without leaving the box.
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVExit();
}
