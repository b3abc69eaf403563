// The reform start date is the configuration row with id 1, wherever it is
// read: the screen's conflict statement, the resolver and the database's own
// check. No row means no reform start date (a rule without a start date has
// no lower limit); a second row (a database another program filled) changes
// nothing. On both drivers, with the module's own statement texts.
#include "tests/suitedb/suitedb_fixture.h"

#include "session/database_name.h"
#include "taxparams/conflitos.h"
#include "taxparams/resolver.h"

#include <optional>

namespace suitedbtest {
namespace {

using taxparams::Tributo;

db::DateTime day(int y, int m, int d) { return db::DateTime::fromParts(y, m, d); }

class ReformRow : public SuiteDbTest {
protected:
    // Stores a level-5 IBS rule (it carries the state only); the refusal text, "" when stored.
    std::string store(int key, const std::string& uf, std::optional<db::DateTime> start, db::DateTime end) {
        return errorOf("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, "
                       "data_inicial_vigencia, data_final_vigencia) values (:k, 5, :uf, :ini, :fim)",
                       {{"k", key}, {"uf", uf}, {"ini", start ? db::Variant(*start) : db::Variant()}, {"fim", end}});
    }
    // The screen's check of a level-5 IBS candidate of `uf` in force from `start` to `end`.
    bool screenConflict(const std::string& uf, db::DateTime start, db::DateTime end) {
        taxparams::RegraCandidata r;
        r.nivel = 5;
        r.uf = uf;
        r.inicio = start;
        r.fim = end;
        return taxparams::existeConflito(session::kDatabaseName, Tributo::IBS, r);
    }
    // Keys of the IBS rules that apply to an operation in `uf` on `when`.
    std::string applicable(const std::string& uf, db::DateTime when) {
        taxparams::Operacao op;
        op.uf = uf;
        op.data = when;
        std::string keys;
        for (const auto& r : taxparams::resolverRegras(session::kDatabaseName, Tributo::IBS, op))
            keys += (keys.empty() ? "" : " ") + std::to_string(int64_t(r.id));
        return keys;
    }
};
SUITEDB_TEST_P_BOTH(ReformRow);

TEST_P(ReformRow, NoRowMeansNoReformStartDate) {
    // Rule 1 has no start: from 2026-01-01 while the row holds that date.
    ASSERT_EQ(store(1, "SP", std::nullopt, day(2026, 6, 1)), "");
    ASSERT_EQ(exec("delete from korva.config_korva"), 1);
    const db::DateTime from = day(2020, 1, 1), to = day(2020, 12, 31);
    EXPECT_TRUE(screenConflict("SP", from, to)) << "rule 1 now has no lower limit";
    EXPECT_FALSE(screenConflict("RJ", from, to));
    EXPECT_EQ(applicable("SP", day(2020, 6, 1)), "1");
    EXPECT_EQ(userMessage(store(2, "SP", from, to)), "Esta regra está em conflito com uma regra já existente.");
    EXPECT_EQ(store(3, "RJ", from, to), "") << "a rule of another state is no conflict";
}

TEST_P(ReformRow, ASecondRowChangesNothing) {
    ASSERT_EQ(store(1, "SP", std::nullopt, day(2026, 6, 1)), "");
    // The suite's table admits one row; a database another program filled may hold two.
    if (isPostgres()) exec("alter table korva.config_korva drop constraint ck_config_korva_unica");
    else conn().executeScript("PRAGMA ignore_check_constraints = ON");
    exec("insert into korva.config_korva (id_config_korva, inicio_reforma_tributaria) values (2, :d)",
         {{"d", day(2019, 1, 1)}});
    ASSERT_EQ(scalar("select count(*) from korva.config_korva").toInt(), 2);
    // Rule 1 is in force from row 1's date (2026-01-01), not row 2's.
    const db::DateTime from = day(2025, 1, 1), to = day(2025, 6, 30);
    EXPECT_FALSE(screenConflict("SP", from, to));
    EXPECT_TRUE(screenConflict("SP", from, day(2026, 1, 1)));
    EXPECT_EQ(applicable("SP", day(2025, 3, 1)), "");
    EXPECT_EQ(applicable("SP", day(2026, 3, 1)), "1");
    EXPECT_EQ(store(2, "SP", from, to), "");
}

}  // namespace
}  // namespace suitedbtest
