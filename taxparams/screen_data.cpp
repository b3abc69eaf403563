// The screen's datasets and the write of a rule dataset's cache.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "session/database_name.h"

#include "taxparams/statements.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/app/guard.h"

#include <QToolButton>

void TF_ParametrosIBS_CBS_IS::prepararDados() {
    namespace sql = taxparams::sql;
    for (db::Query* q : {&ibs_.regras(), &cbs_.regras(), &Qr_Config, &ibs_.niveis(), &cbs_.niveis(), &Qr_CNAE,
                         &Qr_cClassiTrib, &Q_RegraExistente_IBS, &Q_RegraExistente_CBS}) {
        q->setDatabaseName(session::kDatabaseName);
        registerDataset(q);
    }
    Qr_Config.setSql(sql::config());
    Qr_CNAE.setSql(sql::cnae());
    Qr_cClassiTrib.setSql(sql::cClassTrib());
    Q_RegraExistente_IBS.setSql(sql::regraExistenteIBS());
    Q_RegraExistente_CBS.setSql(sql::regraExistenteCBS());
    updConfig.modifySql = sql::modificaConfig();
    Qr_Config.cachedUpdates = true;
    Qr_Config.updateObject = &updConfig;
    Qr_Config.addListener(this);

    ibs_.preparar();
    cbs_.preparar();
    app::connect(b_detalhe, &QToolButton::clicked, this, [this] { b_detalheClick(b_detalhe); });
}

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
