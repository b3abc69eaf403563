// Session routines and the data module on a real suite database, both drivers.
#include "tests/host/suite_fixture.h"

#include "platform/db/error.h"
#include "platform/db/query.h"
#include "session/datamodule.h"
#include "session/routines.h"
#include "suitedb/suitedb.h"

using db::Variant;
using hosttest::SuiteTest;

class Routines : public SuiteTest {};
SUITE_TEST_BOTH(Routines);

TEST_P(Routines, UserCompanyAndServerClock) {
    EXPECT_EQ(UsuarioAtual(), GetParam() == "sqlite" ? "ANALISTA" : "POSTGRES");
    module->SetEmpresa(3);
    EXPECT_EQ(EmpresaAtual().toInt(), 3);
    suitedb::setClockOffset(db::Session::connectionOf(handle), -86400);
    const db::DateTime server = DataHoraServidor();
    const int64_t diff = db::DateTime::now().msecs - server.msecs;
    EXPECT_NEAR(double(diff), 86400000.0, 3000.0);
}

TEST_P(Routines, CompanyNames) {
    EXPECT_EQ(RazaoSocialEmpresa(0), "<Todas>");
    EXPECT_EQ(RazaoSocialEmpresa(-1), "<Todas>");
    EXPECT_EQ(RazaoSocialEmpresa(1), "KORVA DEMONSTRAÇÃO INDÚSTRIA E COMÉRCIO LTDA");
    // The database's UPPER agrees on accented letters, on every driver.
    EXPECT_EQ(scalar("select upper(razao_social) from korva_fis.empresa where codigo_empresa = 1").toString(),
              "KORVA DEMONSTRAÇÃO INDÚSTRIA E COMÉRCIO LTDA");
    EXPECT_EQ(RazaoSocialEmpresa(987654), "");
}

TEST_P(Routines, BuscaValorWithAndWithoutFilter) {
    EXPECT_EQ(BuscaValor("KORVA_MAT.ESTADO", "NOME", "UF", "", "SP").toString(), "São Paulo");
    EXPECT_TRUE(BuscaValor("KORVA_MAT.ESTADO", "NOME", "UF", "", "XX").isNull());
    EXPECT_TRUE(BuscaValor("KORVA_MAT.ESTADO", "NOME", "UF", "", Variant()).isNull());
    // The filter is a second condition in parentheses.
    EXPECT_EQ(BuscaValor("KORVA_FIN.CIDADE", "DESCRICAO", "CODIGO", "UF = 'SP' OR UF = 'RJ'", 3550308).toString(),
              "São Paulo");
    EXPECT_TRUE(BuscaValor("KORVA_FIN.CIDADE", "DESCRICAO", "CODIGO", "UF = 'RJ'", 3550308).isNull());
}

TEST_P(Routines, ProximoSequencialTrimsAndNamesTheMissingSequence) {
    const double a = ProximoSequencial("  KORVA_FIS.SQ_PARAMETROS_IBS ");
    EXPECT_EQ(ProximoSequencial("KORVA_FIS.SQ_PARAMETROS_IBS"), a + 1);
    try {
        ProximoSequencial("  KORVA_FIS.SQ_NAO_EXISTE  ");
        FAIL() << "a missing sequence gave a value";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "Sequence KORVA_FIS.SQ_NAO_EXISTE não existe!");
    }
}

