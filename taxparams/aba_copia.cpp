// The copy of a tab's marked rules to another destination: each marked rule
// becomes a new rule in force from today, with the destination's level and
// keys and the rule's own classification, CST, rates and base; the first
// conflict stops the copy and nothing stays.
#include "taxparams/aba_regras.h"

#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/colunas.h"

#include "platform/app/abort.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "platform/db/database.h"
#include "session/database_name.h"
#include "session/routines.h"

namespace taxparams {

namespace {

double numeroOuZero(const db::Variant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

}  // namespace

void AbaRegras::copiarMarcadas(const DestinoDaCopia& destino) {
    db::Query& q = regras_;
    db::Database& base = *q.database();
        struct Restaura {
        db::Query& q;
        int registro;
        bool propria;
        db::Database& base;
        ~Restaura() {
            // An interrupted copy leaves nothing behind.
            if (propria && base.inTransaction()) app::guard([this] { base.rollback(); });
            app::guard([this] {
                if (q.active() && !q.editing()) q.setRecNo(registro);
            });
            q.enableControls();
        }
    };
    q.disableControls();
    Restaura restaura{q, q.recNo(), !base.inTransaction(), base};
    if (q.isEmpty()) return;

    const std::vector<db::Variant> chaves = chavesMarcadas();
    for (const db::Variant& chave : chaves) {
        if (!q.locate(this->chave(), chave)) continue;
        // What the dialog leaves unchecked comes from the rule being copied.
        const auto daRegra = [&](const char* campo) { return q.fieldByName(campo).value(); };
        RegraCandidata copia;
        copia.nivel = destino.nivel ? *destino.nivel : daRegra("NIVEL").toInt();
        copia.uf = destino.uf ? *destino.uf : daRegra("UF_DESTINO").toString();
        copia.municipio = destino.municipio ? *destino.municipio : numeroOuZero(daRegra("MUNICIPIO_DESTINO"));
        copia.cnae = destino.cnae ? *destino.cnae : numeroOuZero(daRegra("ID_CNAE"));
        copia.classificacao = destino.ncm ? *destino.ncm : numeroOuZero(daRegra("ID_CLASSIFICACAO_FISCAL"));
        const Escopo e = nivelDe(tributo_, copia.nivel).chaves;
        if (!e.uf) copia.uf.clear();
        if (!e.municipio) copia.municipio = 0;
        if (!e.cnae) copia.cnae = 0;
        if (!e.ncm) copia.classificacao = 0;

        // A copy is in force from today on, with no end.
        copia.inicio = DataHoraServidor();
        if (existeConflito(copia)) {
            if (restaura.propria && base.inTransaction()) base.rollback();
            app::showWarning(QString::fromUtf8("Não foi possível concluir a cópia do %1, já existe uma parametrização "
                                               "ativa com os dados informados no destino.\nNenhuma regra foi copiada.")
                                 .arg(ibs() ? "IBS" : "CBS"));
            app::abortSilently();
        }
        if (!base.inTransaction()) base.startTransaction();
        const double id = ProximoSequencial(sequencia());
        (ibs() ? tela_.V_ID_PARAMETROS_IBS : tela_.V_ID_PARAMETROS_CBS) = id;

        db::Query insere;
        insere.setDatabaseName(session::kDatabaseName);
        insere.setSql(escrita_.insertSql);
        insere.paramByName(this->chave()).setAsFloat(id);
        insere.paramByName("NIVEL").setAsInteger(copia.nivel);
        db::Param& pUf = insere.paramByName("UF_DESTINO");
        if (copia.uf.empty()) {
            pUf.setDataType(db::Type::Text);
            pUf.clear();
        } else {
            pUf.setAsString(copia.uf);
        }
        const auto numero = [&insere](const char* nome, double v) {
            db::Param& p = insere.paramByName(nome);
            if (v == 0) {
                p.setDataType(db::Type::Float);
                p.clear();
            } else {
                p.setAsFloat(v);
            }
        };
        numero("MUNICIPIO_DESTINO", copia.municipio);
        numero("ID_CNAE", copia.cnae);
        numero("ID_CLASSIFICACAO_FISCAL", copia.classificacao);
        insere.paramByName("ID_CCLASSTRIB").setAsFloat(numeroOuZero(daRegra("ID_CCLASSTRIB")));
        insere.paramByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").setAsString(daRegra("CODIGO_SIT_TRIBUTARIA_IBSCBS").toString());
        insere.paramByName("USUARIO_CRIACAO").setAsString(UsuarioAtual());
        insere.paramByName("DATA_CRIACAO").setAsDateTime(DataHoraServidor());
        insere.paramByName("USUARIO_ALTERACAO").setDataType(db::Type::Text);
        insere.paramByName("USUARIO_ALTERACAO").clear();
        insere.paramByName("DATA_ALTERACAO").setDataType(db::Type::Date);
        insere.paramByName("DATA_ALTERACAO").clear();
        for (const char* campo : colunas::aliquotas(tributo_))
            insere.paramByName(campo).setAsFloat(numeroOuZero(daRegra(campo)));
        insere.paramByName("BASE_CALCULO").setAsInteger(daRegra("BASE_CALCULO").isNull() ? 1 : daRegra("BASE_CALCULO").toInt());
        insere.paramByName("DATA_INICIAL_VIGENCIA").setAsDateTime(DataHoraServidor().date());
        insere.paramByName("DATA_FINAL_VIGENCIA").setDataType(db::Type::Date);
        insere.paramByName("DATA_FINAL_VIGENCIA").clear();
        insere.execSQL();
    }
    if (!restaura.propria) {
        // A transaction the copy did not open is not the copy's to commit.
        tela_.GravarAlteracoes(q);
        return;
    }
    // Pending changes of the tab go in the copy's transaction. The cache is
    // forgotten only once that transaction has committed: should the commit
    // fail, everything is rolled back and the changes are still cached.
    if (!base.inTransaction()) base.startTransaction();
    q.applyUpdates();
    base.commit();
    q.commitUpdates();
}

}  // namespace taxparams
