// The checks a rule passes before it is posted, and the conflict check.
#include "taxparams/aba_regras.h"

#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/conflitos.h"

#include "platform/app/abort.h"
#include "platform/app/messages.h"
#include "session/routines.h"
#include "platform/widgets/datagrid.h"

#include "session/database_name.h"

namespace {

bool vazio(const db::Field& f) { return f.isNull() || f.value().toString().empty(); }

QString obrigatorio(const char* campo) {
    return QString::fromUtf8("É obrigatório informar o campo \"%1\"").arg(QString::fromUtf8(campo));
}

// A scope key and the descriptive columns read with it.
struct ChaveDeEscopo {
    bool taxparams::Escopo::*levada;
    std::vector<const char*> campos;
};

const std::vector<ChaveDeEscopo>& chavesDeEscopo() {
    static const std::vector<ChaveDeEscopo> chaves = {
        {&taxparams::Escopo::uf, {"UF_DESTINO", "DESCRICAO_UF_DESTINO"}},
        {&taxparams::Escopo::municipio, {"MUNICIPIO_DESTINO", "DESCRICAO_MUNICIPIO_DESTINO"}},
        {&taxparams::Escopo::cnae, {"ID_CNAE", "CODIGO_CNAE", "DESCRICAO_CNAE"}},
        {&taxparams::Escopo::ncm, {"ID_CLASSIFICACAO_FISCAL", "CODIGO_NCM", "DESCRICAO_CLASSIFICACAO_FISCAL"}},
    };
    return chaves;
}

}  // namespace

