/*
 * Describes the rule grids of the two taxes as tables of bands and columns and builds a grid from
 * them. montarGrade walks the table of the tax, adds each band and its columns in table order, and
 * then calls definirListas, which needs the columns to exist because it finds them in the grid.
 * Column names carry the prefix of the tax, while field names are plain and tie a column to its
 * data. Cells other than the mark start closed.
 */
#include "taxparams/grids.h"

#include "platform/widgets/datagrid.h"

#include <QColor>
#include <QFont>

#include <vector>

namespace taxparams {

namespace {

using widgets::EditorKind;

// One row of the tables below. The two flags come last and default to false, so a hidden column
// without capitals has to spell out both: 0, false, true.
struct Coluna {
    // Need not equal campo: the city column is named MUNICIPIO_DESTINO but shows
    // DESCRICAO_MUNICIPIO_DESTINO.
    const char* nome;     // after the grid's prefix
    const char* titulo;
    const char* campo;
    EditorKind editor;
    int largura;          // 0: the grid's default
    bool maiusculas = false;
    bool oculta = false;
};

// The title is more than a caption: montarGrade compares it to choose header colours and the flag
// given to addBand.
struct Banda {
    const char* titulo;
    int largura;
    std::vector<Coluna> colunas;
};

const char* kCheck = "SELECIONADO";

// Two columns show the field NIVEL, once as a lookup with the rule's description and once as the
// number. The scope and rate fields are the ones listed in taxparams/colunas.h, so renaming a
// field means changing both places.
std::vector<Banda> bandasIBS() {
    return {
        {"Regra", 750,
         {{kCheck, "", "SELECIONADO", EditorKind::CheckBox, 20},
          {"DESCRICAO_REGRA_NIVEL", "Regra", "NIVEL", EditorKind::Lookup, 212, true},
          {"NIVEL", "Nível", "NIVEL", EditorKind::Text, 35},
          {"UF_DESTINO", "UF Destino", "UF_DESTINO", EditorKind::ButtonText, 60, true},
          {"MUNICIPIO_DESTINO", "Município Destino", "DESCRICAO_MUNICIPIO_DESTINO", EditorKind::ButtonText, 115},
          {"ID_CNAE", "CNAE", "ID_CNAE", EditorKind::Lookup, 60, true},
          {"ID_CLASSIFICACAO_FISCAL", "NCM/NBS", "CODIGO_NCM", EditorKind::ButtonText, 70},
          {"EXPIRADA", "Expirada", "EXPIRADA", EditorKind::Text, 0, false, true},
          {"ID_PARAMETROS_IBS", "Id", "ID_PARAMETROS_IBS", EditorKind::Text, 0, false, true},
          {"CCLASS_TRIB", "cClassTrib", "CCLASS_TRIB", EditorKind::Text, 0, false, true}}},
        {"Vigência", 175,
         {{"DATA_INICIAL_VIGENCIA", "Inicial", "DATA_INICIAL_VIGENCIA", EditorKind::Date, 60},
          {"DATA_FINAL_VIGENCIA", "Final", "DATA_FINAL_VIGENCIA", EditorKind::DateTime, 60}}},
        {"IBS", 1450,
         {{"ID_CCLASSTRIB", "cClassTrib", "ID_CCLASSTRIB", EditorKind::Lookup, 0, true},
          {"CODIGO_SIT_TRIBUTARIA_IBSCBS", "CST", "CODIGO_SIT_TRIBUTARIA_IBSCBS", EditorKind::Text, 30},
          {"DESCRICAO_SITUACAO_TRIBUTARIA", "Descrição CST", "DESCRICAO_SITUACAO_TRIBUTARIA", EditorKind::Text, 90},
          {"ALIQUOTA_UF", "Alíq. UF (%)", "ALIQUOTA_UF", EditorKind::Text, 37},
          {"ALIQUOTA_MUNICIPIO", "Alíq. Município (%)", "ALIQUOTA_MUNICIPIO", EditorKind::Text, 55},
          {"ALIQUOTA_TOTAL", "Alíquota Total (%)", "ALIQUOTA_TOTAL", EditorKind::Text, 52},
          {"ALIQUOTA_REDUCAO", "Redução (%)", "ALIQUOTA_REDUCAO", EditorKind::Text, 40},
          {"ALIQUOTA_UF_EFETIVA", "Alíq. UF Efetiva (%)", "ALIQUOTA_UF_EFETIVA", EditorKind::Text, 60},
          {"ALIQUOTA_MUNICIPIO_EFETIVA", "Alíq. Município Efetiva (%)", "ALIQUOTA_MUNICIPIO_EFETIVA", EditorKind::Text, 75},
          {"ALIQUOTA_TOTAL_EFETIVA", "Alíq. Total Efetiva (%)", "ALIQUOTA_TOTAL_EFETIVA", EditorKind::Text, 60},
          {"DESCRICAO_BASE_CALCULO", "Base de Cálculo", "DESCRICAO_BASE_CALCULO", EditorKind::Text, 60}}},
        {"Criação", 305,
         {{"USUARIO_CRIACAO", "Usuário", "USUARIO_CRIACAO", EditorKind::Text, 90},
          {"DATA_CRIACAO", "Data", "DATA_CRIACAO", EditorKind::Text, 60}}},
        {"Alteração", 305,
         {{"USUARIO_ALTERACAO", "Usuário", "USUARIO_ALTERACAO", EditorKind::Text, 90},
          {"DATA_ALTERACAO", "Data", "DATA_ALTERACAO", EditorKind::Text, 60}}},
    };
}

// Has the same five-band layout as IBS, but a single rate with its reduction and effective rate
// instead of the state, city and total columns. Widths are set separately, so a change to one grid
// does not reach the other.
std::vector<Banda> bandasCBS() {
    return {
        {"Regra", 871,
         {{kCheck, "", "SELECIONADO", EditorKind::CheckBox, 20},
          {"DESCRICAO_REGRA_NIVEL", "Regra", "NIVEL", EditorKind::Lookup, 282, true},
          {"NIVEL", "Nível", "NIVEL", EditorKind::Text, 35},
          {"UF_DESTINO", "UF Destino", "UF_DESTINO", EditorKind::ButtonText, 67, true},
          {"MUNICIPIO_DESTINO", "Município Destino", "DESCRICAO_MUNICIPIO_DESTINO", EditorKind::ButtonText, 145},
          {"ID_CNAE", "CNAE", "ID_CNAE", EditorKind::Lookup, 79, true},
          {"ID_CLASSIFICACAO_FISCAL", "NCM/NBS", "CODIGO_NCM", EditorKind::ButtonText, 93},
          {"ID_PARAMETROS_CBS", "Id", "ID_PARAMETROS_CBS", EditorKind::Text, 0, false, true},
          {"EXPIRADA", "Expirada", "EXPIRADA", EditorKind::Text, 0, false, true}}},
        {"Vigência", 200,
         {{"DATA_INICIAL_VIGENCIA", "Inicial", "DATA_INICIAL_VIGENCIA", EditorKind::Date, 60},
          {"DATA_FINAL_VIGENCIA", "Final", "DATA_FINAL_VIGENCIA", EditorKind::Date, 60}}},
        {"CBS", 1081,
         {{"ID_cCLASSTRIB", "cClassTrib", "ID_CCLASSTRIB", EditorKind::Lookup, 112, true},
          {"CODIGO_SIT_TRIBUTARIA_IBSCBS", "CST", "CODIGO_SIT_TRIBUTARIA_IBSCBS", EditorKind::Text, 92},
          {"DESCRICAO_SITUACAO_TRIBUTARIA", "Descrição CST", "DESCRICAO_SITUACAO_TRIBUTARIA", EditorKind::Text, 392},
          {"ALIQUOTA", "Alíquota (%)", "ALIQUOTA", EditorKind::Text, 103},
          {"ALIQUOTA_REDUCAO", "Redução (%)", "ALIQUOTA_REDUCAO", EditorKind::Text, 103},
          {"ALIQUOTA_EFETIVA", "Alíquota Efetiva (%)", "ALIQUOTA_EFETIVA", EditorKind::Text, 125},
          {"DESCRICAO_BASE_CALCULO", "Base de Cálculo", "DESCRICAO_BASE_CALCULO", EditorKind::Text, 140}}},
        {"Criação", 305,
         {{"USUARIO_CRIACAO", "Usuário", "USUARIO_CRIACAO", EditorKind::Text, 90},
          {"DATA_CRIACAO", "Data", "DATA_CRIACAO", EditorKind::Text, 60}}},
        {"Alteração", 305,
         {{"USUARIO_ALTERACAO", "Usuário", "USUARIO_ALTERACAO", EditorKind::Text, 90},
          {"DATA_ALTERACAO", "Data", "DATA_ALTERACAO", EditorKind::Text, 60}}},
    };
}

// The size is in pixels, not points, so it does not follow the screen's logical DPI.
QFont fonteDoCabecalho() {
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    return f;
}

// Ties the three lookup columns to the lists the caller supplies. In each lookup keyField names
// the field that identifies a row, while displayColumn and sortColumn are positions in columns,
// counted from 0; inserting or moving a list column means adjusting them.
void definirListas(widgets::DataGrid& grid, Tributo tributo, const ListasDaGrade& listas) {
    const bool ibs = tributo == Tributo::IBS;
    // The captions have accents and are UTF-8 in the source, so they are converted explicitly.
    const auto u = [](const char* s) { return QString::fromUtf8(s); };

    widgets::LookupSettings niveis;
    niveis.list = listas.niveis;
    niveis.keyField = "NIVEL";
    niveis.columns = {{"DESCRICAO", u("Descrição"), 200}, {"NIVEL", u("Nível"), 0}};
    // Shows the description, position 0, but sorts by the level number, position 1, so the rules
    // follow their level and not the alphabet.
    niveis.displayColumn = 0;
    niveis.sortColumn = 1;
    // Found by name because the field NIVEL belongs to two columns and would not tell which one is
    // meant.
    grid.columnByName(prefixoDaGrade(tributo) + "DESCRICAO_REGRA_NIVEL")->setLookup(niveis);

    widgets::LookupSettings cnae;
    cnae.list = listas.cnae;
    cnae.keyField = "ID_CNAE";
    cnae.columns = {{"CODIGO_CNAE", u("CNAE"), 0}, {"DESCRICAO", u("Descrição"), ibs ? 200 : 100},
                    {"ID_CNAE", u("Cód. CNAE"), 30}};
    cnae.displayColumn = 0;
    // The CBS list sorts by the code at position 0; for IBS, -1 points at no column of the list.
    cnae.sortColumn = ibs ? -1 : 0;
    grid.columnByFieldName("ID_CNAE")->setLookup(cnae);

    widgets::LookupSettings classificacoes;
    classificacoes.list = listas.cClassTrib;
    classificacoes.keyField = "ID_CCLASSTRIB";
    classificacoes.columns = {{"CCLASS_TRIB", u("cClassTrib"), 0},
                              {"CODIGO_SIT_TRIBUTARIA_IBSCBS", u("CST"), 0},
                              {"DESCRICAO_CST", u("Descrição CST"), 300},
                              {"ID_CCLASSTRIB", u("Cód. cClassifTrib"), 0},
                              {"VIGENTE", u("Vigente"), 100}};
    classificacoes.displayColumn = 0;
    // Position 3 is ID_CCLASSTRIB, so the order follows the key and not the code shown.
    classificacoes.sortColumn = 3;
    // Found by field, which is spelled alike in both tables; the column's own name differs in case
    // between IBS and CBS.
    grid.columnByFieldName("ID_CCLASSTRIB")->setLookup(classificacoes);
}

}  // namespace

// Goes in front of each column name with nothing between them: UF_DESTINO in the IBS grid becomes
// "View_IBSUF_DESTINO". Code that looks a column up by name has to build it the same way.
QString prefixoDaGrade(Tributo tributo) {
    return tributo == Tributo::IBS ? QStringLiteral("View_IBS") : QStringLiteral("View_CBS");
}

// IBS rates show four decimal places and CBS rates two, so a rate of 0.1 appears with 0.1000 or
// 0.10 as its digits. The result is a string literal, which the caller does not free.
const char* formatoAliquota(Tributo tributo) { return tributo == Tributo::IBS ? "#,0.0000" : "#,0.00"; }

// Adds to whatever the grid already holds and clears nothing first, so it is meant to run once on
// a new grid.
void montarGrade(widgets::DataGrid& grid, Tributo tributo, const ListasDaGrade& listas) {
    const QString prefixo = prefixoDaGrade(tributo);
    const QColor azul(85, 170, 255), cinza(202, 202, 202);
    for (const Banda& b : tributo == Tributo::IBS ? bandasIBS() : bandasCBS()) {
        const QString titulo = QString::fromUtf8(b.titulo);
        // The last argument is true for the band titled "Regra" alone; changing that title in a
        // table without changing it here would drop the flag.
        widgets::GridBand* band = grid.addBand(titulo, b.largura, titulo == "Regra");
        // These comparisons go through fromUtf8 on both sides so that the accented titles match. A
        // band retitled only in its table would silently lose its colour.
        if (titulo == QString::fromUtf8("Vigência")) band->setHeaderColor(azul);
        if (titulo == QString::fromUtf8("Criação") || titulo == QString::fromUtf8("Alteração"))
            band->setHeaderColor(cinza);
        // Runs after the colours are set because it tests them: a band with a valid header colour
        // also gets the header font.
        if (band->headerColor().isValid()) band->setHeaderFont(fonteDoCabecalho());
        for (const Coluna& c : b.colunas) {
            widgets::GridColumn* col = grid.addColumn(band, prefixo + QString::fromUtf8(c.nome),
                                                      QString::fromUtf8(c.titulo), QString::fromUtf8(c.campo),
                                                      c.editor, c.largura);
            col->capitals = c.maiusculas;
            col->screenState = c.editor == EditorKind::CheckBox;  // the mark: screen state, never written
            // A hidden column is still added to the grid with its field; only its display is
            // turned off.
            if (c.oculta) col->setVisible(false);
            // Only the mark is open before the dataset says otherwise.
            col->setEditable(c.editor == EditorKind::CheckBox);
        }
    }
    // Has to come after the loop, since the lookups are set on columns created there.
    definirListas(grid, tributo, listas);
}

}  // namespace taxparams
