// The screen's datasets: statements, write statements, the start values and
// audit stamps of a rule, and the write of a rule dataset's cache.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "host/database_name.h"

#include "taxparams/grids.h"
#include "taxparams/statements.h"

#include "db/database.h"
#include "db/error.h"
#include "host/routines.h"
#include "widgets/datagrid.h"

#include <QToolButton>

namespace {

const char* const kBase = host::kDatabaseName;

// Rate columns of each tax (all typed or computed percentages).
const std::vector<const char*>& aliquotas(taxparams::Tributo t) {
    static const std::vector<const char*> ibs = {"ALIQUOTA_UF",         "ALIQUOTA_MUNICIPIO",         "ALIQUOTA_TOTAL",
                                                 "ALIQUOTA_REDUCAO",    "ALIQUOTA_UF_EFETIVA",        "ALIQUOTA_MUNICIPIO_EFETIVA",
                                                 "ALIQUOTA_TOTAL_EFETIVA"};
    static const std::vector<const char*> cbs = {"ALIQUOTA", "ALIQUOTA_REDUCAO", "ALIQUOTA_EFETIVA"};
    return t == taxparams::Tributo::IBS ? ibs : cbs;
}

}  // namespace

void TF_ParametrosIBS_CBS_IS::prepararDados() {
    namespace sql = taxparams::sql;
    for (db::Query* q : {&Qr_IBS, &Qr_CBS, &Qr_Config, &Qr_RegraIBS, &Qr_RegraCBS, &Qr_CNAE, &Qr_cClassiTrib,
                         &Q_RegraExistente_IBS, &Q_RegraExistente_CBS}) {
        q->setDatabaseName(kBase);
        registerDataset(q);
    }
    Qr_IBS.setSql(sql::regrasIBS());
    Qr_CBS.setSql(sql::regrasCBS());
    Qr_Config.setSql(sql::config());
    Qr_RegraIBS.setSql(sql::niveisIBS());
    Qr_RegraCBS.setSql(sql::niveisCBS());
    Qr_CNAE.setSql(sql::cnae());
    Qr_cClassiTrib.setSql(sql::cClassTrib());
    Q_RegraExistente_IBS.setSql(sql::regraExistenteIBS());
    Q_RegraExistente_CBS.setSql(sql::regraExistenteCBS());

    Upd_IBS.modifySql = sql::modificaIBS();
    Upd_IBS.insertSql = sql::insereIBS();
    Upd_IBS.deleteSql = sql::excluiIBS();
    Upd_CBS.modifySql = sql::modificaCBS();
    Upd_CBS.insertSql = sql::insereCBS();
    Upd_CBS.deleteSql = sql::excluiCBS();
    updConfig.modifySql = sql::modificaConfig();

    Qr_Config.cachedUpdates = true;
    Qr_Config.updateObject = &updConfig;
    Qr_Config.addListener(this);

    prepararRegras(ibs_);
    prepararRegras(cbs_);
    ligarEdicao(ibs_);
    ligarEdicao(cbs_);
    ligarMarcas(ibs_);
    ligarMarcas(cbs_);
    ligarCopia();
    Qr_IBS.afterInsert = [this](db::Dataset&) { Qr_IBSAfterInsert(); };
    Qr_CBS.afterInsert = [this](db::Dataset&) { Qr_CBSAfterInsert(); };
    Qr_IBS.afterEdit = [this](db::Dataset&) { Qr_IBSAfterEdit(); };
    Qr_CBS.afterEdit = [this](db::Dataset&) { Qr_CBSAfterEdit(); };
    Qr_IBS.beforePost = [this](db::Dataset&) { Qr_IBSBeforePost(); };
    Qr_CBS.beforePost = [this](db::Dataset&) { Qr_CBSBeforePost(); };
    Qr_IBS.afterPost = [this](db::Dataset&) { Qr_IBSAfterPost(); };
    Qr_CBS.afterPost = [this](db::Dataset&) { Qr_CBSAfterPost(); };
    Qr_IBS.afterDelete = [this](db::Dataset&) { Qr_IBSAfterDelete(); };
    Qr_CBS.afterDelete = [this](db::Dataset&) { Qr_CBSAfterDelete(); };
    Qr_IBS.onStateChange = [this](db::Dataset&) { DS_IBSStateChange(); };
    Qr_CBS.onStateChange = [this](db::Dataset&) { DS_CBSStateChange(); };

    const QString marcaIBS = taxparams::prefixoDaGrade(taxparams::Tributo::IBS) + "SELECIONADO";
    const QString marcaCBS = taxparams::prefixoDaGrade(taxparams::Tributo::CBS) + "SELECIONADO";
    Grd_IBS->columnByName(marcaIBS)->onEditValueChanged = [this] { View_IBSSELECIONADOPropertiesEditValueChanged(); };
    Grd_CBS->columnByName(marcaCBS)->onEditValueChanged = [this] { View_CBSSELECIONADOPropertiesEditValueChanged(); };
}

