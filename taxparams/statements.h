// The statements of the parameter screen, as lines in the suite database's
// Oracle dialect. Each function returns the same lines on every call.
//
// Reading: the IBS and CBS rules with their descriptions, the general
// parameters, the levels of each tax, the CNAE list and the tax
// classifications. Writing: modify, insert and delete of each rule table
// (":name" takes a column's current value, ":old_name" its value as read)
// and the update of the configuration row. The two conflict statements are
// kept as texts for the conflict check and are never opened themselves.
#pragma once

#include "taxparams/niveis.h"

#include <optional>
#include <string>
#include <vector>

namespace taxparams::sql {

using Lines = std::vector<std::string>;

const Lines& regrasIBS();     // Qr_IBS
const Lines& regrasCBS();     // Qr_CBS
const Lines& config();        // Qr_Config
const Lines& niveisIBS();     // Qr_RegraIBS
const Lines& niveisCBS();     // Qr_RegraCBS
const Lines& cnae();          // Qr_CNAE
const Lines& cClassTrib();    // Qr_cClassiTrib

const Lines& modificaIBS();   // Upd_IBS
const Lines& insereIBS();
const Lines& excluiIBS();
const Lines& modificaCBS();   // Upd_CBS
const Lines& insereCBS();
const Lines& excluiCBS();
const Lines& modificaConfig();  // updConfig

// Conflict statements. regraExistenteIBS/CBS are the texts of
// Q_RegraExistente_IBS and Q_RegraExistente_CBS: the rules of one level,
// other than the candidate (:id_parametros), in force on a common day with
// the candidate's period [:data_ini, :data_fim] (a missing start is the
// reform start date of the configuration row with id 1, unbounded when
// there is no such row or date; a missing end is unbounded; both days
// included, compared by day). regraExistente() names the level as a
// constant (levels 1 to 6; any other stays :nivel) and adds one equality
// per scope key the candidate carries (:uf_destino, :municipio_destino,
// :id_cnae, :id_classificacao_fiscal), so that a check reads only the rules
// of its level and scope through the level's index; a key the candidate
// does not carry matches any value.
const Lines& regraExistenteIBS();
const Lines& regraExistenteCBS();
const Lines& regraExistente(Tributo tributo, int64_t nivel, const Escopo& chaves);

// The resolver: the rules of one tax whose level's carried scope keys all
// equal the operation's and that are in force on :data_operacao (a day;
// empty: today's server date; :dia_seguinte the day after it, or empty with
// it), by the validity rule of the conflict check.
// One UNION ALL branch per level whose keys the operation has (chaves: the
// keys it has), each an equality on the level and the keys it carries
// (:uf_destino, :municipio_destino, :id_cnae, :id_classificacao_fiscal) that
// reads only rule keys from one index; then each rule by its key, with the
// level name, scope, validity, classification, CST, rates and base, in no
// particular order.
// The key comes back as ID_PARAMETROS.
const Lines& regrasAplicaveis(Tributo tributo, const Escopo& chaves);

// Rule editing. The searches (texts of the search dialog): states; cities of
// one state (the text is followed by the state as a quoted literal and
// " ORDER BY DESCRICAO "); product classifications valid today. Then the
// look-ups of what a search chose, and the two rate formulas the database
// evaluates.
const Lines& pesquisaUF();
const Lines& pesquisaMunicipio();  // + the state as a quoted literal + ordemMunicipios()
const char* ordemMunicipios();      // cities as people read them
const Lines& pesquisaNCM();
const Lines& nomeMunicipio();         // :id_cidade -> DESCRICAO
const Lines& codigoClassificacao();   // :id_classificacao_fiscal -> CODIGO
// A city typed in its cell: by IBGE :codigo or by name (:nome, without case), in :uf -> ID_CIDADE, DESCRICAO.
const Lines& municipioDigitado();
// An NCM or NBS code typed in its cell, in force today -> ID_CLASSIFICACAO_FISCAL, CODIGO.
const Lines& ncmDigitado();
const Lines& aliquotaEfetiva();       // |:aliquota - :aliquota * nvl(:aliquota_reducao, 0) / 100| -> VALOR
const Lines& somaAliquotas();         // |:aliquota_uf + :aliquota_municipio| -> VALOR
// The four IBS figures of a row in one statement, by the same two formulas:
// TOTAL, UF_EFETIVA, MUNICIPIO_EFETIVA and TOTAL_EFETIVA (the sum of
// :aliquota_uf_efetiva, when given, and the municipal effective rate).
const Lines& aliquotasIBS();

// The CST lookups of the general-parameters tab.
const Lines& pesquisaCSTAtiva();    // the search dialog's statement (active CSTs)
const Lines& situacaoTributaria();  // one CST by :codigo_sit_tributaria_ibscbs

// The lists of the copy dialog: states, cities (all while :UF is empty, else
// those of the state), CNAE, and product classifications valid today.
const Lines& copiaUf();        // Qr_Uf
const Lines& copiaCidade();    // Qr_Cidade
const Lines& copiaCNAE();      // Qr_CNAE (of the dialog)
const Lines& copiaNCM();       // Qr_NCM

// The history of rules (korva_fis.historico_parametros, written by the
// database). Each reads the history id, operation, time, user, restored row
// (ID_HISTORICO_ORIGEM), the history row that restored this deletion, if any
// (ID_RESTAURACAO), the rule's key (ID_PARAMETROS) and the ANTES_/DEPOIS_
// pair of every column of the tax (taxparams/historico.h).
// historicoDaRegra: one rule (:id_parametros) of the tax, newest first, with
// the tax's columns only and no ID_RESTAURACAO.
const Lines& historicoDaRegra(Tributo tributo);
// historicoDoTributo: the changes of :tributo since :desde (a day), newest first.
const Lines& historicoDoTributo(Tributo tributo);
// historico: the changes of both taxes, oldest first, filtered by the tax
// (named in the text: each tax's history has an index of its own), the rule
// (:id_parametros) and the first day (:desde) as asked.
const Lines& historico(std::optional<Tributo> tributo, bool porRegra, bool desde);
// A restore: the deleted rule as the deletion :id_historico of :tributo kept
// it (the ANTES_ columns, as regraExcluida's ANTES_<column>), the pending mark
// of the restore (:tributo, new key :id_parametros, :id_historico), and the
// insert of the rule under :id_parametros with the changer :usuario_alteracao
// and the server time as change stamp.
const Lines& regraExcluida(Tributo tributo);
const Lines& marcaRestauracao();
const Lines& desmarcaRestauracao();  // the mark of (:tributo, :id_parametros), after the insert
const Lines& restauraRegra(Tributo tributo);

// The succession of rules (taxparams/sucessao.h).
// colunasDaRegra: the rule table's columns in the order of its insert
// statement, the key first.
const std::vector<std::string>& colunasDaRegra(Tributo tributo);
// regrasParaSucessao: the rules whose keys are among :id_1 to :id_<kChavesPorLeitura>
// (a key may repeat), with every column of colunasDaRegra, the key again as
// ID_PARAMETROS and the reduction the rule's cClassTrib has now for the tax
// (REDUCAO_CLASSIFICACAO: predibs or predcbs; empty when the classification
// is missing), by key.
constexpr int kChavesPorLeitura = 500;
const Lines& regrasParaSucessao(Tributo tributo);
// regrasEmVigor: the same columns for the rules in force on :vespera (a day:
// started on it or before, or without a start date; not ended before it),
// with an equality for each key asked (:nivel, :uf_destino,
// :municipio_destino, :id_cnae, :id_classificacao_fiscal), by key.
const Lines& regrasEmVigor(Tributo tributo, bool nivel, bool uf, bool municipio, bool cnae, bool ncm);
// novasChaves: a new key from the tax's sequence for each rule whose key is
// among :id_1 to :id_<kChavesPorLeitura> (ID_PARAMETROS, NOVO).
const Lines& novasChaves(Tributo tributo);
// encerraRegra: rule :id_parametros ends on :data_final_vigencia; the change
// is stamped with :usuario_alteracao and :data_alteracao.
const Lines& encerraRegra(Tributo tributo);
// The database user (USUARIO) and the server's date and time (AGORA).
const Lines& usuarioEHora();
// Official tables (taxparams/tabela_oficial.h). The classifications and the
// CSTs as stored, by code; the reform's activation date; the table applied
// last (korva_fis.atualizacao_tabela_oficial, newest first); the highest
// classification key. The writes: a CST inserted or updated (every column by
// :codigo_sit_tributaria_ibscbs), a classification inserted (:id_cclasstrib)
// or updated (every column but the key, by :cclass_trib), and the record of
// an applied table with the database user and the server time.
const Lines& tabelaCClassTrib();
const Lines& tabelaCST();
const Lines& inicioReforma();
const Lines& ultimaTabelaAplicada();
const Lines& maiorIdCClassTrib();
const Lines& insereCST();
const Lines& alteraCST();
const Lines& insereCClassTrib();
const Lines& alteraCClassTrib();
const Lines& registraTabelaAplicada();
// The rules of one tax that use the classification :id_cclasstrib: their
// count (QUANTIDADE), and their keys in key order (ID_PARAMETROS).
const Lines& contaRegrasDoCClassTrib(Tributo tributo);
const Lines& regrasDoCClassTrib(Tributo tributo);

}  // namespace taxparams::sql
