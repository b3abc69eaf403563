// The marks of the rule grids (screen state, never written), the three bulk
// marking buttons, and the cell colours that show which cells a rule's level
// uses and which rules have an expired classification.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/grids.h"

#include "app/application.h"
#include "app/guard.h"
#include "widgets/datagrid.h"
#include "widgets/waitpanel.h"

#include <QToolButton>

namespace {

using taxparams::Tributo;

// A mark is "1" however it was typed.
bool marcada(const db::Variant& v) { return !v.isNull() && widgets::keyText(v) == QStringLiteral("1"); }

// Background of a cell whose column the rule's level does not use. kFechada, almost white, is for
// the other columns closed to editing, and kMarinho is for the selected row.
const QColor kCinza(240, 240, 240);
const QColor kFechada(251, 251, 251);
const QColor kMarinho(0, 0, 128);
const QColor kVermelho(255, 0, 0);  // the legend's square

// Whether a scope column is grey for a level: the level does not use it.
bool cinzaPorNivel(Tributo t, const QString& campo, int64_t nivel) {
    // For example, level 5 of IBS leaves only UF_DESTINO clear, as 5 is below 6 while the other
    // three tests hold. Level 5 of CBS leaves only ID_CNAE clear. A field not named here is not
    // greyed by level.
    const bool ibs = t == Tributo::IBS;
    if (campo == "UF_DESTINO") return ibs ? nivel >= 6 : nivel >= 3;
    if (campo == "DESCRICAO_MUNICIPIO_DESTINO") return nivel >= 2;
    // Not a threshold like the others: IBS levels 1, 2 and 4 use the CNAE while 3, 5 and 6 do not,
    // so the levels are listed one by one.
    if (campo == "ID_CNAE") return ibs ? (nivel == 3 || nivel == 5 || nivel == 6) : (nivel == 4 || nivel == 6);
    if (campo == "CODIGO_NCM") return ibs ? nivel >= 4 : nivel >= 5;
    return false;
}

}  // namespace

// Connects one rule tab to its painting and marking handlers. The page and the grid must exist
// already, because the buttons are searched by name inside the page.
void TF_ParametrosIBS_CBS_IS::ligarMarcas(AbaRegras& aba) {
    const bool ibs = aba.tributo == Tributo::IBS;
    aba.grade->setCustomDrawCell([this, ibs](const widgets::CellInfo& info, widgets::CellStyle& st) {
        ibs ? View_IBSCustomDrawCell(info, st) : View_CBSCustomDrawCell(info, st);
    });
    // The order select, clear, invert is shared with the handlers table below, where row 0 is IBS
    // and row 1 is CBS. Index i takes the name and the handler together, so both lists must change
    // together.
    const char* nomes[3] = {ibs ? "b_SelecionarTodos_ICMS" : "SpeedButton1", ibs ? "b_DesmarcarTodos_ICMS" : "SpeedButton2",
                            ibs ? "b_InverterSelecao_ICMS" : "SpeedButton3"};
    void (TF_ParametrosIBS_CBS_IS::*handlers[2][3])() = {
        {&TF_ParametrosIBS_CBS_IS::b_SelecionarTodos_ICMSClick, &TF_ParametrosIBS_CBS_IS::b_DesmarcarTodos_ICMSClick,
         &TF_ParametrosIBS_CBS_IS::b_InverterSelecao_ICMSClick},
        {&TF_ParametrosIBS_CBS_IS::SpeedButton1Click, &TF_ParametrosIBS_CBS_IS::SpeedButton2Click,
         &TF_ParametrosIBS_CBS_IS::SpeedButton3Click}};
    // A button that the page does not have is skipped without a message.
    for (int i = 0; i < 3; ++i)
        if (auto* b = aba.pagina->findChild<QToolButton*>(nomes[i]))
            app::connect(b, &QToolButton::clicked, this, handlers[ibs ? 0 : 1][i]);
}

// ---- marks

void TF_ParametrosIBS_CBS_IS::View_IBSSELECIONADOPropertiesEditValueChanged() {}
void TF_ParametrosIBS_CBS_IS::View_CBSSELECIONADOPropertiesEditValueChanged() {}

// The number is the Modo of AlterarSelecao: 0 marks all, 1 clears all, 2 inverts. The IBS and CBS
// handlers make the same calls, since the active tab decides which grid changes.
void TF_ParametrosIBS_CBS_IS::b_SelecionarTodos_ICMSClick() { AlterarSelecao(0); }
void TF_ParametrosIBS_CBS_IS::b_DesmarcarTodos_ICMSClick() { AlterarSelecao(1); }
void TF_ParametrosIBS_CBS_IS::b_InverterSelecao_ICMSClick() { AlterarSelecao(2); }
void TF_ParametrosIBS_CBS_IS::SpeedButton1Click() { AlterarSelecao(0); }
void TF_ParametrosIBS_CBS_IS::SpeedButton2Click() { AlterarSelecao(1); }
void TF_ParametrosIBS_CBS_IS::SpeedButton3Click() { AlterarSelecao(2); }

