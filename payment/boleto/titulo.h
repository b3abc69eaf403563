// A boleto record and what its printed form needs from it: the free field of
// the bar code by the issuing bank's rule, the 44-digit bar code, the
// digitable line, and the "nosso número" and beneficiary code as the bank
// wants them printed.
//
// Banks with a free-field rule here: 341, 104, 021 and 399 (registered and
// unregistered). Another bank, or a record its rule cannot use, throws
// std::invalid_argument with a message for the user. Plain functions; any
// thread.
#pragma once

#include "payment/boleto/codigobarras.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boleto {

struct TituloBoleto {
    std::string banco;         // "341"
    std::string agencia;       // digits, without check digit
    std::string conta;         // digits; "12345-7" gives the check digit too (checked where the bank's rule computes it)
    std::string carteira;      // wallet; empty takes the bank's usual one
    std::string convenio;      // beneficiary code given by the bank (104, and 399 unregistered)
    std::string nossoNumero;   // digits, without check digits
    std::string numeroDocumento;
    std::optional<Data> vencimento;  // none: "Contra apresentação", factor 0000
    std::optional<Data> emissao;     // none: today
    int64_t valorCentavos = 0;
    bool registrado = true;
    std::string pagador;
    std::string pagadorDocumento;
    std::string pagadorEndereco;
    std::string beneficiario;
    std::string beneficiarioDocumento;
    std::string beneficiarioEndereco;
    std::string especieDocumento = "DM";
    std::string aceite = "N";
    std::string localPagamento = "PAGÁVEL EM QUALQUER BANCO";
    std::string instrucoes;
};

struct BoletoCalculado {
    std::string bancoComDigito;  // "341-7"
    std::string nomeBanco;       // as printed beside the bank code: "Itaú"
    std::string campoLivre;      // 25 digits
    std::string codigoBarras;    // 44 digits
    std::string linhaDigitavel;  // 47 digits with separators
    std::string nossoNumero;     // as printed, with its check digits
    std::string agenciaCodigo;   // "Agência / Código do Beneficiário" as printed
    std::string carteira;        // as printed
};

// Check digit printed after the bank code ("341-7"): modulo 11 with weights
// 2, 3, 4 from the right; 10 and 11 give 0.
int digitoBanco(std::string_view banco);

// Computes everything the printed form needs; throws std::invalid_argument
// when the record does not fit the bank's rule.
BoletoCalculado calcularBoleto(const TituloBoleto& titulo);

// Which printed layout a boleto takes: 399 with an unregistered charge first,
// then 104, then 021, then the general one.
enum class ModeloBoleto { TBoleto, TBoleto104, TBoleto021, TBoletoSemRegistro };
ModeloBoleto escolherModelo(std::string_view banco, bool registrado);
const char* nomeModelo(ModeloBoleto modelo);

// An amount typed by a person ("1234.56", "1.234,56", "1234,5", "100") in
// cents; nullopt when it is not one.
std::optional<int64_t> lerValor(std::string_view texto);
// Cents as "1.234,56".
std::string formatarValor(int64_t centavos);

}  // namespace boleto