void TF_ParametrosIBS_CBS_IS::prepararRegras(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    q.cachedUpdates = true;
    q.updateObject = aba.escrita;
    // A tab can hold hundreds of thousands of rules: the first rows show at
    // once and the rest arrive while the user works.
    q.blockRows = 500;
    q.afterOpen = [this, &aba](db::Dataset&) { aposAbrir(aba); };
    aba.grade->setDataset(&q);
}

void TF_ParametrosIBS_CBS_IS::aposAbrir(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    for (const char* campo : aliquotas(aba.tributo))
        if (db::Field* f = q.findField(campo)) f->displayFormat = taxparams::formatoAliquota(aba.tributo);
    // Copying needs rules to copy.
    b_detalhe->setEnabled(!q.isEmpty());
}

// ---- rule hooks

void TF_ParametrosIBS_CBS_IS::Qr_IBSAfterInsert() { aposInserir(ibs_); }
void TF_ParametrosIBS_CBS_IS::Qr_CBSAfterInsert() { aposInserir(cbs_); }
void TF_ParametrosIBS_CBS_IS::Qr_IBSAfterEdit() { aposEditar(ibs_); }
void TF_ParametrosIBS_CBS_IS::Qr_CBSAfterEdit() { aposEditar(cbs_); }
void TF_ParametrosIBS_CBS_IS::Qr_IBSBeforePost() { antesDeGravar(ibs_); }
void TF_ParametrosIBS_CBS_IS::Qr_CBSBeforePost() { antesDeGravar(cbs_); }
void TF_ParametrosIBS_CBS_IS::Qr_IBSAfterPost() { aposGravar(ibs_); }
void TF_ParametrosIBS_CBS_IS::Qr_CBSAfterPost() { aposGravar(cbs_); }
void TF_ParametrosIBS_CBS_IS::Qr_IBSAfterDelete() { GravarAlteracoes(Qr_IBS); }
void TF_ParametrosIBS_CBS_IS::Qr_CBSAfterDelete() { GravarAlteracoes(Qr_CBS); }

void TF_ParametrosIBS_CBS_IS::aposInserir(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    // The key first: when the sequence cannot be read, the row stays open
    // without a key and without the other start values.
    q.fieldByName(aba.chave).setValue(db::Variant(int64_t(ProximoSequencial(aba.sequencia))));
    q.fieldByName("SELECIONADO").setValue(0);
    q.fieldByName("USUARIO_CRIACAO").setValue(UsuarioAtual());
    q.fieldByName("DATA_CRIACAO").setValue(DataHoraServidor());
    for (const char* campo : aliquotas(aba.tributo)) q.fieldByName(campo).setValue(0);
    q.fieldByName("BASE_CALCULO").setValue("1");
    q.fieldByName("DESCRICAO_BASE_CALCULO").setValue(std::string("VALOR OPERAÇÃO"));
    aba.grade->focusColumn(aba.grade->columnByName(taxparams::prefixoDaGrade(aba.tributo) + "DESCRICAO_REGRA_NIVEL"));
}

void TF_ParametrosIBS_CBS_IS::aposEditar(AbaRegras& aba) {
    // Every entry into editing, a mark's included, stamps the change.
    db::Query& q = *aba.regras;
    q.fieldByName("USUARIO_ALTERACAO").setValue(UsuarioAtual());
    q.fieldByName("DATA_ALTERACAO").setValue(DataHoraServidor());
}

void TF_ParametrosIBS_CBS_IS::aposGravar(AbaRegras& aba) { GravarAlteracoes(*aba.regras); }

// ---- writing

void TF_ParametrosIBS_CBS_IS::GravarAlteracoes(db::Dataset& DataSet) {
    db::Database* base = DataSet.database();
    if (!base) throw db::Error("Dataset " + DataSet.name() + " has no database");
    const bool propria = !base->inTransaction();
    try {
        if (propria) base->startTransaction();
        DataSet.applyUpdates();
        if (propria) base->commit();
    } catch (...) {
        // The database's own error is what the user must see: a failure of
        // the clean-up below is not allowed to replace it.
        try {
            if (propria && base->inTransaction()) base->rollback();
        } catch (...) {
        }
        try {
            // A rule another user removed cannot take a change any more: its
            // change goes. The rule being saved goes back to being typed (a
            // new rule stays new) with its values, out of the cache: Cancel
            // drops it, and it is written only after its checks pass again.
            if (DataSet.active() && DataSet.dropVanishedChanges() == 0 && !DataSet.reopenLastPost() &&
                !DataSet.isEmpty() && !DataSet.editing())
                DataSet.edit();
        } catch (...) {
        }
        throw;
    }
    DataSet.commitUpdates();
}
