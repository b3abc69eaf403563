// Rule editing in the grids: the level that opens the scope columns, the
// state, city, CNAE and NCM/NBS choices, the tax classification and what it
// brings into the row, and the rates the database computes.
//
// Every handler that changes the row acts only while the rule dataset is
// inserting or editing; the column hooks run inside the grid's guard, so a
// refusal (app::Abort) keeps the typed value out of the row silently.
#include "taxparams/aba_regras.h"

#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/niveis.h"

#include "taxparams/grids.h"
#include "taxparams/statements.h"

#include "platform/app/abort.h"
#include "platform/app/formatting.h"
#include "platform/app/messages.h"
#include "platform/db/error.h"
#include "session/routines.h"
#include "platform/widgets/datagrid.h"
#include "session/database_name.h"

namespace {

// Database on which the typed city and typed NCM/NBS lookups run.
const char* const kBase = session::kDatabaseName;

// A rate not filled in yet counts as 0, so the totals can be worked out on a half-filled row.
double numero(const db::Field& f) { return f.isNull() ? 0.0 : f.asFloat(); }

// A typed rate as a number; a text that does not read is the conversion error.
double aliquotaDigitada(const db::Variant& v) {
    // An emptied cell is a rate of 0, not an error.
    if (v.isNull()) return 0.0;
    // A value that is already a number skips the text parser.
    if (v.isNumber()) return v.toDouble();
    double d = 0;
    const std::string text = v.toString();
    if (app::parseNumber(QString::fromStdString(text), d)) return d;
    throw db::Error("'" + text + "' is not a valid floating point value");
}

// Trims spaces and tabs at both ends: in "  123 " the first kept position is 2 and the last is 4,
// so 4 - 2 + 1 = 3 characters remain. Text made only of blanks becomes empty, which the callers
// take as a request to clear the field.
std::string semEspacos(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// At most nine digits, so the conversion with stoll that follows cannot overflow. A longer number
// is not taken as a code and is looked up only as a name.
bool soDigitos(const std::string& s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

namespace taxparams {

// ---- wiring

void AbaRegras::ligarEdicao() {
    // onValidate receives the value by reference: a handler can replace what was typed, for
    // instance a code by the name the cell shows. The hooks capture this, so the tab must outlive
    // any call to them.
    coluna("DESCRICAO_REGRA_NIVEL")->onValidate = [this](db::Variant& v) { nivelValidado(v); };
    // However the level was chosen (list, arrows, typing), the row holds it
    // now: its scope columns open.
    coluna("DESCRICAO_REGRA_NIVEL")->onEditValueChanged = [this] { habilitarColunasPorNivel(); };
    coluna("DESCRICAO_REGRA_NIVEL")->onCloseUp = [this] { nivelFechado(); };
    coluna("UF_DESTINO")->onButtonClick = [this] { ufPesquisada(); };
    coluna("UF_DESTINO")->onValidate = [this](db::Variant& v) { ufDigitada(v); };
    coluna("MUNICIPIO_DESTINO")->onButtonClick = [this] { municipioPesquisado(); };
    coluna("MUNICIPIO_DESTINO")->onValidate = [this](db::Variant& v) { municipioDigitado(v); };
    coluna("ID_CNAE")->onInitPopup = [this] { cnaeAbrindo(); };
    coluna("ID_CNAE")->onCloseUp = [this] { cnaeFechado(); };
    coluna("ID_CLASSIFICACAO_FISCAL")->onButtonClick = [this] { ncmPesquisado(); };
    coluna("ID_CLASSIFICACAO_FISCAL")->onValidate = [this](db::Variant& v) { ncmDigitado(v); };
    // The two grids spell this column differently; each name must stay as its own grid has it.
    widgets::GridColumn* classificacao = coluna(ibs() ? "ID_CCLASSTRIB" : "ID_cCLASSTRIB");
    classificacao->onValidate = [this](db::Variant& v) { classificacaoValidada(v); };
    classificacao->onCloseUp = [this] { classificacaoFechada(); };
    // campo is captured by value on purpose: it points to a literal, which outlives the temporary
    // vector, while a reference to the loop variable would dangle once the loop ends.
    for (const char* campo : ibs() ? std::vector<const char*>{"ALIQUOTA_UF", "ALIQUOTA_MUNICIPIO"}
                                   : std::vector<const char*>{"ALIQUOTA"})
        coluna(campo)->onValidate = [this, campo](db::Variant& v) { aliquotaDigitada(campo, v); };
}

// ---- level

void AbaRegras::nivelValidado(db::Variant& valor) {
    db::Query& q = regras_;
    // Fills NIVEL only on a row being inserted that has no level yet; a level already in the row
    // is not overwritten here.
    if (q.state() == db::DatasetState::Insert && q.fieldByName("NIVEL").isNull()) q.fieldByName("NIVEL").setValue(valor);
}

void AbaRegras::nivelFechado() {
    if (!editando()) return;
    const db::Field& nivel = regras_.fieldByName("NIVEL");
    // Without a level there is no entry in the level table to say where the focus goes.
    if (nivel.isNull()) return;
    // The columns are opened before the focus moves, as the next column may be one that this level
    // has just opened.
    habilitarColunasPorNivel();
    focar(nivelDe(tributo_, nivel.asInteger()).focoAposNivel);
}

// ---- state and city

void AbaRegras::ufPesquisada() {
    const std::optional<db::Variant> uf = tela_.PesquisarUF();
    // An empty result means no state was chosen, and the row and its city stay as they were.
    if (!uf || !editando()) return;
    regras_.fieldByName("UF_DESTINO").setValue(*uf);
    ufAlterada(*uf);
}

void AbaRegras::ufDigitada(db::Variant& valor) {
    // A known code takes its stored spelling; an unknown one stays as typed
    // (the save refuses it).
    if (!valor.isNull()) {
        const db::Variant achado = BuscaValor("KORVA_MAT.ESTADO", "UF", "UF", "", valor);
        if (!achado.isNull()) valor = achado;
    }
    // The new state is passed along because, during validation, the row may still hold the old
    // one.
    if (editando()) ufAlterada(valor);
}

void AbaRegras::ufAlterada(const db::Variant& uf) {
    // A city of another state cannot stay with the new state.
    db::Query& q = regras_;
    // Called after both a searched and a typed state. A row without a city has nothing to check.
    const db::Field& municipio = q.fieldByName("MUNICIPIO_DESTINO");
    if (municipio.isNull()) return;
    const db::Variant ufDoMunicipio = BuscaValor("KORVA_FIN.CIDADE", "UF", "ID_CIDADE", "", municipio.value());
    // The city stays only if its own state equals the new one: a city of SP survives SP typed
    // again but not a change to RJ. An emptied state clears the city too.
    if (!uf.isNull() && ufDoMunicipio.toString() == uf.toString()) return;
    // Key and name are cleared together; otherwise the cell would go on showing a city the rule no
    // longer has.
    q.fieldByName("MUNICIPIO_DESTINO").clear();
    q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").clear();
}

void AbaRegras::municipioPesquisado() {
    db::Query& q = regras_;
    // The search receives the row's state, and key and name are then written as a pair.
    const auto cidade = tela_.PesquisarMunicipio(q.fieldByName("UF_DESTINO").value());
    if (!cidade || !editando()) return;
    q.fieldByName("MUNICIPIO_DESTINO").setValue(cidade->valor);
    q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").setValue(cidade->texto);
}

void AbaRegras::municipioDigitado(db::Variant& valor) {
    // The cell shows the city's name; its IBGE code or its name typed there
    // is looked up in the row's state, as the search would find it.
    if (!editando()) return;
    db::Query& q = regras_;
    const std::string texto = valor.isNull() ? std::string() : semEspacos(valor.toString());
    // Blank text removes the city: the key is cleared in the row and the null value empties the
    // cell.
    if (texto.empty()) {
        q.fieldByName("MUNICIPIO_DESTINO").clear();
        valor = db::Variant();
        return;
    }
    const db::Variant uf = q.fieldByName("UF_DESTINO").value();
    // The query below is bound to the state, so a missing one is refused before it runs. The abort
    // leaves the handler, and the city already in the row is kept.
    if (uf.isNull() || uf.toString().empty()) {
        app::showInformation(QString::fromUtf8("É necessário informar a UF antes de pesquisar o municipio!"));
        app::abortSilently();
    }
    db::Query cidade;
    cidade.setDatabaseName(kBase);
    cidade.setSql(taxparams::sql::municipioDigitado());
    cidade.paramByName("uf").setValue(uf);
    // Digits are offered both as code and as name, while any other text leaves the code null:
    // "123" gives code 123 and name "123", "Campinas" gives no code and the name only.
    cidade.paramByName("codigo").setValue(soDigitos(texto) ? db::Variant(int64_t(std::stoll(texto))) : db::Variant());
    cidade.paramByName("nome").setValue(texto);
    cidade.open();
    if (cidade.isEmpty()) {
        app::showWarning(QString::fromUtf8("Município não encontrado na UF %1: %2")
                             .arg(QString::fromStdString(uf.toString()), QString::fromStdString(texto)));
        app::abortSilently();
    }
    // The key goes straight into the row and the stored name goes back through valor to the cell.
    // Swapping the two would put a name where the key belongs.
    q.fieldByName("MUNICIPIO_DESTINO").setValue(cidade.fieldByName("ID_CIDADE").value());
    valor = cidade.fieldByName("DESCRICAO").value();
}

// ---- CNAE and NCM/NBS

void AbaRegras::cnaeAbrindo() {
    // Closed first so that the CNAE list is read anew each time the popup opens.
    tela_.Qr_CNAE.close();
    tela_.Qr_CNAE.open();
}

void AbaRegras::cnaeFechado() {
    // The level decides which column follows the CNAE, so without one the focus stays where it is.
    if (!editando() || regras_.fieldByName("NIVEL").isNull()) return;
    focar(nivelDe(tributo_, regras_.fieldByName("NIVEL").asInteger()).focoAposCNAE);
}

void AbaRegras::ncmPesquisado() {
    const auto ncm = tela_.PesquisarNCM();
    // Both the search result and the edit state are tested before the row is touched.
    if (!ncm || !editando()) return;
    regras_.fieldByName("ID_CLASSIFICACAO_FISCAL").setValue(ncm->valor);
    regras_.fieldByName("CODIGO_NCM").setValue(ncm->texto);
}

void AbaRegras::ncmDigitado(db::Variant& valor) {
    // An NCM or NBS code typed in the cell, as the search would find it.
    if (!editando()) return;
    db::Query& q = regras_;
    const std::string texto = valor.isNull() ? std::string() : semEspacos(valor.toString());
    // As with the city, blank text clears the key in the row and the cell.
    if (texto.empty()) {
        q.fieldByName("ID_CLASSIFICACAO_FISCAL").clear();
        valor = db::Variant();
        return;
    }
    db::Query ncm;
    ncm.setDatabaseName(kBase);
    ncm.setSql(taxparams::sql::ncmDigitado());
    ncm.paramByName("codigo").setValue(texto);
    ncm.open();
    // Refused before any field is written, so the row keeps its previous classification.
    if (ncm.isEmpty()) {
        app::showWarning(QString::fromUtf8("NCM/NBS não encontrado ou fora de vigência: %1").arg(QString::fromStdString(texto)));
        app::abortSilently();
    }
    // The same split as for the city: key into the row, stored code back to the cell.
    q.fieldByName("ID_CLASSIFICACAO_FISCAL").setValue(ncm.fieldByName("ID_CLASSIFICACAO_FISCAL").value());
    valor = ncm.fieldByName("CODIGO").value();
}

// ---- tax classification

void AbaRegras::classificacaoValidada(db::Variant& valor) {
    if (!editando()) return;
    // The list stands on the chosen entry.
    db::Query& lista = tela_.Qr_cClassiTrib;
    // This test comes before the first write, so a refused entry leaves classification, CST, base
    // and rates untouched together.
    if (lista.fieldByName("VIGENTE").asString() != "Sim") {
        app::showAttention(QString::fromUtf8("O código [ %1 ] da Classificação Tributária selecionada não está "
                                             "vigente. Por favor, selecione uma Classificação ativa.")
                               .arg(QString::fromStdString(lista.fieldByName("CCLASS_TRIB").asString())));
        app::abortSilently();
    }
    db::Query& q = regras_;
    q.fieldByName("ID_CCLASSTRIB").setValue(valor);
    q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").setValue(lista.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").value());
    q.fieldByName("DESCRICAO_SITUACAO_TRIBUTARIA").setValue(lista.fieldByName("DESCRICAO_CST").value());
    q.fieldByName("REDUTOR_BASE_CALCULO_IBS").setValue(lista.fieldByName("REDUTOR_BASE_CALCULO_IBS").value());
    // MONOFASICA equal to 1 gives base 2, "Valor ad rem"; any other value gives base 1, "Valor
    // Operação". Number and description must change together, as the row holds both.
    const bool adRem = lista.fieldByName("MONOFASICA").asInteger() == 1;
    q.fieldByName("BASE_CALCULO").setValue(adRem ? 2 : 1);
    q.fieldByName("DESCRICAO_BASE_CALCULO").setValue(std::string(adRem ? "Valor ad rem" : "Valor Operação"));
    // Must be in the row before recalcularAliquotas(), which reads the reduction from there; in
    // the other order the effective rates would follow the previous classification.
    q.fieldByName("ALIQUOTA_REDUCAO").setValue(lista.fieldByName("ALIQUOTA_REDUCAO").value());
    recalcularAliquotas();
}

void AbaRegras::classificacaoFechada() {
    if (!editando()) return;
    // The focus moves on to the first rate to be typed: the state's for IBS, the single one for
    // CBS.
    focar(ibs() ? "ALIQUOTA_UF" : "ALIQUOTA");
}

// ---- rates

void AbaRegras::aliquotaDigitada(const char* campo, db::Variant& valor) {
    // The leading :: picks the free function that reads the value; without it the name would find
    // this member.
    const double t = ::aliquotaDigitada(valor);  // nothing changes when it does not read
    if (!editando()) return;
    db::Query& q = regras_;
    const auto f = [&q](const char* nome) -> db::Field& { return q.fieldByName(nome); };
    // The reduction comes from the row, where classificacaoValidada() put it; with none there it
    // counts as 0.
    const double reducao = numero(f("ALIQUOTA_REDUCAO"));
    const std::string c(campo);
    if (c == "ALIQUOTA") {
        f("ALIQUOTA_EFETIVA").setValue(tela_.CalcularAliquotaEfetiva(t, reducao));
    } else if (c == "ALIQUOTA_UF") {
        // The calculations use t and not the field of the edited column, which may still hold the
        // old rate during validation. The other rate is read from the row.
        f("ALIQUOTA_TOTAL").setValue(tela_.SomarAliquotas(t, numero(f("ALIQUOTA_MUNICIPIO"))));
        f("ALIQUOTA_UF_EFETIVA").setValue(tela_.CalcularAliquotaEfetiva(t, reducao));
        f("ALIQUOTA_MUNICIPIO_EFETIVA").setValue(tela_.CalcularAliquotaEfetiva(numero(f("ALIQUOTA_MUNICIPIO")), reducao));
        // Comes last because it adds the two effective rates written just above.
        f("ALIQUOTA_TOTAL_EFETIVA")
            .setValue(tela_.SomarAliquotas(numero(f("ALIQUOTA_UF_EFETIVA")), numero(f("ALIQUOTA_MUNICIPIO_EFETIVA"))));
    } else {
        // Only ALIQUOTA_MUNICIPIO gets here, the one other column that ligarEdicao() hooks to this
        // handler.
        f("ALIQUOTA_TOTAL").setValue(tela_.SomarAliquotas(numero(f("ALIQUOTA_UF")), t));
        f("ALIQUOTA_MUNICIPIO_EFETIVA").setValue(tela_.CalcularAliquotaEfetiva(t, reducao));
        f("ALIQUOTA_TOTAL_EFETIVA")
            .setValue(tela_.SomarAliquotas(numero(f("ALIQUOTA_UF_EFETIVA")), numero(f("ALIQUOTA_MUNICIPIO_EFETIVA"))));
    }
    valor = db::Variant(t);  // the typed value, an empty one as 0
}

// Used when the classification changes and no rate is being typed, so all the rates are read from
// the row. The typed rates themselves stay as they are; only totals and effective rates are
// written.
void AbaRegras::recalcularAliquotas() {
    db::Query& q = regras_;
    const auto f = [&q](const char* nome) -> db::Field& { return q.fieldByName(nome); };
    const double reducao = numero(f("ALIQUOTA_REDUCAO"));
    // CBS has a single rate, so there is no total to add up.
    if (!ibs()) {
        f("ALIQUOTA_EFETIVA").setValue(tela_.CalcularAliquotaEfetiva(numero(f("ALIQUOTA")), reducao));
        return;
    }
    f("ALIQUOTA_TOTAL").setValue(tela_.SomarAliquotas(numero(f("ALIQUOTA_UF")), numero(f("ALIQUOTA_MUNICIPIO"))));
    f("ALIQUOTA_UF_EFETIVA").setValue(tela_.CalcularAliquotaEfetiva(numero(f("ALIQUOTA_UF")), reducao));
    f("ALIQUOTA_MUNICIPIO_EFETIVA").setValue(tela_.CalcularAliquotaEfetiva(numero(f("ALIQUOTA_MUNICIPIO")), reducao));
    // Reads back the two effective fields, so it has to follow the lines that set them.
    f("ALIQUOTA_TOTAL_EFETIVA")
        .setValue(tela_.SomarAliquotas(numero(f("ALIQUOTA_UF_EFETIVA")), numero(f("ALIQUOTA_MUNICIPIO_EFETIVA"))));
}

}  // namespace taxparams
