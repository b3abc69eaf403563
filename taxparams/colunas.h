// The columns of a rule that the screen treats alike, by field name: the rate
// columns of each tax, the cells a rule's values are typed in, and the cells
// never typed in.
#pragma once

#include "taxparams/niveis.h"

#include <array>
#include <span>

namespace taxparams::colunas {

inline constexpr std::array<const char*, 7> kAliquotasIBS = {
    "ALIQUOTA_UF",         "ALIQUOTA_MUNICIPIO",         "ALIQUOTA_TOTAL",        "ALIQUOTA_REDUCAO",
    "ALIQUOTA_UF_EFETIVA", "ALIQUOTA_MUNICIPIO_EFETIVA", "ALIQUOTA_TOTAL_EFETIVA"};
inline constexpr std::array<const char*, 3> kAliquotasCBS = {"ALIQUOTA", "ALIQUOTA_REDUCAO", "ALIQUOTA_EFETIVA"};

// Every rate column of the tax (typed or computed percentages), in the table's order.
constexpr std::span<const char* const> aliquotas(Tributo t) {
    return t == Tributo::IBS ? std::span<const char* const>(kAliquotasIBS) : std::span<const char* const>(kAliquotasCBS);
}

inline constexpr std::array<const char*, 5> kValoresIBS = {"DATA_INICIAL_VIGENCIA", "DATA_FINAL_VIGENCIA", "ID_CCLASSTRIB",
                                                           "ALIQUOTA_UF", "ALIQUOTA_MUNICIPIO"};
inline constexpr std::array<const char*, 4> kValoresCBS = {"DATA_INICIAL_VIGENCIA", "DATA_FINAL_VIGENCIA", "ID_CCLASSTRIB",
                                                           "ALIQUOTA"};

// Cells open whenever a rule is typed (besides the level and the scope).
constexpr std::span<const char* const> valores(Tributo t) {
    return t == Tributo::IBS ? std::span<const char* const>(kValoresIBS) : std::span<const char* const>(kValoresCBS);
}

inline constexpr std::array<const char*, 13> kFechadasIBS = {
    "NIVEL", "CODIGO_SIT_TRIBUTARIA_IBSCBS", "DESCRICAO_SITUACAO_TRIBUTARIA", "ALIQUOTA_TOTAL", "ALIQUOTA_REDUCAO",
    "ALIQUOTA_UF_EFETIVA", "ALIQUOTA_MUNICIPIO_EFETIVA", "ALIQUOTA_TOTAL_EFETIVA", "DESCRICAO_BASE_CALCULO",
    "USUARIO_CRIACAO", "DATA_CRIACAO", "USUARIO_ALTERACAO", "DATA_ALTERACAO"};
inline constexpr std::array<const char*, 10> kFechadasCBS = {
    "NIVEL", "CODIGO_SIT_TRIBUTARIA_IBSCBS", "DESCRICAO_SITUACAO_TRIBUTARIA", "ALIQUOTA_REDUCAO", "ALIQUOTA_EFETIVA",
    "DESCRICAO_BASE_CALCULO", "USUARIO_CRIACAO", "DATA_CRIACAO", "USUARIO_ALTERACAO", "DATA_ALTERACAO"};

// Cells never typed in: the level number, the CST, and what is computed or stamped.
constexpr std::span<const char* const> fechadas(Tributo t) {
    return t == Tributo::IBS ? std::span<const char* const>(kFechadasIBS) : std::span<const char* const>(kFechadasCBS);
}

// The scope cells, by the field they show: state, city, CNAE, NCM/NBS.
inline constexpr std::array<const char*, 4> kEscopo = {"UF_DESTINO", "DESCRICAO_MUNICIPIO_DESTINO", "ID_CNAE",
                                                       "CODIGO_NCM"};

// The four keys of a scope in the order of kEscopo.
constexpr std::array<bool, 4> emOrdem(const Escopo& e) { return {e.uf, e.municipio, e.cnae, e.ncm}; }

}  // namespace taxparams::colunas
