// The marks of a rule grid (screen state, never written), the bulk marking,
// and the cell colours that show which cells a rule's level uses and which
// rules have an expired classification.
#include "taxparams/aba_regras.h"

#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/grids.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/waitpanel.h"

namespace taxparams {

namespace {

// A mark is "1" however it was typed.
bool marcada(const db::Variant& v) { return !v.isNull() && widgets::keyText(v) == QStringLiteral("1"); }

const QColor kCinza(240, 240, 240);
const QColor kFechada(251, 251, 251);
const QColor kMarinho(0, 0, 128);
const QColor kVermelho(255, 0, 0);  // the legend's square

// Whether a scope cell is grey on a row of the level: the level does not use it.
bool cinzaPorNivel(Tributo t, const QString& campo, int64_t nivel) {
    const Escopo& cinzas = nivelDe(t, nivel).cinzas;
    if (campo == "UF_DESTINO") return cinzas.uf;
    if (campo == "DESCRICAO_MUNICIPIO_DESTINO") return cinzas.municipio;
    if (campo == "ID_CNAE") return cinzas.cnae;
    if (campo == "CODIGO_NCM") return cinzas.ncm;
    return false;
}

}  // namespace

// ---- marks

void AbaRegras::alterarSelecao(int modo) {
    if (modo < 0 || modo > 2 || !regras_.active()) return;
    static const char* const textos[3][2] = {
        {"Aguarde Selecioando registro IBS ...", "Aguarde Selecioando registro CBS ..."},
        {"Aguarde Desmarcando registro IBS...", "Aguarde Desmarcando registro CBS..."},
        {"Aguarde Invertendo seleção de registro IBS...", "Aguarde Invertendo seleção de registro CBS..."}};
    tela_.ExibirMensagemStatus(QString::fromUtf8(textos[modo][ibs() ? 0 : 1]));
    struct Restaura {
        AbaRegras& aba;
        ~Restaura() {
            aba.regras_.enableControls();  // one repaint, for every row changed
            aba.tela_.Pn_StatusMensagem->hide();
        }
    };
    regras_.disableControls();
    const Restaura restaura{*this};
    const int coluna = regras_.fieldIndex("SELECIONADO");
    if (coluna < 0) return;
    const db::Variant sim("1"), nao("0");
    // Every row, those still to come included (read first); only rows whose
    // mark changes are touched; nothing is written.
    for (int r = 0; r < regras_.recordCount(); ++r) {
        const bool antes = marcada(regras_.valueAt(r, coluna));
        const bool depois = modo == 0 ? true : modo == 1 ? false : !antes;
        if (antes != depois) regras_.setScreenValue(r, coluna, depois ? sim : nao);
    }
}

int AbaRegras::contarMarcadas() const {
    if (!regras_.active()) return 0;
    const int coluna = regras_.fieldIndex("SELECIONADO");
    if (coluna < 0) return 0;
    // Rows not read yet carry no mark: the rows read hold every mark there is.
    int n = 0;
    for (int r = 0; r < regras_.loadedCount(); ++r)
        if (marcada(regras_.valueAt(r, coluna))) ++n;
    return n;
}

std::vector<db::Variant> AbaRegras::chavesMarcadas() const {
    std::vector<db::Variant> chaves;
    const int coluna = regras_.fieldIndex("SELECIONADO"), chave = regras_.fieldIndex(this->chave());
    if (!regras_.active() || coluna < 0 || chave < 0) return chaves;
    for (int r = 0; r < regras_.loadedCount(); ++r)
        if (marcada(regras_.valueAt(r, coluna))) chaves.push_back(regras_.valueAt(r, chave));
    return chaves;
}

// ---- colours

void AbaRegras::pintarCelula(const widgets::CellInfo& info, widgets::CellStyle& st) const {
    const db::Query& q = regras_;
    if (!q.active() || info.row < 0 || info.row >= q.loadedCount() || !info.column) return;
    st.text = Qt::black;
    st.font.setBold(false);
    st.font.setItalic(false);
    const int expirada = q.fieldIndex("EXPIRADA");
    if (expirada >= 0 && QString::fromStdString(q.valueAt(info.row, expirada).toString()).trimmed() == "1")
        st.text = kVermelho;
    if (info.selected) {
        st.background = kMarinho;
        st.text = Qt::white;
        return;
    }
    const int colunaNivel = q.fieldIndex("NIVEL");
    const db::Variant& nivel = colunaNivel >= 0 ? q.valueAt(info.row, colunaNivel) : db::Variant();
    const QString nome = info.column->objectName().mid(prefixoDaGrade(tributo_).size());
    if (nome == "NIVEL" || (nome == "DESCRICAO_REGRA_NIVEL" && (nivel.isNull() || nivel.toInt() != 7)))
        st.background = kCinza;
    else if (!nivel.isNull() && cinzaPorNivel(tributo_, info.column->fieldName(), nivel.toInt()))
        st.background = kCinza;
    else if (!info.column->isEditable())
        st.background = kFechada;
}

}  // namespace taxparams
