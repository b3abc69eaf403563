// Rule editing in the grids: the level that opens the scope columns, the
// state, city, CNAE and NCM/NBS choices, the tax classification and what it
// brings into the row, and the rates the database computes.
//
// Every handler that changes the row acts only while the rule dataset is
// inserting or editing; the column hooks run inside the grid's guard, so a
// refusal (app::Abort) keeps the typed value out of the row silently.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/grids.h"
#include "taxparams/statements.h"

#include "app/abort.h"
#include "app/formatting.h"
#include "app/messages.h"
#include "db/error.h"
#include "forms/pesquisaglobal5.h"
#include "host/routines.h"
#include "widgets/datagrid.h"

namespace {

using taxparams::Tributo;

// Name given to each query built in this file; the datasets the class holds as members get theirs
// in prepararDados.
const char* const kBase = "Data_Base";

// An empty rate counts as 0, so the totals can be computed while a row has only some of its rates
// filled.
double numero(const db::Field& f) { return f.isNull() ? 0.0 : f.asFloat(); }

// A typed rate as a number; a text that does not read is the conversion error.
double aliquotaDigitada(const db::Variant& v) {
    // An emptied cell is a rate of 0, not an error. A value that is already a number skips the
    // text parser, so number formatting plays no part in it.
    if (v.isNull()) return 0.0;
    if (v.isNumber()) return v.toDouble();
    double d = 0;
    const std::string text = v.toString();
    if (app::parseNumber(QString::fromStdString(text), d)) return d;
    // Thrown before the caller has touched the row, so a text that does not read leaves every
    // computed rate as it was.
    throw db::Error("'" + text + "' is not a valid floating point value");
}

// A text as an SQL string literal (quotes doubled).
std::string literal(const std::string& text) {
    // Needed where a value goes into the text of a statement instead of a parameter, as in
    // PesquisarMunicipio. D'Oeste becomes 'D''Oeste', so the quote inside does not end the
    // literal.
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Trims spaces and tabs at both ends and keeps those inside, so a city name of several words
// survives.
std::string semEspacos(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    // A text of blanks only comes back empty, which the typed-cell handlers read as a request to
    // clear. Without this exit, substr would be given npos and throw.
    if (b == std::string::npos) return {};
    // For " 123 " the first kept position is 1 and the last is 3, so the length is 3 - 1 + 1 = 3.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool soDigitos(const std::string& s) {
    // The limit of 9 digits keeps the later std::stoll within range. An empty text, a sign, a
    // separator or a longer number is not a code and is looked up as a name only.
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Every search goes through this accessor, so a missing dialog surfaces as an exception with a
// message instead of a null dereference.
TF_PesquisaGlobal5& dialogo() {
    if (!F_PesquisaGlobal5) throw std::runtime_error("O diálogo de pesquisa não está disponível.");
    return *F_PesquisaGlobal5;
}

}  // namespace

// ---- wiring

void TF_ParametrosIBS_CBS_IS::ligarEdicao(AbaRegras& aba) {
    // Taken once and captured by value, because the handlers run long after this call has
    // returned. The ones that capture aba hold a reference, so the tab must outlive its grid
    // columns.
    const bool ibs = aba.tributo == Tributo::IBS;
    coluna(aba, "DESCRICAO_REGRA_NIVEL")->onValidate = [this, ibs](db::Variant& v) {
        ibs ? View_IBSDESCRICAO_REGRA_NIVELPropertiesValidate(v) : View_CBSDESCRICAO_REGRA_NIVELPropertiesValidate(v);
    };
    // However the level was chosen (list, arrows, typing), the row holds it
    // now: its scope columns open.
    coluna(aba, "DESCRICAO_REGRA_NIVEL")->onEditValueChanged = [this] { HabilitarColunasPorNivel(); };
    // Runs when the list closes and moves the focus on to the first cell the chosen level needs;
    // the validation above it only deals with the value.
    coluna(aba, "DESCRICAO_REGRA_NIVEL")->onCloseUp = [this, ibs] {
        ibs ? View_IBSDESCRICAO_REGRA_NIVELPropertiesCloseUp() : View_CBSDESCRICAO_REGRA_NIVELPropertiesCloseUp();
    };
    coluna(aba, "UF_DESTINO")->onButtonClick = [this, ibs] {
        ibs ? View_IBSUF_DESTINOPropertiesButtonClick() : View_CBSUF_DESTINOPropertiesButtonClick();
    };
    coluna(aba, "UF_DESTINO")->onValidate = [this, ibs](db::Variant& v) {
        ibs ? View_IBSUF_DESTINOPropertiesValidate(v) : View_CBSUF_DESTINOPropertiesValidate(v);
    };
    coluna(aba, "MUNICIPIO_DESTINO")->onButtonClick = [this, ibs] {
        ibs ? View_IBSMUNICIPIO_DESTINOPropertiesButtonClick() : View_CBSMUNICIPIO_DESTINOPropertiesButtonClick();
    };
    // Typed cities and NCM/NBS codes go straight to the shared method with their tab; the other
    // columns pass through a named handler per grid.
    coluna(aba, "MUNICIPIO_DESTINO")->onValidate = [this, &aba](db::Variant& v) { municipioDigitado(aba, v); };
    coluna(aba, "ID_CLASSIFICACAO_FISCAL")->onValidate = [this, &aba](db::Variant& v) { ncmDigitado(aba, v); };
    coluna(aba, "ID_CNAE")->onInitPopup = [this, ibs] {
        ibs ? View_IBSID_CNAEPropertiesInitPopup() : View_CBSID_CNAEPropertiesInitPopup();
    };
    coluna(aba, "ID_CNAE")->onCloseUp = [this, ibs] {
        ibs ? View_IBSID_CNAEPropertiesCloseUp() : View_CBSID_CNAEPropertiesCloseUp();
    };
    coluna(aba, "ID_CLASSIFICACAO_FISCAL")->onButtonClick = [this, ibs] {
        ibs ? View_IBSID_CLASSIFICACAO_FISCALPropertiesButtonClick()
            : View_CBSID_CLASSIFICACAO_FISCALPropertiesButtonClick();
    };
    // The two grids spell this column with different letter case, so the name has to follow the
    // tax.
    widgets::GridColumn* classificacao = coluna(aba, ibs ? "ID_CCLASSTRIB" : "ID_cCLASSTRIB");
    classificacao->onValidate = [this, ibs](db::Variant& v) {
        ibs ? View_IBSID_CCLASSTRIBPropertiesValidate(v) : View_CBSID_cCLASSTRIBPropertiesValidate(v);
    };
    classificacao->onCloseUp = [this, ibs] {
        ibs ? View_IBSID_CCLASSTRIBPropertiesCloseUp() : View_CBSID_cCLASSTRIBPropertiesCloseUp();
    };
    // IBS has two rates to type, state and municipality, each feeding the totals; CBS has a single
    // one.
    if (ibs) {
        coluna(aba, "ALIQUOTA_UF")->onValidate = [this](db::Variant& v) { View_IBSALIQUOTA_UFPropertiesValidate(v); };
        coluna(aba, "ALIQUOTA_MUNICIPIO")->onValidate = [this](db::Variant& v) {
            View_IBSALIQUOTA_MUNICIPIOPropertiesValidate(v);
        };
    } else {
        coluna(aba, "ALIQUOTA")->onValidate = [this](db::Variant& v) { View_CBSALIQUOTAPropertiesValidate(v); };
    }
}

widgets::GridColumn* TF_ParametrosIBS_CBS_IS::coluna(AbaRegras& aba, const char* nome) {
    // Callers give the bare field name; the tax's prefix turns it into the grid's column name.
    widgets::GridColumn* c = aba.grade->columnByName(taxparams::prefixoDaGrade(aba.tributo) + QString::fromUtf8(nome));
    // A wrong name stops the wiring at once, so callers can use the result without checking for
    // null.
    if (!c) throw std::logic_error(std::string("coluna inexistente: ") + nome);
    return c;
}

void TF_ParametrosIBS_CBS_IS::focarColuna(AbaRegras& aba, const char* nome) {
    aba.grade->focusColumn(coluna(aba, nome));
}

// Search handlers ask this after their dialog has closed, so a choice made there is dropped when
// the row is not being entered.
bool TF_ParametrosIBS_CBS_IS::inserindoOuEditando(const AbaRegras& aba) const { return aba.regras->editing(); }

// ---- named handlers

void TF_ParametrosIBS_CBS_IS::View_IBSDESCRICAO_REGRA_NIVELPropertiesValidate(db::Variant& v) { nivelValidado(ibs_, v); }
void TF_ParametrosIBS_CBS_IS::View_CBSDESCRICAO_REGRA_NIVELPropertiesValidate(db::Variant& v) { nivelValidado(cbs_, v); }
void TF_ParametrosIBS_CBS_IS::View_IBSDESCRICAO_REGRA_NIVELPropertiesCloseUp() { nivelFechado(ibs_); }
void TF_ParametrosIBS_CBS_IS::View_CBSDESCRICAO_REGRA_NIVELPropertiesCloseUp() { nivelFechado(cbs_); }
void TF_ParametrosIBS_CBS_IS::View_IBSUF_DESTINOPropertiesButtonClick() { ufPesquisada(ibs_); }
void TF_ParametrosIBS_CBS_IS::View_CBSUF_DESTINOPropertiesButtonClick() { ufPesquisada(cbs_); }
void TF_ParametrosIBS_CBS_IS::View_IBSUF_DESTINOPropertiesValidate(db::Variant& v) { ufDigitada(ibs_, v); }
void TF_ParametrosIBS_CBS_IS::View_CBSUF_DESTINOPropertiesValidate(db::Variant& v) { ufDigitada(cbs_, v); }
void TF_ParametrosIBS_CBS_IS::View_IBSMUNICIPIO_DESTINOPropertiesButtonClick() { municipioPesquisado(ibs_); }
void TF_ParametrosIBS_CBS_IS::View_CBSMUNICIPIO_DESTINOPropertiesButtonClick() { municipioPesquisado(cbs_); }
void TF_ParametrosIBS_CBS_IS::View_IBSID_CNAEPropertiesInitPopup() { cnaeAbrindo(ibs_); }
void TF_ParametrosIBS_CBS_IS::View_CBSID_CNAEPropertiesInitPopup() { cnaeAbrindo(cbs_); }
void TF_ParametrosIBS_CBS_IS::View_IBSID_CNAEPropertiesCloseUp() { cnaeFechado(ibs_); }
void TF_ParametrosIBS_CBS_IS::View_CBSID_CNAEPropertiesCloseUp() { cnaeFechado(cbs_); }
void TF_ParametrosIBS_CBS_IS::View_IBSID_CLASSIFICACAO_FISCALPropertiesButtonClick() { ncmPesquisado(ibs_); }
void TF_ParametrosIBS_CBS_IS::View_CBSID_CLASSIFICACAO_FISCALPropertiesButtonClick() { ncmPesquisado(cbs_); }
void TF_ParametrosIBS_CBS_IS::View_IBSID_CCLASSTRIBPropertiesValidate(db::Variant& v) { classificacaoValidada(ibs_, v); }
void TF_ParametrosIBS_CBS_IS::View_CBSID_cCLASSTRIBPropertiesValidate(db::Variant& v) { classificacaoValidada(cbs_, v); }
void TF_ParametrosIBS_CBS_IS::View_IBSID_CCLASSTRIBPropertiesCloseUp() { classificacaoFechada(ibs_); }
void TF_ParametrosIBS_CBS_IS::View_CBSID_cCLASSTRIBPropertiesCloseUp() { classificacaoFechada(cbs_); }
void TF_ParametrosIBS_CBS_IS::View_IBSALIQUOTA_UFPropertiesValidate(db::Variant& v) {
    aliquotaDigitada(ibs_, "ALIQUOTA_UF", v);
}
void TF_ParametrosIBS_CBS_IS::View_IBSALIQUOTA_MUNICIPIOPropertiesValidate(db::Variant& v) {
    aliquotaDigitada(ibs_, "ALIQUOTA_MUNICIPIO", v);
}
void TF_ParametrosIBS_CBS_IS::View_CBSALIQUOTAPropertiesValidate(db::Variant& v) { aliquotaDigitada(cbs_, "ALIQUOTA", v); }

// ---- level

void TF_ParametrosIBS_CBS_IS::nivelValidado(AbaRegras& aba, db::Variant& valor) {
    db::Query& q = *aba.regras;
    // Only a new row with no level yet takes it here. An existing rule, or a new one whose level
    // is already set, is left alone by this step.
    if (q.state() == db::DatasetState::Insert && q.fieldByName("NIVEL").isNull()) q.fieldByName("NIVEL").setValue(valor);
}

void TF_ParametrosIBS_CBS_IS::nivelFechado(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    if (!q.editing()) return;
    const db::Field& nivel = q.fieldByName("NIVEL");
    // The list was closed with no level in the row, so there is no column to open or to focus.
    if (nivel.isNull()) return;
    // The columns are set up for the level first, since the focus then goes to one of them.
    HabilitarColunasPorNivel();
    const bool ibs = aba.tributo == Tributo::IBS;
    // The first cell to fill depends on level and tax. Level 4 starts at the state on IBS but at
    // the NCM/NBS on CBS; levels 3 and 5 start at the state on IBS and at the CNAE on CBS. Level
    // 6, the general one, has no scope to fill and goes straight to the start date.
    switch (nivel.asInteger()) {
        case 1:
        case 2: focarColuna(aba, "UF_DESTINO"); break;
        case 3:
        case 5: focarColuna(aba, ibs ? "UF_DESTINO" : "ID_CNAE"); break;
        case 4: focarColuna(aba, ibs ? "UF_DESTINO" : "ID_CLASSIFICACAO_FISCAL"); break;
        case 6: focarColuna(aba, "DATA_INICIAL_VIGENCIA"); break;
        default: focarColuna(aba, ibs ? "UF_DESTINO" : "DATA_INICIAL_VIGENCIA"); break;
    }
}

// ---- state and city

std::optional<db::Variant> TF_ParametrosIBS_CBS_IS::PesquisarUF() {
    const db::Variant uf = dialogo().Open(taxparams::sql::pesquisaUF().front(), 1, 1, 3, pgWordSearch, "");
    // A null from the dialog is no choice, and the caller then leaves the row as it is.
    if (uf.isNull()) return std::nullopt;
    return uf;
}

void TF_ParametrosIBS_CBS_IS::ufPesquisada(AbaRegras& aba) {
    const std::optional<db::Variant> uf = PesquisarUF();
    if (!uf || !inserindoOuEditando(aba)) return;
    // A button click carries no cell value to hand back, so the state is written to the field
    // here; the typed path returns it through its argument instead.
    aba.regras->fieldByName("UF_DESTINO").setValue(*uf);
    ufAlterada(aba, *uf);
}

void TF_ParametrosIBS_CBS_IS::ufDigitada(AbaRegras& aba, db::Variant& valor) {
    // A known code takes its stored spelling; an unknown one stays as typed
    // (the save refuses it).
    if (!valor.isNull()) {
        const db::Variant achado = BuscaValor("KORVA_MAT.ESTADO", "UF", "UF", "", valor);
        if (!achado.isNull()) valor = achado;
    }
    // The new state is passed along because, during validation, the field may still hold the
    // previous one.
    if (inserindoOuEditando(aba)) ufAlterada(aba, valor);
}

void TF_ParametrosIBS_CBS_IS::ufAlterada(AbaRegras& aba, const db::Variant& uf) {
    // A city of another state cannot stay with the new state.
    db::Query& q = *aba.regras;
    // The city is judged by the state registered for it, not by the state the row had before. With
    // a city of SP in the row, choosing RJ clears it, while choosing SP again keeps it.
    const db::Field& municipio = q.fieldByName("MUNICIPIO_DESTINO");
    if (municipio.isNull()) return;
    const db::Variant ufDoMunicipio = BuscaValor("KORVA_FIN.CIDADE", "UF", "ID_CIDADE", "", municipio.value());
    // An emptied state never keeps a city, whatever the city's own state is.
    if (!uf.isNull() && ufDoMunicipio.toString() == uf.toString()) return;
    // Code and name go together; otherwise the cell would go on showing a city the rule no longer
    // has.
    q.fieldByName("MUNICIPIO_DESTINO").clear();
    q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").clear();
}

std::optional<TF_ParametrosIBS_CBS_IS::Escolha> TF_ParametrosIBS_CBS_IS::PesquisarMunicipio(const db::Variant& uf) {
    // The search lists the cities of one state, so without a state it is not opened and the result
    // is the same as no choice.
    if (uf.isNull() || uf.toString().empty()) {
        app::showInformation(QString::fromUtf8("É necessário informar a UF antes de pesquisar o municipio!"));
        return std::nullopt;
    }
    // The dialog takes a finished statement text, so the state is placed as a quoted literal
    // between the opening part and the ordering.
    const std::string texto =
        taxparams::sql::pesquisaMunicipio().front() + literal(uf.toString()) + taxparams::sql::ordemMunicipios();
    const db::Variant cidade = dialogo().Open(texto, 3, 1, 3, pgWordSearch, "");
    if (cidade.isNull()) return std::nullopt;
    // The dialog gives back only the city's id, so its name is read separately for the cell.
    db::Query nome;
    nome.setDatabaseName(kBase);
    nome.setSql(taxparams::sql::nomeMunicipio());
    nome.paramByName("id_cidade").setValue(cidade);
    nome.open();
    // An id without a name row is still a valid choice; only its text is then null.
    return Escolha{cidade, nome.isEmpty() ? db::Variant() : nome.fieldByName("DESCRICAO").value()};
}

void TF_ParametrosIBS_CBS_IS::municipioPesquisado(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    const std::optional<Escolha> cidade = PesquisarMunicipio(q.fieldByName("UF_DESTINO").value());
    if (!cidade || !inserindoOuEditando(aba)) return;
    q.fieldByName("MUNICIPIO_DESTINO").setValue(cidade->valor);
    q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").setValue(cidade->texto);
}

void TF_ParametrosIBS_CBS_IS::municipioDigitado(AbaRegras& aba, db::Variant& valor) {
    // The cell shows the city's name; its IBGE code or its name typed there
    // is looked up in the row's state, as the search would find it.
    if (!inserindoOuEditando(aba)) return;
    db::Query& q = *aba.regras;
    const std::string texto = valor.isNull() ? std::string() : semEspacos(valor.toString());
    // Clearing the cell clears the city's code in the row, and the null handed back empties the
    // name shown.
    if (texto.empty()) {
        q.fieldByName("MUNICIPIO_DESTINO").clear();
        valor = db::Variant();
        return;
    }
    const db::Variant uf = q.fieldByName("UF_DESTINO").value();
    if (uf.isNull() || uf.toString().empty()) {
        app::showInformation(QString::fromUtf8("É necessário informar a UF antes de pesquisar o municipio!"));
        // The abort comes before any write, so the row keeps the city it had.
        app::abortSilently();
    }
    db::Query cidade;
    cidade.setDatabaseName(kBase);
    cidade.setSql(taxparams::sql::municipioDigitado());
    cidade.paramByName("uf").setValue(uf);
    // The typed text is bound as the name in both cases, and as the code only when it is all
    // digits. "3550308" goes in as the number 3550308 and as a name; "Santos" goes in with a null
    // code.
    cidade.paramByName("codigo").setValue(soDigitos(texto) ? db::Variant(int64_t(std::stoll(texto))) : db::Variant());
    cidade.paramByName("nome").setValue(texto);
    cidade.open();
    if (cidade.isEmpty()) {
        app::showWarning(QString::fromUtf8("Município não encontrado na UF %1: %2")
                             .arg(QString::fromStdString(uf.toString()), QString::fromStdString(texto)));
        app::abortSilently();
    }
    // Only the code is written here; the name returns through the argument as the cell's value,
    // replacing what was typed.
    q.fieldByName("MUNICIPIO_DESTINO").setValue(cidade.fieldByName("ID_CIDADE").value());
    valor = cidade.fieldByName("DESCRICAO").value();
}

// ---- CNAE and NCM/NBS

void TF_ParametrosIBS_CBS_IS::cnaeAbrindo(AbaRegras&) {
    // Closed first so that each opening of the list reads the CNAEs anew. Both tabs share this one
    // dataset.
    Qr_CNAE.close();
    Qr_CNAE.open();
}

void TF_ParametrosIBS_CBS_IS::cnaeFechado(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    if (!q.editing() || q.fieldByName("NIVEL").isNull()) return;
    const int64_t nivel = q.fieldByName("NIVEL").asInteger();
    // Tells whether an NCM/NBS cell follows the CNAE at this level. The taxes differ at level 4:
    // CBS goes on to the NCM/NBS, IBS to the start date.
    const bool comNCM = aba.tributo == Tributo::IBS ? nivel >= 1 && nivel <= 3 : nivel >= 1 && nivel <= 4;
    focarColuna(aba, comNCM ? "ID_CLASSIFICACAO_FISCAL" : "DATA_INICIAL_VIGENCIA");
}

std::optional<TF_ParametrosIBS_CBS_IS::Escolha> TF_ParametrosIBS_CBS_IS::PesquisarNCM() {
    const db::Variant id = dialogo().Open(taxparams::sql::pesquisaNCM().front(), 5, 1, 3, pgWordSearch, "");
    if (id.isNull()) return std::nullopt;
    // As with cities, the dialog returns an id and the readable code takes a second look-up, null
    // when there is none.
    db::Query codigo;
    codigo.setDatabaseName(kBase);
    codigo.setSql(taxparams::sql::codigoClassificacao());
    codigo.paramByName("id_classificacao_fiscal").setValue(id);
    codigo.open();
    return Escolha{id, codigo.isEmpty() ? db::Variant() : codigo.fieldByName("CODIGO").value()};
}

void TF_ParametrosIBS_CBS_IS::ncmPesquisado(AbaRegras& aba) {
    const std::optional<Escolha> ncm = PesquisarNCM();
    if (!ncm || !inserindoOuEditando(aba)) return;
    // The id is what the rule refers to and the code is what the user reads, so both are set from
    // the same choice.
    aba.regras->fieldByName("ID_CLASSIFICACAO_FISCAL").setValue(ncm->valor);
    aba.regras->fieldByName("CODIGO_NCM").setValue(ncm->texto);
}

void TF_ParametrosIBS_CBS_IS::ncmDigitado(AbaRegras& aba, db::Variant& valor) {
    // An NCM or NBS code typed in the cell, as the search would find it.
    if (!inserindoOuEditando(aba)) return;
    db::Query& q = *aba.regras;
    const std::string texto = valor.isNull() ? std::string() : semEspacos(valor.toString());
    // An emptied cell removes the classification from the rule without any look-up.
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
    if (ncm.isEmpty()) {
        app::showWarning(QString::fromUtf8("NCM/NBS não encontrado ou fora de vigência: %1").arg(QString::fromStdString(texto)));
        app::abortSilently();
    }
    // Reached only after a match: the row takes the id and the cell the stored code, which may be
    // written differently from the typed text.
    q.fieldByName("ID_CLASSIFICACAO_FISCAL").setValue(ncm.fieldByName("ID_CLASSIFICACAO_FISCAL").value());
    valor = ncm.fieldByName("CODIGO").value();
}

// ---- tax classification

void TF_ParametrosIBS_CBS_IS::classificacaoValidada(AbaRegras& aba, db::Variant& valor) {
    if (!inserindoOuEditando(aba)) return;
    // The list stands on the chosen entry.
    db::Query& lista = Qr_cClassiTrib;
    // Validity is read from the list's current row, not from the value received, so both must be
    // the same entry. A refusal here precedes every write, and the row keeps its former
    // classification whole.
    if (lista.fieldByName("VIGENTE").asString() != "Sim") {
        app::showAttention(QString::fromUtf8("O código [ %1 ] da Classificação Tributária selecionada não está "
                                             "vigente. Por favor, selecione uma Classificação ativa.")
                               .arg(QString::fromStdString(lista.fieldByName("CCLASS_TRIB").asString())));
        app::abortSilently();
    }
    db::Query& q = *aba.regras;
    // The id is stored along with the fields copied below, so the row never mixes one
    // classification's id with another's tax situation or reduction.
    q.fieldByName("ID_CCLASSTRIB").setValue(valor);
    q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").setValue(lista.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").value());
    q.fieldByName("DESCRICAO_SITUACAO_TRIBUTARIA").setValue(lista.fieldByName("DESCRICAO_CST").value());
    q.fieldByName("REDUTOR_BASE_CALCULO_IBS").setValue(lista.fieldByName("REDUTOR_BASE_CALCULO_IBS").value());
    // A single-phase entry (MONOFASICA 1) is charged ad rem, base 2; any other value gives base 1,
    // the value of the operation. Code and description are set from the same flag so they agree.
    const bool adRem = lista.fieldByName("MONOFASICA").asInteger() == 1;
    q.fieldByName("BASE_CALCULO").setValue(adRem ? 2 : 1);
    q.fieldByName("DESCRICAO_BASE_CALCULO").setValue(std::string(adRem ? "Valor ad rem" : "Valor Operação"));
    // Must precede the recalculation, which reads the reduction back from the row.
    q.fieldByName("ALIQUOTA_REDUCAO").setValue(lista.fieldByName("ALIQUOTA_REDUCAO").value());
    recalcularAliquotas(aba);
}