namespace taxparams {

void AbaRegras::verificarRegra() {
    db::Query& q = regras_;
    const auto recusar = [&](const QString& mensagem, const char* colunaEmFoco) {
        app::showWarning(mensagem);
        if (colunaEmFoco) focar(colunaEmFoco);
        app::abortSilently();
    };
    const auto campo = [&q](const char* nome) -> db::Field& { return q.fieldByName(nome); };

    if (vazio(campo("NIVEL"))) recusar(obrigatorio("Regra"), "DESCRICAO_REGRA_NIVEL");
    const int64_t nivel = campo("NIVEL").asInteger();
    const Escopo exigidas = nivelDe(tributo_, nivel).obrigatorias;
    if (exigidas.uf && vazio(campo("UF_DESTINO"))) recusar(obrigatorio("UF Destino"), "UF_DESTINO");
    if (exigidas.municipio && vazio(campo("MUNICIPIO_DESTINO")))
        recusar(obrigatorio("Município Destino"), "MUNICIPIO_DESTINO");
    if (exigidas.cnae && vazio(campo("ID_CNAE"))) recusar(obrigatorio("CNAE"), "ID_CNAE");
    if (exigidas.ncm && vazio(campo("ID_CLASSIFICACAO_FISCAL"))) recusar(obrigatorio("NCM"), "ID_CLASSIFICACAO_FISCAL");
    const char* colunaClassificacao = ibs() ? "ID_CCLASSTRIB" : "ID_cCLASSTRIB";
    if (vazio(campo("ID_CCLASSTRIB"))) recusar(obrigatorio("cClassTrib"), colunaClassificacao);
    if (ibs() && vazio(campo("CODIGO_SIT_TRIBUTARIA_IBSCBS"))) recusar(obrigatorio("CST"), colunaClassificacao);

    // What the level carries must also make sense: a known state, a period
    // that ends no earlier than it starts, no negative rate.
    const Escopo escopo = nivelDe(tributo_, nivel).chaves;
    // The state is checked when it was typed in this edit: a stored rule whose
    // state is no longer (or was never) registered can still have its dates
    // and rates changed, its state cell being closed.
    const bool ufDigitada = q.state() == db::DatasetState::Insert || campo("UF_DESTINO").value() != campo("UF_DESTINO").oldValue();
    // A state the cell found registered while the rule was typed is not looked up again.
    if (escopo.uf && ufDigitada && !vazio(campo("UF_DESTINO")) && campo("UF_DESTINO").asString() != ufCadastrada_ &&
        BuscaValor("KORVA_MAT.ESTADO", "UF", "UF", "", campo("UF_DESTINO").value()).isNull())
        recusar(QString::fromUtf8("A UF \"%1\" informada no campo \"UF Destino\" não está cadastrada")
                    .arg(QString::fromStdString(campo("UF_DESTINO").asString())),
                "UF_DESTINO");
    if (!campo("DATA_INICIAL_VIGENCIA").isNull() && !campo("DATA_FINAL_VIGENCIA").isNull() &&
        campo("DATA_FINAL_VIGENCIA").asDateTime().date() < campo("DATA_INICIAL_VIGENCIA").asDateTime().date())
        recusar(QString::fromUtf8("O campo \"Final\" não pode ser anterior ao campo \"Inicial\""),
                "DATA_FINAL_VIGENCIA");
    const std::vector<std::pair<const char*, const char*>> taxas =
        ibs() ? std::vector<std::pair<const char*, const char*>>{{"ALIQUOTA_UF", "Alíq. UF (%)"},
                                                                {"ALIQUOTA_MUNICIPIO", "Alíq. Município (%)"}}
              : std::vector<std::pair<const char*, const char*>>{{"ALIQUOTA", "Alíquota (%)"}};
    for (const auto& [nome, titulo] : taxas)
        if (!campo(nome).isNull() && campo(nome).asFloat() < 0)
            recusar(QString::fromUtf8("O campo \"%1\" não pode ser negativo").arg(QString::fromUtf8(titulo)), nome);

    if (campo("USUARIO_CRIACAO").isNull()) campo("USUARIO_CRIACAO").setValue(UsuarioAtual());
    if (campo("DATA_CRIACAO").isNull()) campo("DATA_CRIACAO").setValue(DataHoraServidor());

    // A key typed before the level changed is not part of the rule.
    limparChavesForaDoNivel();
    if (existeConflito(regraAtual()))
        recusar(QString::fromUtf8("Esta regra está em conflito com uma regra já existente."), nullptr);
}

void AbaRegras::limparChavesForaDoNivel() {
    const Escopo escopo = nivelDe(tributo_, regras_.fieldByName("NIVEL").asInteger()).chaves;
    for (const ChaveDeEscopo& chave : chavesDeEscopo()) {
        if (escopo.*chave.levada) continue;
        for (const char* nome : chave.campos)
            if (db::Field* f = regras_.findField(nome); f && !f->isNull()) f->clear();
    }
}

RegraCandidata AbaRegras::regraAtual() {
    const auto campo = [this](const char* nome) -> const db::Field& { return regras_.fieldByName(nome); };
    const auto numeroOuZero = [&](const char* nome) { return vazio(campo(nome)) ? 0.0 : campo(nome).asFloat(); };
    RegraCandidata regra;
    regra.nivel = campo("NIVEL").isNull() ? 0 : campo("NIVEL").asInteger();
    regra.uf = vazio(campo("UF_DESTINO")) ? std::string() : campo("UF_DESTINO").asString();
    regra.id = numeroOuZero(chave());
    regra.municipio = numeroOuZero("MUNICIPIO_DESTINO");
    regra.cnae = numeroOuZero("ID_CNAE");
    regra.classificacao = numeroOuZero("ID_CLASSIFICACAO_FISCAL");
    // A missing start is the reform's start date, read by the statement; a
    // missing end has no limit.
    if (!campo("DATA_INICIAL_VIGENCIA").isNull()) regra.inicio = campo("DATA_INICIAL_VIGENCIA").asDateTime();
    if (!campo("DATA_FINAL_VIGENCIA").isNull()) regra.fim = campo("DATA_FINAL_VIGENCIA").asDateTime();
    return regra;
}

bool AbaRegras::existeConflito(const RegraCandidata& regra) const {
    if (conflito_.databaseName().empty()) conflito_.setDatabaseName(session::kDatabaseName);
    return taxparams::existeConflito(conflito_, tributo_, regra);
}

}  // namespace taxparams

bool TF_ParametrosIBS_CBS_IS::ExisteRegraConflitante(int64_t Nivel, const std::string& UF, double Id,
                                                     double Municipio, double CNAE, double Classificacao,
                                                     const std::string& Modo) {
    taxparams::AbaRegras& aba = abaAtiva() ? *abaAtiva() : cbs_;
    taxparams::RegraCandidata regra{Nivel, UF, Id, Municipio, CNAE, Classificacao, {}, {}};
    if (Modo == "N") {
        // The period of the active tab's current row.
        const taxparams::RegraCandidata atual = aba.regraAtual();
        regra.inicio = atual.inicio;
        regra.fim = atual.fim;
    } else {
        regra.inicio = DataHoraServidor();  // a copy is in force from today on, with no end
    }
    return aba.existeConflito(regra);
}
