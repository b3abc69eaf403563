// Loading the module builds the boleto maps; unloading frees every entry.
#include "payment/boleto/UDeDadosParaJSON.h"

#include "host/module.h"

#include <gtest/gtest.h>

namespace {

// Loads and unloads the module twice, checking that the five global lists appear with their entry
// counts and are null again afterwards; the second round shows that a load still works after an
// unload.
TEST(CargaModulo, LoadBuildsTheMapsAndUnloadFreesThem) {
    ASSERT_EQ(MapaTitulo, nullptr);
    for (int volta = 0; volta < 2; ++volta) {
        host::moduleLoad();
        ASSERT_NE(MapaTitulo, nullptr);
        EXPECT_EQ(MapaTitulo->Count(), 59);
        EXPECT_EQ(MapaImpressao->Count(), 1);
        EXPECT_EQ(MapaCedente->Count(), 11);
        EXPECT_EQ(MapaConta->Count(), 10);
        EXPECT_EQ(MapaConvenio->Count(), 15);
        // 59 + 1 + 11 + 10 + 15 = 96, so no entry exists outside the five lists.
        EXPECT_EQ(TDeDadosParaJSON::instancias(), 96);
        host::moduleUnload();
        EXPECT_EQ(TDeDadosParaJSON::instancias(), 0);
        for (TListaDeDados* lista : {MapaTitulo, MapaImpressao, MapaCedente, MapaConta, MapaConvenio})
            EXPECT_EQ(lista, nullptr);
    }
}

}  // namespace