void TF_ParametrosIBS_CBS_IS::classificacaoFechada(AbaRegras& aba) {
    if (!inserindoOuEditando(aba)) return;
    // With the classification settled, typing continues at the first rate: the state's on IBS, the
    // only one on CBS.
    focarColuna(aba, aba.tributo == Tributo::IBS ? "ALIQUOTA_UF" : "ALIQUOTA");
}

// ---- rates

double TF_ParametrosIBS_CBS_IS::CalcularAliquotaEfetiva(double Aliquota, double AliquotaReducao) {
    // The formula lives in the statement, so no rate arithmetic is done in this file; each call is
    // one round trip to the database.
    db::Query q;
    q.setDatabaseName(kBase);
    q.setSql(taxparams::sql::aliquotaEfetiva());
    q.paramByName("aliquota").setAsFloat(Aliquota);
    q.paramByName("aliquota_reducao").setAsFloat(AliquotaReducao);
    q.open();
    return q.fieldByName("VALOR").asFloat();
}

double TF_ParametrosIBS_CBS_IS::SomarAliquotas(double AliquotaUF, double AliquotaMunicipio) {
    // Serves both totals: it is given the nominal rates for ALIQUOTA_TOTAL and the effective ones
    // for ALIQUOTA_TOTAL_EFETIVA, despite the parameter names.
    db::Query q;
    q.setDatabaseName(kBase);
    q.setSql(taxparams::sql::somaAliquotas());
    q.paramByName("aliquota_uf").setAsFloat(AliquotaUF);
    q.paramByName("aliquota_municipio").setAsFloat(AliquotaMunicipio);
    q.open();
    return q.fieldByName("VALOR").asFloat();
}

