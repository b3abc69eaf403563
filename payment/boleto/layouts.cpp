/*
 * Turns boleto titles into rows of ready-made text and prints them on an A4 page drawn in
 * millimetres. BoletoDataset::adicionar validates and calculates a title and stores its row;
 * doOpen later hands the stored rows to the dataset machinery. On the other side, the TBoletoBase
 * constructor has Montador place frames, captions and data-bound texts in the detail band, with
 * small differences chosen by the layout's name. The two sides meet in the field names of kCampos:
 * the rows are written in that order, and the elements refer to the same names. The bar code is
 * filled per record, by a before-print handler in TBoleto and its subclasses or by a bound field
 * in TBoletoSemRegistro.
 */
#include "payment/boleto/layouts.h"

#include <QPrintDialog>
#include <QPrinter>

#include <chrono>
#include <stdexcept>

namespace boleto {

namespace {

// Page: A4 portrait, 10 mm at the sides and 8 mm at top and foot; the detail
// band fills the page, so each boleto takes one.
constexpr double kMargemLateral = 10, kMargemVertical = 8;
// All positions in Montador are relative to the band, so x runs from 0 to this width and the paper
// margin comes on top.
constexpr double kLargura = 210 - 2 * kMargemLateral;  // 190 mm
constexpr double kAltura = 297 - 2 * kMargemVertical;  // 281 mm
constexpr double kColunaDireita = 50;                  // the right-hand column of the ficha
// 190-50=140 mm, the width left of the amounts column. Rows of the ficha split their boxes to end
// exactly here.
constexpr double kEsquerda = kLargura - kColunaDireita;

// The bar code: FEBRABAN module widths, 13 mm high; 15 mm from the paper's
// left edge and nothing beside it, well past the 5 mm quiet zones.
constexpr double kBarraFina = 0.254, kRazao = 3.0, kAlturaBarras = 13;

// The order is a contract with adicionar, which fills its row by position: index 0 is BANCO, index
// 20 is VALOR, and there are 28 in all. Adding, removing or moving a name requires the same change
// in that row; otherwise values print under the wrong captions.
const char* const kCampos[] = {
    "BANCO",           "NOME_BANCO",      "LINHA_DIGITAVEL",    "CODIGO_BARRAS",    "CAMPO_LIVRE",
    "CHAVE_ASBACE",    "LOCAL_PAGAMENTO", "VENCIMENTO",         "BENEFICIARIO",     "BENEFICIARIO_DOCUMENTO",
    "BENEFICIARIO_ENDERECO", "AGENCIA_CODIGO", "DATA_DOCUMENTO", "NUMERO_DOCUMENTO", "ESPECIE_DOC",
    "ACEITE",          "DATA_PROCESSAMENTO", "NOSSO_NUMERO",    "CARTEIRA",         "ESPECIE",
    "VALOR",           "INSTRUCOES_1",    "INSTRUCOES_2",       "INSTRUCOES_3",     "INSTRUCOES_4",
    "INSTRUCOES_5",    "PAGADOR",         "PAGADOR_ENDERECO",
};

// The style hint makes Qt choose another sans-serif face when the named family is not installed,
// which keeps text widths near those the boxes were sized for.
QFont fonte(double pontos, bool negrito = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    return f;
}

// An empty text also counts as blank, since nothing is found in it. Only ASCII white space is
// considered.
bool soEspacos(const std::string& texto) {
    return texto.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

std::string hoje() {
    const auto agora = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return formatarData(Data{agora});
}

// Up to five printed lines of instructions: the text's own lines, the last
// one taking whatever is left.
std::vector<std::string> linhasInstrucoes(const std::string& texto) {
    std::vector<std::string> linhas;
    size_t inicio = 0;
    // An empty text skips the loop. inicio may equal the size after a final line break; substr
    // then gives an empty last line instead of throwing.
    while (inicio <= texto.size() && !texto.empty()) {
        const size_t fim = texto.find('\n', inicio);
        // Once four lines are stored, the remainder becomes the fifth with its breaks turned into
        // spaces: "a\nb\nc\nd\ne\nf" ends in the line "e f". This way no instruction text is
        // dropped for having too many lines.
        if (linhas.size() == 4 || fim == std::string::npos) {
            std::string resto = texto.substr(inicio);
            for (char& c : resto)
                if (c == '\n') c = ' ';
            linhas.push_back(resto);
            break;
        }
        linhas.push_back(texto.substr(inicio, fim - inicio));
        inicio = fim + 1;
    }
    // Pads short texts with empty lines, because adicionar reads indexes 0 to 4 without looking at
    // the size.
    linhas.resize(5);
    return linhas;
}

// "nnnnnnnn nnnnnnnnnnn n nnn nn": the ASBACE key as the bank prints it.
std::string chaveAsbace(const std::string& livre) {
    // The groups take 8+11+1+3+2=25 digits, the full free field. Any other length gives an empty
    // text, so the fixed cuts cannot run past the end.
    if (livre.size() != 25) return {};
    return livre.substr(0, 8) + " " + livre.substr(8, 11) + " " + livre.substr(19, 1) + " " + livre.substr(20, 3) +
           " " + livre.substr(23, 2);
}

// The constructor of TBoletoBase picks the value from the layout's name. It affects the extra
// lines under the receipt, the beneficiary code caption and whether the Aceite box is filled.
enum class Variante { Geral, Caixa, Banestes, SemRegistro };

// Lays the elements of one layout out in the detail band.
class Montador {
public:
    // Keeps a reference to the band, so it must not outlive it. TBoletoBase uses it as a temporary
    // inside its constructor, and the elements stay behind in the band.
    Montador(report::Band& band, Variante v) : b_(band), v_(v) {}

    // Returns the bar code element because its content changes with each record; the layout keeps
    // the pointer in codigoBarras_. The height is set first, and the ficha is measured up from the
    // band's foot.
    report::Element* montar() {
        b_.setHeight(kAltura);
        recibo();
        corte(kTopoFicha - 6);
        instrucoesDeImpressao();
        return ficha();
    }

private:
    // 281-109=172 mm. The ficha uses 10 for its header, 4x9 for rows, 27.5 for instructions, 14
    // for the payer, then a 4.5 gap and 13 of bars: 105 in all, leaving 4 mm at the foot. Making a
    // row taller takes from those 4 mm.
    static constexpr double kTopoFicha = kAltura - 109;

    // Returns the element itself, by reference, so that a caller can go on adjusting it.
    report::Element& rotulo(const QString& nome, const QString& texto, const QRectF& r, const QFont& f,
                            Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
        report::Element& e = b_.addLabel(nome, texto, r, a);
        e.font = f;
        return e;
    }

    // nome identifies the element in the report, while campo is the dataset column it prints. Only
    // nome has to be unique: PAGADOR, for instance, is shown by txtPagador1 and txtPagador2.
    report::Element& dado(const QString& nome, const char* campo, const QRectF& r, const QFont& f,
                          Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter) {
        report::Element& e = b_.addDataText(nome, QString::fromLatin1(campo), r, a);
        e.font = f;
        return e;
    }

    // A framed box with its caption at the top and a field's value below.
    void campo(const QString& nome, const QString& legenda, const char* field, double x, double y, double w,
               double h, Qt::Alignment a = Qt::AlignLeft, bool negrito = false) {
        // The frame and caption are drawn even when field is null; such boxes are left blank on
        // paper. With a height of 9 mm, the value gets 9-3.6=5.4 mm below the caption.
        b_.addRectangle(QRectF(x, y, w, h));
        rotulo(QStringLiteral("lbl") + nome, legenda, QRectF(x + 1, y + 0.4, w - 2, 2.8), fonte(5.5),
               Qt::AlignLeft | Qt::AlignTop);
        if (field) dado(nome, field, QRectF(x + 1, y + 3.2, w - 2, h - 3.6), fonte(8, negrito), a | Qt::AlignVCenter);
    }

    // Bank name (or logo), bank code between two rules, and a text at the right.
    void cabecalho(const QString& sufixo, double y, bool linhaDigitavel) {
        // The bank name and the logo share one rectangle, so just one of them should be visible.
        // The logo starts hidden and empty; setLogo finds both by these names plus the suffix and
        // swaps them.
        dado(QStringLiteral("txtNomeBanco") + sufixo, "NOME_BANCO", QRectF(0, y, 40, 9), fonte(12, true),
             Qt::AlignLeft | Qt::AlignBottom);
        report::Element& logo =
            b_.addImage(QStringLiteral("imgLogo") + sufixo, QImage(), QRectF(0, y, 40, 9), Qt::AlignLeft | Qt::AlignBottom);
        logo.visible = false;
        // A rectangle of zero width draws as a vertical rule. This one and the next enclose the
        // bank code from 40 to 60 mm.
        b_.addRectangle(QRectF(40, y + 1.5, 0, 8.5), 0.5);
        b_.addRectangle(QRectF(60, y + 1.5, 0, 8.5), 0.5);
        dado(QStringLiteral("txtBanco") + sufixo, "BANCO", QRectF(40, y + 1.5, 20, 8.5), fonte(13, true),
             Qt::AlignCenter);
        // The receipt header shows a fixed title where the ficha shows the digitable line.
        if (linhaDigitavel)
            dado(QStringLiteral("txtLinhaDigitavel") + sufixo, "LINHA_DIGITAVEL", QRectF(61, y + 1.5, kLargura - 61, 8.5),
                 fonte(10, true), Qt::AlignRight | Qt::AlignBottom);
        else
            rotulo(QStringLiteral("lblRecibo"), QStringLiteral("Recibo do Pagador"), QRectF(61, y + 1.5, kLargura - 61, 8.5),
                   fonte(10, true), Qt::AlignRight | Qt::AlignBottom);
        b_.addLine(y + 10, 0, kLargura).lineWidth = 0.5;
    }

    QString legendaBeneficiario() const {
        return v_ == Variante::SemRegistro ? QStringLiteral("Código do Beneficiário")
                                           : QStringLiteral("Agência / Código do Beneficiário");
    }

    // Four rows of 9 mm start under the 10 mm header and end at 46. In each row the widths add up
    // to the full 190 mm, for example 95+50+45, so a wider box needs a narrower neighbour.
    void recibo() {
        cabecalho(QStringLiteral("1"), 0, false);
        const double y = 10, h = 9;
        campo("txtBeneficiario1", "Beneficiário", "BENEFICIARIO", 0, y, 95, h);
        campo("txtAgenciaCodigo1", legendaBeneficiario(), "AGENCIA_CODIGO", 95, y, 50, h);
        campo("txtNossoNumero1", "Nosso Número", "NOSSO_NUMERO", 145, y, 45, h, Qt::AlignRight);
        campo("txtBeneficiarioDocumento1", "CPF/CNPJ do Beneficiário", "BENEFICIARIO_DOCUMENTO", 0, y + h, 47.5, h);
        campo("txtDataDocumento1", "Data do Documento", "DATA_DOCUMENTO", 47.5, y + h, 47.5, h);
        campo("txtNumeroDocumento1", "Nº do Documento", "NUMERO_DOCUMENTO", 95, y + h, 50, h);
        campo("txtVencimento1", "Vencimento", "VENCIMENTO", 145, y + h, 45, h, Qt::AlignRight, true);
        campo("txtPagador1", "Pagador", "PAGADOR", 0, y + 2 * h, 145, h);
        campo("txtValor1", "(=) Valor do Documento", "VALOR", 145, y + 2 * h, 45, h, Qt::AlignRight, true);
        campo("txtBeneficiarioEndereco1", "Endereço do Beneficiário", "BENEFICIARIO_ENDERECO", 0, y + 3 * h, kLargura, h);
        rotulo("lblAutenticacao1", "Autenticação mecânica", QRectF(120, y + 4 * h + 0.5, 70, 3), fonte(6),
               Qt::AlignRight | Qt::AlignTop);
        // 10+36+1=47 mm. The extra texts are at most 115 mm wide because the authentication
        // caption starts at 120.
        const double extra = y + 4 * h + 1;
        // The three lines end at 47+6.4+3.2=56.6 mm, above the printing instructions at 62.
        // Variante::Geral matches none of these branches and prints nothing extra.
        if (v_ == Variante::Caixa) {
            const QFont f = fonte(6.5);
            rotulo("lblSac1", "SAC CAIXA: 0800 726 0101 (informações, reclamações, sugestões e elogios)",
                   QRectF(0, extra, 115, 3.2), f);
            rotulo("lblSac2", "Para pessoas com deficiência auditiva ou de fala: 0800 726 2492",
                   QRectF(0, extra + 3.2, 115, 3.2), f);
            rotulo("lblSac3", "Ouvidoria: 0800 725 7474 - caixa.gov.br", QRectF(0, extra + 6.4, 115, 3.2), f);
        } else if (v_ == Variante::Banestes) {
            rotulo("lblChaveAsbace", "Chave ASBACE", QRectF(0, extra, 40, 3), fonte(5.5), Qt::AlignLeft | Qt::AlignTop);
            // The dataset fills this field only for titles whose bank is "021"; with another bank
            // the caption stands over an empty value.
            dado("txtChaveAsbace", "CHAVE_ASBACE", QRectF(0, extra + 3, 115, 4.5), fonte(9, true));
        } else if (v_ == Variante::SemRegistro) {
            rotulo("lblCobrancaSemRegistro", "Cobrança não registrada", QRectF(0, extra, 115, 4), fonte(7));
        }
    }

    void corte(double y) {
        QString tracos;
        for (int i = 0; i < 160; ++i) tracos += QStringLiteral("- ");
        // The position goes into the element names, here lblCorte166 because 172-6=166, so a
        // second cut line at another whole millimetre would not clash.
        rotulo(QStringLiteral("lblCorte%1").arg(int(y)), tracos, QRectF(0, y, kLargura, 3), fonte(7));
        rotulo(QStringLiteral("lblCorteTexto%1").arg(int(y)), QStringLiteral("Corte na linha pontilhada"),
               QRectF(kLargura - 60, y - 3, 60, 3), fonte(5.5), Qt::AlignRight | Qt::AlignBottom);
    }

    void instrucoesDeImpressao() {
        // Fixed between the receipt's extra lines, which end by 56.6, and the cut line's text at
        // 163. The last line here ends at 62+12+3.5=77.5.
        const double y = 62;
        rotulo("lblImpressaoTitulo", "Instruções de impressão", QRectF(0, y, kLargura, 5), fonte(8, true));
        const QFont f = fonte(7);
        rotulo("lblImpressao1",
               "Imprima em impressora jato de tinta ou laser, em qualidade normal, em papel A4 (210 x 297 mm).",
               QRectF(0, y + 5, kLargura, 3.5), f);
        rotulo("lblImpressao2", "Não reduza nem amplie a página: o código de barras precisa das suas medidas para ser lido.",
               QRectF(0, y + 8.5, kLargura, 3.5), f);
        rotulo("lblImpressao3", "Corte na linha pontilhada e pague a Ficha de Compensação; guarde o Recibo do Pagador.",
               QRectF(0, y + 12, kLargura, 3.5), f);
    }

    // y moves down as each row is finished, so the order of the blocks is the order on paper, and
    // changing one height moves everything after it. Only the last element created, the bar code,
    // is returned.
    report::Element* ficha() {
        const double y0 = kTopoFicha;
        cabecalho(QStringLiteral("2"), y0, true);
        const double h = 9;
        double y = y0 + 10;
        campo("txtLocalPagamento", "Local de Pagamento", "LOCAL_PAGAMENTO", 0, y, kEsquerda, h);
        campo("txtVencimento2", "Vencimento", "VENCIMENTO", kEsquerda, y, kColunaDireita, h, Qt::AlignRight, true);
        y += h;
        campo("txtBeneficiario2", "Beneficiário", "BENEFICIARIO", 0, y, 95, h);
        campo("txtBeneficiarioDocumento2", "CPF/CNPJ", "BENEFICIARIO_DOCUMENTO", 95, y, kEsquerda - 95, h);
        campo("txtAgenciaCodigo2", legendaBeneficiario(), "AGENCIA_CODIGO", kEsquerda, y, kColunaDireita, h,
              Qt::AlignRight);
        y += h;
        campo("txtDataDocumento2", "Data do Documento", "DATA_DOCUMENTO", 0, y, 28, h);
        campo("txtNumeroDocumento2", "Nº do Documento", "NUMERO_DOCUMENTO", 28, y, 37, h);
        campo("txtEspecieDoc", "Espécie Doc.", "ESPECIE_DOC", 65, y, 20, h);
        // A layout for unregistered collection passes no field, so the box keeps its frame and
        // caption but stays blank.
        campo("txtAceite", "Aceite", v_ == Variante::SemRegistro ? nullptr : "ACEITE", 85, y, 15, h, Qt::AlignHCenter);
        campo("txtDataProcessamento", "Data Processamento", "DATA_PROCESSAMENTO", 100, y, kEsquerda - 100, h);
        campo("txtNossoNumero2", "Nosso Número", "NOSSO_NUMERO", kEsquerda, y, kColunaDireita, h, Qt::AlignRight);
        y += h;
        campo("txtUsoBanco", "Uso do Banco", nullptr, 0, y, 28, h);
        campo("txtCarteira", "Carteira", "CARTEIRA", 28, y, 22, h);
        campo("txtEspecie2", "Espécie", "ESPECIE", 50, y, 15, h);
        campo("txtQuantidade", "Quantidade", nullptr, 65, y, 35, h);
        campo("txtValorMoeda", "(x) Valor", nullptr, 100, y, kEsquerda - 100, h);
        campo("txtValor2", "(=) Valor do Documento", "VALOR", kEsquerda, y, kColunaDireita, h, Qt::AlignRight, true);
        y += h;
        // Instructions at the left, the amounts the cashier fills in at the right.
        const double hi = 5.5;
        // The box is as tall as the five amount boxes beside it, 5x5.5=27.5 mm. The last
        // instruction line ends at 3.4+4x4.4+4.2=25.2, inside the frame.
        b_.addRectangle(QRectF(0, y, kEsquerda, 5 * hi));
        rotulo("lblInstrucoes", "Instruções (texto de responsabilidade do beneficiário)",
               QRectF(1, y + 0.4, kEsquerda - 2, 2.8), fonte(5.5), Qt::AlignLeft | Qt::AlignTop);
        for (int i = 0; i < 5; ++i) {
            // Must produce the names INSTRUCOES_1 to INSTRUCOES_5 exactly as kCampos has them,
            // hence i + 1.
            const std::string campoNome = "INSTRUCOES_" + std::to_string(i + 1);
            b_.addDataText(QStringLiteral("txtInstrucoes%1").arg(i + 1), QString::fromStdString(campoNome),
                           QRectF(1, y + 3.4 + i * 4.4, kEsquerda - 2, 4.2), Qt::AlignLeft | Qt::AlignVCenter)
                .font = fonte(7.5);
        }
        const char* const direita[] = {"(-) Desconto / Abatimento", "(-) Outras Deduções", "(+) Mora / Multa",
                                       "(+) Outros Acréscimos", "(=) Valor Cobrado"};
        for (int i = 0; i < 5; ++i)
            campo(QStringLiteral("txtValorCaixa%1").arg(i + 1), direita[i], nullptr, kEsquerda, y + i * hi,
                  kColunaDireita, hi);
        y += 5 * hi;
        const double hp = 14;
        // One frame holds the payer, the address and the guarantor caption. The address ends at
        // 10.4 mm and the caption starts at 14-3.3=10.7, so the 14 mm are practically full.
        b_.addRectangle(QRectF(0, y, kLargura, hp));
        rotulo("lblPagador2", "Pagador", QRectF(1, y + 0.4, 30, 2.8), fonte(5.5), Qt::AlignLeft | Qt::AlignTop);
        dado("txtPagador2", "PAGADOR", QRectF(1, y + 3.2, kLargura - 2, 3.6), fonte(8));
        dado("txtPagadorEndereco2", "PAGADOR_ENDERECO", QRectF(1, y + 6.8, kLargura - 2, 3.6), fonte(8));
        rotulo("lblSacadorAvalista", "Sacador / Avalista", QRectF(1, y + hp - 3.3, 40, 3), fonte(5.5),
               Qt::AlignLeft | Qt::AlignVCenter);
        y += hp;
        rotulo("lblAutenticacao2", "Autenticação mecânica - Ficha de Compensação", QRectF(110, y + 0.5, 80, 3),
               fonte(6.5, true), Qt::AlignRight | Qt::AlignTop);
        // Created without text; the content arrives at print time. For 44 digits, Interleaved 2 of
        // 5 at ratio 3 takes 22 pairs of 18 modules plus 9 for start and stop: 405x0.254, about
        // 102.9 mm, which fits the 110 mm box. A wider module or ratio would have to be checked
        // against that width.
        report::Element& barras = b_.addBarCode(QStringLiteral("imgCodigoBarras3"), QString(),
                                                QRectF(5, y + 4.5, 110, kAlturaBarras),
                                                report::BarCodeSymbology::Interleaved2of5, kBarraFina, kRazao);
        return &barras;
    }

    report::Band& b_;
    Variante v_;
};

}  // namespace

// ------------------------------------------------------------ BoletoDataset

BoletoDataset::BoletoDataset(std::string name) : db::Dataset(std::move(name)) {}

// Built on the first call and shared by every dataset afterwards, so references to it remain
// valid.
const std::vector<std::string>& BoletoDataset::campos() {
    static const std::vector<std::string> nomes(std::begin(kCampos), std::end(kCampos));
    return nomes;
}

// The checks and the calculation come before the row is stored, so an exception leaves the earlier
// rows as they were.
void BoletoDataset::adicionar(const TituloBoleto& t) {
    // A name of blanks prints as an empty field: the boleto would name no one.
    if (soEspacos(t.pagador)) throw std::invalid_argument("Pagador não informado.");
    if (soEspacos(t.beneficiario)) throw std::invalid_argument("Beneficiário não informado.");
    const BoletoCalculado c = calcularBoleto(t);
    const std::vector<std::string> instrucoes = linhasInstrucoes(t.instrucoes);
    const std::string emissao = t.emissao ? formatarData(*t.emissao) : hoje();
    // One value per name in kCampos, in the same order. Everything is already formatted as text,
    // so the report prints dates and amounts without converting them.
    std::vector<std::string> linha = {
        c.bancoComDigito,
        c.nomeBanco,
        c.linhaDigitavel,
        c.codigoBarras,
        c.campoLivre,
        t.banco == "021" ? chaveAsbace(c.campoLivre) : std::string(),
        t.localPagamento,
        t.vencimento ? formatarData(*t.vencimento) : std::string("Contra apresentação"),
        t.beneficiario,
        t.beneficiarioDocumento,
        t.beneficiarioEndereco,
        c.agenciaCodigo,
        emissao,
        t.numeroDocumento,
        t.especieDocumento,
        t.aceite,
        hoje(),
        c.nossoNumero,
        c.carteira,
        "R$",
        formatarValor(t.valorCentavos),
        instrucoes[0],
        instrucoes[1],
        instrucoes[2],
        instrucoes[3],
        instrucoes[4],
        t.pagador + (t.pagadorDocumento.empty() ? std::string() : " - CPF/CNPJ: " + t.pagadorDocumento),
        t.pagadorEndereco,
    };
    linhas_.push_back(std::move(linha));
    // Rows reach an open dataset only through doOpen, so it is closed and opened again to show the
    // new one. A closed dataset stays closed and picks the row up when it is next opened.
    if (active()) {
        close();
        open();
    }
}

// Reopens for the same reason as adicionar: otherwise an open dataset would go on showing the
// removed rows.
void BoletoDataset::limpar() {
    linhas_.clear();
    if (active()) {
        close();
        open();
    }
}

// Runs on every opening and rebuilds the columns and rows from linhas_, which remains the lasting
// copy.
void BoletoDataset::doOpen() {
    std::vector<db::ColumnInfo> colunas;
    for (const std::string& nome : campos()) colunas.push_back({nome, db::FieldType::Text});
    defineFields(colunas);
    for (const auto& linha : linhas_) {
        db::Variant* v = addRow();
        // Writes by position without a bounds check against the columns. This holds because
        // adicionar stores as many values as campos has names.
        for (size_t i = 0; i < linha.size(); ++i) v[i] = db::Variant(linha[i]);
    }
}

// ------------------------------------------------------------ layouts

TBoletoBase::TBoletoBase(QString nome) : nome_(std::move(nome)) {
    report_.setPageSize(QPageSize(QPageSize::A4));
    report_.setLandscape(false);
    report_.setMargins(kMargemLateral, kMargemVertical, kMargemLateral, kMargemVertical);
    // Header and footer get no height, because the detail band takes the whole 297-2x8=281 mm
    // between the margins.
    report_.pageHeader().setHeight(0);
    report_.pageFooter().setHeight(0);
    report_.detail().setName(QStringLiteral("bandDetalhe"));
    // The variant comes from the name because the derived object does not exist yet while this
    // constructor runs. Any other name, including "TBoleto", gets the general layout, so renaming
    // a layout class here changes what it prints.
    Variante v = Variante::Geral;
    if (nome_ == QLatin1String("TBoleto104")) v = Variante::Caixa;
    else if (nome_ == QLatin1String("TBoleto021")) v = Variante::Banestes;
    else if (nome_ == QLatin1String("TBoletoSemRegistro")) v = Variante::SemRegistro;
    codigoBarras_ = Montador(report_.detail(), v).montar();
}

TBoletoBase::~TBoletoBase() = default;

// Treats both headers alike. A null image hides the logo and brings the bank name back, so passing
// one undoes an earlier logo.
void TBoletoBase::setLogo(const QImage& logo) {
    for (const QString& sufixo : {QStringLiteral("1"), QStringLiteral("2")}) {
        if (report::Element* img = elemento(QStringLiteral("imgLogo") + sufixo)) {
            img->image = logo;
            img->visible = !logo.isNull();
        }
        if (report::Element* nome = elemento(QStringLiteral("txtNomeBanco") + sufixo)) nome->visible = logo.isNull();
    }
}

int TBoletoBase::imprimir(QPrinter& printer) { return report_.print(printer); }

int TBoletoBase::exportarPdf(const QString& path) { return report_.exportPdf(path); }

// False means the user cancelled and nothing was printed. True means the dialog was accepted and
// imprimir was called; the number imprimir returns is not passed on.
bool TBoletoBase::imprimirComDialogo(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Imprimir boleto"));
    if (dialog.exec() != QDialog::Accepted) return false;
    imprimir(printer);
    return true;
}

TBoleto::TBoleto() : TBoleto(QStringLiteral("TBoleto")) {}

// The base constructor has already built the band and set codigoBarras_ when the handler is
// attached. The lambda captures this, so the object has to stay at the same address for as long as
// the report can print.
TBoleto::TBoleto(QString nome) : TBoletoBase(std::move(nome)) {
    report_.detail().beforePrint = [this](report::Band& band, int row0, bool& print) {
        // The row is kept in a member because bandDetalheBeforePrint receives only the band and
        // the print flag. It must be set before the call.
        linhaAtual_ = row0;
        bandDetalheBeforePrint(band, print);
    };
}

void TBoleto::bandDetalheBeforePrint(report::Band& /*sender*/, bool& /*PrintBand*/) {
    // The picture shows the code of the record this band prints.
    db::Dataset* ds = report_.dataset();
    QString codigo;
    if (ds && linhaAtual_ >= 0 && linhaAtual_ < ds->recordCount()) {
        const int col = ds->fieldIndex("CODIGO_BARRAS");
        if (col >= 0) codigo = QString::fromStdString(ds->valueAt(linhaAtual_, col).toString());
    }
    // Assigned on every pass, even when codigo is empty. Without a dataset, with a row out of
    // range or without the column, the bars are cleared instead of repeating the previous boleto's
    // code.
    codigoBarras_->text = codigo;
}

// The name passed up is what makes the base constructor choose Variante::Caixa; printing is
// inherited unchanged from TBoleto.
TBoleto104::TBoleto104() : TBoleto(QStringLiteral("TBoleto104")) {}

TBoleto021::TBoleto021() : TBoleto(QStringLiteral("TBoleto021")) {}

// Derives straight from TBoletoBase and so does not get the handler that TBoleto installs.
TBoletoSemRegistro::TBoletoSemRegistro() : TBoletoBase(QStringLiteral("TBoletoSemRegistro")) {
    // No handler here: the picture reads the record's code itself.
    codigoBarras_->fieldName = QStringLiteral("CODIGO_BARRAS");
}

std::unique_ptr<TBoletoBase> criarLayoutBoleto(ModeloBoleto modelo) {
    switch (modelo) {
        case ModeloBoleto::TBoleto: return std::make_unique<TBoleto>();
        case ModeloBoleto::TBoleto104: return std::make_unique<TBoleto104>();
        case ModeloBoleto::TBoleto021: return std::make_unique<TBoleto021>();
        case ModeloBoleto::TBoletoSemRegistro: return std::make_unique<TBoletoSemRegistro>();
    }
    // Reached only by a value outside the enumeration, such as one cast from a stored number. The
    // caller gets an exception, not a null layout, and can use the result without testing it.
    throw std::invalid_argument("Modelo de boleto desconhecido.");
}

}  // namespace boleto
