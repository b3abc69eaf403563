// The copy of the marked rules of a tab to another destination.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/U_ParametrosIBS_CBS_IS_Copia.h"

#include "taxparams/conflitos.h"
#include "taxparams/statements.h"

#include "app/abort.h"
#include "app/application.h"
#include "app/guard.h"
#include "app/messages.h"
#include "db/database.h"
#include "host/module.h"
#include "host/routines.h"

#include <QToolButton>

#include <map>
#include <set>

namespace {

using taxparams::Tributo;

double numeroOuZero(const db::Variant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

// Rate columns a copy takes over from its rule.
const std::vector<const char*>& aliquotasDaCopia(Tributo t) {
    static const std::vector<const char*> ibs = {"ALIQUOTA_UF",         "ALIQUOTA_MUNICIPIO",         "ALIQUOTA_TOTAL",
                                                 "ALIQUOTA_REDUCAO",    "ALIQUOTA_UF_EFETIVA",        "ALIQUOTA_MUNICIPIO_EFETIVA",
                                                 "ALIQUOTA_TOTAL_EFETIVA"};
    static const std::vector<const char*> cbs = {"ALIQUOTA", "ALIQUOTA_REDUCAO", "ALIQUOTA_EFETIVA"};
    return t == Tributo::IBS ? ibs : cbs;
}

// What each marked rule keeps of its own where the dialog leaves a box
// unchecked, with the state of its city. Read from the rows as they are,
// without moving the grid.
std::vector<TF_ParametrosIBS_CBS_IS_Copia::Origem> origens(const db::Query& q, const std::vector<db::Variant>& chaves,
                                                          const std::string& campoChave) {
    std::set<std::string> marcadas;
    for (const db::Variant& c : chaves) marcadas.insert(c.toString());
    const int chave = q.fieldIndex(campoChave), nivel = q.fieldIndex("NIVEL"), uf = q.fieldIndex("UF_DESTINO"),
              municipio = q.fieldIndex("MUNICIPIO_DESTINO");
    std::map<std::string, std::string> ufDaCidade;  // one look-up per city
    std::vector<TF_ParametrosIBS_CBS_IS_Copia::Origem> out;
    for (int r = 0; r < q.loadedCount() && !marcadas.empty(); ++r) {
        if (!marcadas.erase(q.valueAt(r, chave).toString())) continue;
        TF_ParametrosIBS_CBS_IS_Copia::Origem o;
        o.nivel = q.valueAt(r, nivel).toInt();
        o.uf = q.valueAt(r, uf).toString();
        o.municipio = q.valueAt(r, municipio);
        if (!o.municipio.isNull()) {
            const std::string cidade = o.municipio.toString();
            auto it = ufDaCidade.find(cidade);
            if (it == ufDaCidade.end())
                it = ufDaCidade.emplace(cidade, BuscaValor("KORVA_FIN.CIDADE", "UF", "ID_CIDADE", "", o.municipio).toString())
                         .first;
            o.ufDoMunicipio = it->second;
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

void TF_ParametrosIBS_CBS_IS::ligarCopia() {
    app::connect(b_detalhe, &QToolButton::clicked, this, [this] { b_detalheClick(b_detalhe); });
}

void TF_ParametrosIBS_CBS_IS::b_detalheClick(QObject*) {
    if (ContarSelecionados() == 0) {
        app::showInformation(QString::fromUtf8("É necessário selecionar regra para a realização da cópia"));
        app::abortSilently();
    }
    AbaRegras& aba = *abaAtiva();
    db::Query& q = *aba.regras;
    // A rule being entered is saved first, with its checks; a refusal stops here.
    q.checkBrowseMode();

    // Whatever happens from here on, the tab is read again at the end (the
    // marks go with the re-read).
    struct Reler {
        TF_ParametrosIBS_CBS_IS& tela;
        ~Reler() {
            app::guard([this] { tela.B_LocalizaClick(tela.B_Localiza); });
        }
    } reler{*this};
    std::unique_ptr<TF_ParametrosIBS_CBS_IS_Copia> dialogo(new TF_ParametrosIBS_CBS_IS_Copia(this));
    dialogo->TipoImposto = aba.tributo == Tributo::IBS ? 0 : 1;
    dialogo->Origens = origens(q, chavesMarcadas(aba), aba.chave);
    if (dialogo->exec() != QDialog::Accepted) return;
    const TF_ParametrosIBS_CBS_IS_Copia::Destino destino = dialogo->destino();
    copiarMarcadas(aba, destino.nivel, destino.uf, destino.municipio, destino.cnae, destino.ncm);
}

void TF_ParametrosIBS_CBS_IS::copiarMarcadas(AbaRegras& aba, std::optional<int64_t> nivel,
                                             std::optional<std::string> uf, std::optional<double> municipio,
                                             std::optional<double> cnae, std::optional<double> ncm) {
    db::Query& q = *aba.regras;
    db::Database& base = *q.database();
    const bool ibs = aba.tributo == Tributo::IBS;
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

    const std::vector<db::Variant> chaves = chavesMarcadas(aba);
    for (const db::Variant& chave : chaves) {
        if (!q.locate(aba.chave, chave)) continue;
        // What the dialog leaves unchecked comes from the rule being copied.
        const auto daRegra = [&](const char* campo) { return q.fieldByName(campo).value(); };
        taxparams::RegraCandidata copia;
        copia.nivel = nivel ? *nivel : daRegra("NIVEL").toInt();
        copia.uf = uf ? *uf : daRegra("UF_DESTINO").toString();
        copia.municipio = municipio ? *municipio : numeroOuZero(daRegra("MUNICIPIO_DESTINO"));
        copia.cnae = cnae ? *cnae : numeroOuZero(daRegra("ID_CNAE"));
        copia.classificacao = ncm ? *ncm : numeroOuZero(daRegra("ID_CLASSIFICACAO_FISCAL"));
        const taxparams::Escopo e = taxparams::escopoDoNivel(aba.tributo, copia.nivel);
        if (!e.uf) copia.uf.clear();
        if (!e.municipio) copia.municipio = 0;
        if (!e.cnae) copia.cnae = 0;
        if (!e.ncm) copia.classificacao = 0;

        if (ExisteRegraConflitante(copia.nivel, copia.uf, 0, copia.municipio, copia.cnae, copia.classificacao, "S")) {
            if (restaura.propria && base.inTransaction()) base.rollback();
            app::showWarning(QString::fromUtf8("Não foi possível concluir a cópia do %1, já existe uma parametrização "
                                               "ativa com os dados informados no destino.\nNenhuma regra foi copiada.")
                                 .arg(ibs ? "IBS" : "CBS"));
            app::abortSilently();
        }
        if (!base.inTransaction()) base.startTransaction();
        const double id = ProximoSequencial(aba.sequencia);
        (ibs ? V_ID_PARAMETROS_IBS : V_ID_PARAMETROS_CBS) = id;

        db::Query insere;
        insere.setDatabaseName("Data_Base");
        insere.setSql(aba.escrita->insertSql);
        insere.paramByName(aba.chave).setAsFloat(id);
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
        for (const char* campo : aliquotasDaCopia(aba.tributo))
            insere.paramByName(campo).setAsFloat(numeroOuZero(daRegra(campo)));
        insere.paramByName("BASE_CALCULO").setAsInteger(daRegra("BASE_CALCULO").isNull() ? 1 : daRegra("BASE_CALCULO").toInt());
        insere.paramByName("DATA_INICIAL_VIGENCIA").setAsDateTime(DataHoraServidor().date());
        insere.paramByName("DATA_FINAL_VIGENCIA").setDataType(db::Type::Date);
        insere.paramByName("DATA_FINAL_VIGENCIA").clear();
        insere.execSQL();
    }
    if (!restaura.propria) {
        // A transaction the copy did not open is not the copy's to commit.
        GravarAlteracoes(q);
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