void TF_ParametrosIBS_CBS_IS::aliquotaDigitada(AbaRegras& aba, const char* campo, db::Variant& valor) {
    // The leading :: picks the free function above, which this method's own name would otherwise
    // hide.
    const double t = ::aliquotaDigitada(valor);  // nothing changes when it does not read
    if (!inserindoOuEditando(aba)) return;
    db::Query& q = *aba.regras;
    const auto f = [&q](const char* nome) -> db::Field& { return q.fieldByName(nome); };
    const double reducao = numero(f("ALIQUOTA_REDUCAO"));
    const std::string c(campo);
    if (c == "ALIQUOTA") {
        f("ALIQUOTA_EFETIVA").setValue(CalcularAliquotaEfetiva(t, reducao));
    } else if (c == "ALIQUOTA_UF") {
        // The typed rate comes from t, since the field does not hold it yet; the other rate comes
        // from the row. Typing 0.1 for the state beside a municipal 0.05 calls SomarAliquotas(0.1,
        // 0.05).
        f("ALIQUOTA_TOTAL").setValue(SomarAliquotas(t, numero(f("ALIQUOTA_MUNICIPIO"))));
        f("ALIQUOTA_UF_EFETIVA").setValue(CalcularAliquotaEfetiva(t, reducao));
        f("ALIQUOTA_MUNICIPIO_EFETIVA").setValue(CalcularAliquotaEfetiva(numero(f("ALIQUOTA_MUNICIPIO")), reducao));
        // The effective total is built from the effective fields just written, so it has to come
        // after them.
        f("ALIQUOTA_TOTAL_EFETIVA")
            .setValue(SomarAliquotas(numero(f("ALIQUOTA_UF_EFETIVA")), numero(f("ALIQUOTA_MUNICIPIO_EFETIVA"))));
    } else {
        // Any field name other than the two above lands here; the wiring passes only
        // ALIQUOTA_MUNICIPIO. The typed value is now the second term of the sum.
        f("ALIQUOTA_TOTAL").setValue(SomarAliquotas(numero(f("ALIQUOTA_UF")), t));
        f("ALIQUOTA_MUNICIPIO_EFETIVA").setValue(CalcularAliquotaEfetiva(t, reducao));
        f("ALIQUOTA_TOTAL_EFETIVA")
            .setValue(SomarAliquotas(numero(f("ALIQUOTA_UF_EFETIVA")), numero(f("ALIQUOTA_MUNICIPIO_EFETIVA"))));
    }
    valor = db::Variant(t);  // the typed value, an empty one as 0
}