// Works on the tab being shown and does nothing when it is not a rule tab, when Modo is outside 0
// to 2 or when the dataset is closed.
void TF_ParametrosIBS_CBS_IS::AlterarSelecao(int Modo) {
    AbaRegras* aba = abaAtiva();
    if (!aba || Modo < 0 || Modo > 2) return;
    db::Query& q = *aba->regras;
    if (!q.active()) return;
    const bool ibs = aba->tributo == Tributo::IBS;
    static const char* const textos[3][2] = {
        {"Aguarde Selecioando registro IBS ...", "Aguarde Selecioando registro CBS ..."},
        {"Aguarde Desmarcando registro IBS...", "Aguarde Desmarcando registro CBS..."},
        {"Aguarde Invertendo seleção de registro IBS...", "Aguarde Invertendo seleção de registro CBS..."}};
    ExibirMensagemStatus(QString::fromUtf8(textos[Modo][ibs ? 0 : 1]));
    struct Restaura {
        TF_ParametrosIBS_CBS_IS& tela;
        db::Query& q;
        // Runs on every way out from here on, the early return for a missing column and exceptions
        // included, so the grid is not left frozen nor the panel left visible.
        ~Restaura() {
            q.enableControls();  // one repaint, for every row changed
            tela.Pn_StatusMensagem->hide();
        }
    };
    // Disabled just before the guard is made, so each disableControls has its one enableControls.
    q.disableControls();
    const Restaura restaura{*this, q};
    const int coluna = q.fieldIndex("SELECIONADO");
    if (coluna < 0) return;
    const db::Variant sim("1"), nao("0");
    // Every row, those still to come included (read first); only rows whose
    // mark changes are touched; nothing is written.
    for (int r = 0; r < q.recordCount(); ++r) {
        // An empty mark counts as unmarked. Inverting the marks "1", null and "0" gives "0", "1"
        // and "1"; clearing the same three writes only the first.
        const bool antes = marcada(q.valueAt(r, coluna));
        const bool depois = Modo == 0 ? true : Modo == 1 ? false : !antes;
        if (antes != depois) q.setScreenValue(r, coluna, depois ? sim : nao);
    }
}

// Counts by row index, so the current row does not move. A closed dataset or one without the mark
// column counts as 0.
int TF_ParametrosIBS_CBS_IS::contarMarcadas(const AbaRegras& aba) const {
    const db::Query& q = *aba.regras;
    if (!q.active()) return 0;
    const int coluna = q.fieldIndex("SELECIONADO");
    if (coluna < 0) return 0;
    // Rows not read yet carry no mark: the rows read hold every mark there is.
    int n = 0;
    for (int r = 0; r < q.loadedCount(); ++r)
        if (marcada(q.valueAt(r, coluna))) ++n;
    return n;
}

int TF_ParametrosIBS_CBS_IS::ContarSelecionados() {
    const AbaRegras* aba = abaAtiva();
    return aba ? contarMarcadas(*aba) : 0;
}

// Returns copies of the keys in row order, still usable after rows are removed. The list is empty
// if the dataset is closed or lacks the mark or the key column.
std::vector<db::Variant> TF_ParametrosIBS_CBS_IS::chavesMarcadas(const AbaRegras& aba) const {
    const db::Query& q = *aba.regras;
    std::vector<db::Variant> chaves;
    const int coluna = q.fieldIndex("SELECIONADO"), chave = q.fieldIndex(aba.chave);
    if (!q.active() || coluna < 0 || chave < 0) return chaves;
    // The same rows and the same test as in contarMarcadas, so the count and the list agree.
    for (int r = 0; r < q.loadedCount(); ++r)
        if (marcada(q.valueAt(r, coluna))) chaves.push_back(q.valueAt(r, chave));
    return chaves;
}

// ---- colours

void TF_ParametrosIBS_CBS_IS::View_IBSCustomDrawCell(const widgets::CellInfo& info, widgets::CellStyle& st) {
    pintarCelula(ibs_, info, st);
}
void TF_ParametrosIBS_CBS_IS::View_CBSCustomDrawCell(const widgets::CellInfo& info, widgets::CellStyle& st) {
    pintarCelula(cbs_, info, st);
}

// Later rules win over earlier ones: first the text colour, then the selected row, which overrides
// it and ends the method, and last the grey backgrounds. It runs while painting, so it only looks
// at rows already loaded.
void TF_ParametrosIBS_CBS_IS::pintarCelula(const AbaRegras& aba, const widgets::CellInfo& info,
                                          widgets::CellStyle& st) const {
    const db::Query& q = *aba.regras;
    if (!q.active() || info.row < 0 || info.row >= q.loadedCount() || !info.column) return;
    st.text = Qt::black;
    st.font.setBold(false);
    st.font.setItalic(false);
    // Spaces around the value are ignored, so "1 " is also expired. Without this column the text
    // stays black.
    const int expirada = q.fieldIndex("EXPIRADA");
    if (expirada >= 0 && QString::fromStdString(q.valueAt(info.row, expirada).toString()).trimmed() == "1")
        st.text = kVermelho;
    // An expired rule loses its red while selected: its text is white on navy like any other.
    if (info.selected) {
        st.background = kMarinho;
        st.text = Qt::white;
        return;
    }
    const int colunaNivel = q.fieldIndex("NIVEL");
    // Without a NIVEL column the level is null and no scope cell is greyed. The const reference
    // keeps the temporary value alive until the method ends.
    const db::Variant& nivel = colunaNivel >= 0 ? q.valueAt(info.row, colunaNivel) : db::Variant();
    // The object name without the grid's prefix. The level description is grey by this test for a
    // null level and for every level but 7; at level 7 it goes on to the tests below.
    const QString nome = info.column->objectName().mid(taxparams::prefixoDaGrade(aba.tributo).size());
    if (nome == "NIVEL" || (nome == "DESCRICAO_REGRA_NIVEL" && (nivel.isNull() || nivel.toInt() != 7)))
        st.background = kCinza;
    else if (!nivel.isNull() && cinzaPorNivel(aba.tributo, info.column->fieldName(), nivel.toInt()))
        st.background = kCinza;
    else if (!info.column->isEditable())
        st.background = kFechada;
}