TEST_P(Routines, LeParametrosSessaoReadsInOrderAndConsumes) {
    EXPECT_EQ(LeParametrosSessao(), "");
    db::Database& d = database();
    const char* ins = "insert into korva.korva_session (name, c_value, n_value) values (:n, :v, :p)";
    d.execute(ins, {{"n", "*BDE*LANGUAGE"}, {"v", "2"}, {"p", 2}});
    d.execute(ins, {{"n", "*BDE*USER NAME"}, {"v", "fiscal"}, {"p", 1}});
    d.execute(ins, {{"n", "OUTRO"}, {"v", "x"}, {"p", 0}});
    EXPECT_EQ(LeParametrosSessao(), "USER NAME=fiscal\r\nLANGUAGE=2\r\n");
    EXPECT_EQ(scalar("select count(*) from korva.korva_session where name like '*BDE*%'").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from korva.korva_session").toInt(), 1);  // others stay
    EXPECT_EQ(LeParametrosSessao(), "");
}

class DataModule : public SuiteTest {};
SUITE_TEST_BOTH(DataModule);

TEST_P(DataModule, OwnConnectionRunsRoleLanguageAndCompanyInOrder) {
    database().close();
    std::vector<std::string> params = suite->params();
    params.push_back("DEFAULT COMPANY=7");
    database().setParams(params);
    setenv("TAXPARAMS_DATABASE_ROLE_PASSWORD", testsupport::kTestRolePassword, 1);
    database().open();
    EXPECT_TRUE(database().connected());
    EXPECT_FALSE(database().attached());
    EXPECT_EQ(EmpresaAtual().toInt(), 7);
    EXPECT_EQ(scalar("select KORVA.PKG_KORVA.GET_NLS('NLS_DATE_FORMAT') v from dual").toString(), "DD/MM/YYYY");
    EXPECT_EQ(scalar("select KORVA.PKG_KORVA.ROLE_HABILITADA('KORVA_USER') v from dual").toInt(), 1);

    // Without the parameter, company 1; a wrong role password stops the set-up there.
    database().close();
    database().setParams(suite->params());
    database().open();
    EXPECT_EQ(EmpresaAtual().toInt(), 1);
    database().close();
    setenv("TAXPARAMS_DATABASE_ROLE_PASSWORD", "errada", 1);
    EXPECT_THROW(database().open(), db::Error);
    EXPECT_TRUE(database().connected());  // the connection itself stays open
    EXPECT_TRUE(scalar("select KORVA.PKG_KORVA.GET_NLS('NLS_DATE_FORMAT') v from dual").isNull());
    unsetenv("TAXPARAMS_DATABASE_ROLE_PASSWORD");
}

TEST_P(DataModule, AttachingRunsNoSessionSetUp) {
    // The fixture attached the host's connection: no role, no national-language values.
    EXPECT_TRUE(scalar("select KORVA.PKG_KORVA.GET_NLS('NLS_DATE_FORMAT') v from dual").isNull());
    EXPECT_EQ(scalar("select KORVA.PKG_KORVA.ROLE_HABILITADA('KORVA_USER') v from dual").toInt(), 0);
    EXPECT_THROW(database().setParams({"LANGUAGE=2"}), db::Error);  // refused while attached
}

// The data module's parameter list, as a host reads it, carries no password:
// neither the account's (a PASSWORD line) nor one inside a connection string.
TEST(DataModuleParams, NoPasswordIsShown) {
    struct Case {
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"PASSWORD=segredo", "PASSWORD="},
        {" password = segredo", " password ="},
        {"CONNINFO=host=/tmp dbname=korva password=segredo", "CONNINFO=dbname='korva' host='/tmp'"},
        {"CONNINFO=postgresql://ana:segredo@servidor/korva", "CONNINFO=user='ana' dbname='korva' host='servidor'"},
        {"CONNINFO=host='sem fim", "CONNINFO="},
        {"USER NAME=fiscal", "USER NAME=fiscal"},
        {"LANGUAGE=2", "LANGUAGE=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(TDataModule_Library::withoutSecrets(c.line), c.shown) << c.line;

    setenv("TAXPARAMS_DATABASE_PASSWORD", "segredo-da-conta", 1);
    {
        TDataModule_Library module;
        const QStringList params = module.databaseParams();
        EXPECT_TRUE(params.contains("PASSWORD=")) << params.join('|').toStdString();
        EXPECT_FALSE(params.join('|').contains("segredo-da-conta"));
        EXPECT_EQ(module.Database1.param("PASSWORD"), "segredo-da-conta");  // the engine still gets it
    }
    unsetenv("TAXPARAMS_DATABASE_PASSWORD");
}