// Used when the reduction changes and the rates do not, so every input is read from the row,
// unlike when a rate is being typed.
void TF_ParametrosIBS_CBS_IS::recalcularAliquotas(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    const auto f = [&q](const char* nome) -> db::Field& { return q.fieldByName(nome); };
    const double reducao = numero(f("ALIQUOTA_REDUCAO"));
    // CBS has no state or municipal share: its one effective rate is all there is to compute, and
    // the IBS fields below are not touched.
    if (aba.tributo == Tributo::CBS) {
        f("ALIQUOTA_EFETIVA").setValue(CalcularAliquotaEfetiva(numero(f("ALIQUOTA")), reducao));
        return;
    }
    // Empty rates enter as 0, so choosing a classification on a new rule already fills the
    // computed fields.
    f("ALIQUOTA_TOTAL").setValue(SomarAliquotas(numero(f("ALIQUOTA_UF")), numero(f("ALIQUOTA_MUNICIPIO"))));
    f("ALIQUOTA_UF_EFETIVA").setValue(CalcularAliquotaEfetiva(numero(f("ALIQUOTA_UF")), reducao));
    f("ALIQUOTA_MUNICIPIO_EFETIVA").setValue(CalcularAliquotaEfetiva(numero(f("ALIQUOTA_MUNICIPIO")), reducao));
    // Last on purpose: it reads back the two effective rates set just above, and run earlier it
    // would add the ones from the previous reduction.
    f("ALIQUOTA_TOTAL_EFETIVA")
        .setValue(SomarAliquotas(numero(f("ALIQUOTA_UF_EFETIVA")), numero(f("ALIQUOTA_MUNICIPIO_EFETIVA"))));
}
