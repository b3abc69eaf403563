// The rule grids of the parameter screen: bands, columns, editors, widths
// and header colours of the IBS and CBS grids.
//
// Columns are named "View_IBS" / "View_CBS" followed by their name
// (View_IBSUF_DESTINO, View_CBSALIQUOTA) and found by field name. Every
// column but the mark starts read-only; the screen opens them as the
// rule dataset's state and the rule's level allow.
#pragma once

#include "taxparams/niveis.h"

#include <QString>

namespace db {
class Dataset;
}
namespace widgets {
class DataGrid;
}

namespace taxparams {

// The lists behind the grid's drop-downs; not owned, they must outlive the grid.
struct ListasDaGrade {
    db::Dataset* niveis = nullptr;      // Qr_RegraIBS or Qr_RegraCBS
    db::Dataset* cnae = nullptr;        // Qr_CNAE
    db::Dataset* cClassTrib = nullptr;  // Qr_cClassiTrib
};

// Builds the bands and columns of an empty grid.
void montarGrade(widgets::DataGrid& grid, Tributo tributo, const ListasDaGrade& listas);

// Name prefix of a tax's grid columns: "View_IBS" or "View_CBS".
QString prefixoDaGrade(Tributo tributo);

// Number format of the rate columns: four decimals on IBS, two on CBS.
const char* formatoAliquota(Tributo tributo);

}  // namespace taxparams
