// ./ibscbs tool boleto --bank N --agency A --account C --our-number X
//     --due dd/mm/yyyy --amount V --payer TEXT --beneficiary TEXT
//     [--unregistered] [--agreement CODE] [--wallet W] [--document NUM]
//     [--payer-id CPF/CNPJ] [--payer-address TEXT] [--beneficiary-id CPF/CNPJ]
//     [--beneficiary-address TEXT] [--instructions TEXT] [--logo IMAGE]
//     --pdf FILE
//
// Writes the boleto's PDF in the layout its bank takes and prints the
// digitable line and the 44-digit bar code, one per line. --help prints the
// usage and what each bank needs. Bad input: one line on standard error and
// exit status 2 (with the usage when an option is unknown, repeated, lacks
// its value or is missing) or 1 (the boleto or the PDF could not be made).
#include "payment/boleto/layouts.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <string>

namespace {

constexpr const char* kUso =
    "uso: ibscbs tool boleto --bank N --agency A --account C --our-number X --due dd/mm/aaaa --amount V "
    "--payer TEXTO --beneficiary TEXTO [--unregistered] [--agreement CODIGO] [--wallet W] [--document NUM] "
    "[--payer-id DOC] [--payer-address TEXTO] [--beneficiary-id DOC] [--beneficiary-address TEXTO] "
    "[--instructions TEXTO] [--logo IMAGEM] --pdf ARQUIVO";

// What each bank's free field takes (payment/boleto/titulo.cpp).
constexpr const char* kBancos =
    "bancos (--agency: até 4 dígitos em todos):\n"
    "  341 Itaú      --account até 5 dígitos (com -DV, o dígito é conferido), --our-number até 8,\n"
    "                --wallet até 3 dígitos (padrão 109)\n"
    "  104 CAIXA     --agreement obrigatório (código do beneficiário, até 6 dígitos),\n"
    "                --our-number até 15 dígitos (ou os 17 com a modalidade: 14 registrado, 24 sem registro)\n"
    "  021 BANESTES  --account até 11 dígitos, --our-number até 8,\n"
    "                --wallet o tipo de cobrança, 1 dígito (padrão 2)\n"
    "  399 HSBC      registrado: --account até 7 dígitos, --our-number até 10;\n"
    "                --unregistered: --agreement obrigatório (código do beneficiário, até 7 dígitos),\n"
    "                --our-number o código do documento, até 13 dígitos\n";

// Qt's own notices (runtime folder, painter start-up) are no business of the
// person running the command: its errors come as one line of our own.
void semAvisosDoQt(QtMsgType tipo, const QMessageLogContext&, const QString& texto) {
    if (tipo == QtFatalMsg) std::fprintf(stderr, "ibscbs tool boleto: %s\n", qPrintable(texto));
}

int falha(const std::string& mensagem, int status) {
    std::fprintf(stderr, "ibscbs tool boleto: %s\n", mensagem.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::set<std::string> comValor = {
        "--bank", "--agency", "--account", "--our-number", "--due", "--amount", "--payer", "--beneficiary",
        "--agreement", "--wallet", "--document", "--payer-id", "--payer-address", "--beneficiary-id",
        "--beneficiary-address", "--instructions", "--logo", "--pdf"};
    std::map<std::string, std::string> a;
    bool semRegistro = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opcao = argv[i];
        if (opcao == "--unregistered") {
            semRegistro = true;
        } else if (opcao == "--help" || opcao == "-h") {
            std::printf("%s\n%s", kUso, kBancos);
            return 0;
        } else if (comValor.count(opcao)) {
            if (i + 1 >= argc) return falha("falta o valor de " + opcao + "; " + kUso, 2);
            if (a.count(opcao)) return falha(opcao + " informado mais de uma vez; " + kUso, 2);
            a[opcao] = argv[++i];
        } else {
            return falha("opção desconhecida " + opcao + "; " + kUso, 2);
        }
    }
    for (const char* obrigatoria : {"--bank", "--agency", "--account", "--our-number", "--due", "--amount", "--payer",
                                    "--beneficiary", "--pdf"})
        if (!a.count(obrigatoria)) return falha(std::string("falta ") + obrigatoria + "; " + kUso, 2);

    boleto::TituloBoleto t;
    t.banco = a["--bank"];
    t.agencia = a["--agency"];
    t.conta = a["--account"];
    t.nossoNumero = a["--our-number"];
    t.registrado = !semRegistro;
    t.convenio = a["--agreement"];
    t.carteira = a["--wallet"];
    t.numeroDocumento = a.count("--document") ? a["--document"] : t.nossoNumero;
    t.pagador = a["--payer"];
    t.pagadorDocumento = a["--payer-id"];
    t.pagadorEndereco = a["--payer-address"];
    t.beneficiario = a["--beneficiary"];
    t.beneficiarioDocumento = a["--beneficiary-id"];
    t.beneficiarioEndereco = a["--beneficiary-address"];
    t.instrucoes = a["--instructions"];
    const auto vencimento = boleto::lerData(a["--due"]);
    if (!vencimento) return falha("vencimento inválido (use dd/mm/aaaa): " + a["--due"], 2);
    t.vencimento = *vencimento;
    const auto valor = boleto::lerValor(a["--amount"]);
    if (!valor || *valor <= 0) return falha("valor inválido: " + a["--amount"] + " (escreva 1234,56 ou 1.234,56 ou 1234.56)", 2);
    t.valorCentavos = *valor;
    const auto emBranco = [](const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; };
    if (emBranco(t.pagador) || emBranco(t.beneficiario)) return falha("pagador e beneficiário são obrigatórios", 2);

    // Fonts and PDF need a Qt application; no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(semAvisosDoQt);
    QApplication app(argc, argv);
    try {
        boleto::BoletoDataset dados;
        dados.adicionar(t);
        dados.open();
        const boleto::BoletoCalculado c = boleto::calcularBoleto(t);
        auto layout = boleto::criarLayoutBoleto(boleto::escolherModelo(t.banco, t.registrado));
        layout->setDataset(&dados);
        if (a.count("--logo")) {
            const QImage logo(QString::fromStdString(a["--logo"]));
            if (logo.isNull()) return falha("não foi possível ler o logotipo " + a["--logo"], 2);
            layout->setLogo(logo);
        }
        layout->exportarPdf(QString::fromStdString(a["--pdf"]));
        std::printf("%s\n%s\n", c.linhaDigitavel.c_str(), c.codigoBarras.c_str());
    } catch (const std::exception& e) {
        return falha(e.what(), 1);
    }
    return 0;
}
