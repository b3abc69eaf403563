/*
 * Shows the recorded inconsistencies in a grid and prints them or saves them as PDF, with one
 * query feeding both the grid and the report. The constructor does all the setup in a fixed order:
 * it builds the widgets, attaches the form as the query's listener, lays out the report, opens the
 * query and then runs FormCreate for the heading texts. Those texts wait in two strings until the
 * report's beforePrint callback copies them into the header. Resizing the grid and resetting the
 * dataset refresh the last column and the row total.
 */
#include "forms/inconsistencia.h"
#include "session/database_name.h"

#include "session/routines.h"

#include "platform/app/guard.h"
#include "platform/app/services.h"
#include "platform/app/formatting.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>

namespace {

// One grid column. The field name is used for the data binding and also as the end of the column's
// object name, as in cxGrid1DBTableView1DATA.
struct GridColumnSpec {
    const char* field;
    const char* caption;
    int width;  // 0: the rest of the grid's width
};

// DESCRICAO is the alias made by the query, not a name of its own, so the two have to change
// together. Its width of 0 marks it as the column that ajustarDescricao stretches.
const GridColumnSpec kColumns[] = {
    {"CODIGO_EMPRESA", "Empresa", 76}, {"DATA", "Data", 74},           {"CHAVE", "Chave", 69},
    {"ESPECIE", "Espécie", 126},       {"DOCUMENTO", "Documento", 146}, {"DESCRICAO", "Descrição", 0},
};

std::string dataServidor() { return db::formatDate(DataHoraServidor(), app::formatSettings().shortDateFormat); }

}  // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent, DeferCreate{}) {
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    resize(820, 440);

    ToolButton1 = forms::makeDivider(ToolBar1, QStringLiteral("ToolButton1"), 8);
    B_Imprime = forms::makeSpeedButton(ToolBar1, QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                                       QStringLiteral("Imprimir o relatório"), forms::ToolIcon::Imprime,
                                       QSize(70, 26));
    B_SalvarPDF = forms::makeSpeedButton(ToolBar1, QStringLiteral("B_SalvarPDF"), QStringLiteral("Salvar &PDF"),
                                         QStringLiteral("Salvar o relatório em PDF"), forms::ToolIcon::SalvarPdf,
                                         QSize(90, 26));
    ToolBar1->addTool(ToolButton1);
    ToolBar1->addTool(B_Imprime);
    ToolBar1->addTool(B_SalvarPDF);

    Q_Inconsistencia.setDatabaseName(session::kDatabaseName);
    // The grid shows descricao, cut to 250 characters, while i.* also brings the uncut
    // descricao_erro that the report prints.
    Q_Inconsistencia.setSql({"select i.*,", "       substr(i.descricao_erro, 1, 250) descricao",
                             "  from korva_fis.inconsistencia_contabilizacao i", "order by i.data,",
                             "         i.especie"});
    registerDataset(&Q_Inconsistencia);

    cxGrid1 = new widgets::DataGrid(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    widgets::GridBand* band = cxGrid1->addBand(QString());
    for (const GridColumnSpec& c : kColumns) {
        // A width of 0 starts out as 200 and is replaced at the grid's first resize.
        widgets::GridColumn* column =
            cxGrid1->addColumn(band, QStringLiteral("cxGrid1DBTableView1") + QLatin1String(c.field),
                               QString::fromUtf8(c.caption), QLatin1String(c.field), widgets::EditorKind::Text,
                               c.width ? c.width : 200);
        column->setEditable(false);
    }
    // A date must show whole in the user's font, whatever the designed width.
    widgets::GridColumn* data = cxGrid1->columnByFieldName(QStringLiteral("DATA"));
    // If the sample date measures 70 pixels, 70 + 14 = 84 replaces the designed 74; if it measures
    // 58, the sum is 72 and 74 stays.
    data->setWidth(std::max(data->width(), cxGrid1->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 14));
    cxGrid1->setDataset(&Q_Inconsistencia);
    // Installed after the columns exist, because the resize handling looks them up by field name.
    cxGrid1->installEventFilter(this);
    clientLayout()->addWidget(cxGrid1, 1);

    auto* footer = new QFrame(clientArea());
    footer->setObjectName(QStringLiteral("cxGrid1DBTableView1FooterPanel"));
    footer->setFrameShape(QFrame::StyledPanel);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(4, 2, 4, 2);
    cxGrid1DBTableView1Footer = new QLabel(footer);
    cxGrid1DBTableView1Footer->setObjectName(QStringLiteral("cxGrid1DBTableView1Footer"));
    footerLayout->addWidget(cxGrid1DBTableView1Footer);
    footerLayout->addStretch(1);
    clientLayout()->addWidget(footer);
    // Attached once the footer label exists, since datasetReset writes to it, and before open, so
    // that a notification sent by that first read is not missed.
    Q_Inconsistencia.addListener(this);

    // Only lays out the report and binds the query, so it needs no rows yet.
    montarRelatorio();
    app::connect(B_Imprime, &QToolButton::clicked, this, [this] { B_ImprimeClick(B_Imprime); });
    app::connect(B_SalvarPDF, &QToolButton::clicked, this, [this] { B_SalvarPDFClick(B_SalvarPDF); });

    Q_Inconsistencia.open();
    // A virtual call inside a constructor resolves to this class's version, so an override in a
    // class derived from this one would not run from here.
    FormCreate(this);
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() {
    // The grid is a child widget and outlives the query member; it lets go first.
    cxGrid1->setDataset(nullptr);
    // The query is a member and is destroyed after this body, so by then it no longer holds a
    // pointer to this form.
    Q_Inconsistencia.removeListener(this);
}

void TF_ProcessarContabilizacaoInconsistencia::FormCreate(QObject* Sender) {
    TF_Single_Form5::FormCreate(Sender);
    // The texts are only stored here; they reach the report at each print through
    // RelatorioBeforePrint.
    sEmpresaContabil = RazaoSocialEmpresa(EmpresaAtual().toDouble());
    // Both ends come from the same function, so the line reads as a period of one day.
    sPeriodoContabil = dataServidor() + " a " + dataServidor();
}

void TF_ProcessarContabilizacaoInconsistencia::FormShow(QObject* Sender) { TF_Single_Form5::FormShow(Sender); }

QString TF_ProcessarContabilizacaoInconsistencia::totalText() const {
    // The query reads every row at open: the rows read are all of them.
    const int rows = Q_Inconsistencia.active() ? Q_Inconsistencia.loadedCount() : 0;
    return QStringLiteral("Total:") + QString::fromStdString(app::formatNumber(rows, "#,0"));
}

void TF_ProcessarContabilizacaoInconsistencia::datasetReset(db::Dataset&) {
    cxGrid1DBTableView1Footer->setText(totalText());
}

bool TF_ProcessarContabilizacaoInconsistencia::eventFilter(QObject* watched, QEvent* event) {
    // The grid already has its new size when this event arrives, so its width can be used at once.
    // The event is still passed on to the base class and to the grid.
    if (watched == cxGrid1 && event->type() == QEvent::Resize) ajustarDescricao();
    return TF_Single_Form5::eventFilter(watched, event);
}

void TF_ProcessarContabilizacaoInconsistencia::ajustarDescricao() {
    // "Descrição" takes what the other columns leave of the grid's width.
    widgets::GridColumn* descricao = cxGrid1->columnByFieldName(QStringLiteral("DESCRICAO"));
    int used = 0;
    for (widgets::GridColumn* c : cxGrid1->columns())
        if (c != descricao && c->isVisible()) used += c->width();
    // The scroll bar's width is set aside whether or not it is showing, so its appearance does not
    // push the last column out of view.
    const int scroll = cxGrid1->mainView()->verticalScrollBar()->sizeHint().width();
    // With the designed widths the other columns take 491. A grid of 820 with a scroll bar of 17
    // leaves 820 - 491 - 17 - 4 = 308; a grid of 600 would leave 88, so the minimum of 120 applies
    // and the columns run past the edge.
    descricao->setWidth(std::max(120, cxGrid1->width() - used - scroll - 4));
}

void TF_ProcessarContabilizacaoInconsistencia::montarRelatorio() {
    Relatorio.setPageSize(QPageSize(QPageSize::A4));
    Relatorio.setMargins(6.35, 6.35, 6.35, 19.05);
    Relatorio.setDataset(&Q_Inconsistencia);
    // Read after the page size and margins are set, because everything placed from the right edge
    // below depends on it.
    const double width = Relatorio.printableArea().width();

    QFont bold = Relatorio.pageHeader().defaultFont();
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(12);

    report::Band& header = Relatorio.pageHeader();
    header.setHeight(31);
    header.addLabel(QStringLiteral("ppTitulo"), QStringLiteral("Relação Inconsistências Contabilização"),
                    QRectF(0, 0, width, 7), Qt::AlignRight | Qt::AlignVCenter)
        .font = title;
    header.addLine(8.5, 0, width);
    header.addLabel(QStringLiteral("ppLbEmpresaTitulo"), QStringLiteral("Empresa:"), QRectF(0, 10, 18, 5)).font = bold;
    // Left empty on purpose: RelatorioBeforePrint finds this label and pplbPeriodo by these exact
    // names and fills them in.
    header.addLabel(QStringLiteral("pplbEmpresa"), QString(), QRectF(18, 10, width - 18, 5));
    header.addLabel(QStringLiteral("ppLbPeriodoTitulo"), QStringLiteral("Período:"), QRectF(0, 15.5, 18, 5)).font =
        bold;
    header.addLabel(QStringLiteral("pplbPeriodo"), QString(), QRectF(18, 15.5, width - 18, 5));
    header.addLine(23, 0, width);

    // Columns of the heading and of the detail line, in millimetres.
    struct Col {
        const char* caption;
        const char* field;
        double left, width;
        Qt::Alignment align;
    };
    // Each column begins after the previous one ends: 0 + 15 = 15 and then 18, 18 + 19 = 37 and
    // then 38. The description takes what is left, so a printable width of 197 would give it 70.
    const Col cols[] = {
        {"Empresa", "CODIGO_EMPRESA", 0, 15, Qt::AlignRight},
        {"Data", "DATA", 18, 19, Qt::AlignLeft},
        {"Chave", "CHAVE", 38, 18, Qt::AlignRight},
        {"Espécie", "ESPECIE", 59, 32, Qt::AlignLeft},
        {"Documento", "DOCUMENTO", 93, 32, Qt::AlignLeft},
        {"Descrição", "DESCRICAO_ERRO", 127, width - 127, Qt::AlignLeft},
    };
    // Headings and detail fields are both built from the one table, so moving a column there moves
    // the two together.
    for (const Col& c : cols)
        header.addLabel(QStringLiteral("ppTit") + QLatin1String(c.field), QString::fromUtf8(c.caption),
                        QRectF(c.left, 24, c.width, 5), c.align | Qt::AlignVCenter)
            .font = bold;
    header.addLine(30, 0, width);

    report::Band& detail = Relatorio.detail();
    detail.setHeight(5);
    for (const Col& c : cols) {
        const QRectF rect(c.left, 0.6, c.width, 4);
        // The uncut description can be longer than a line, so it gets a memo; the other fields use
        // plain data texts. QLatin1String compares the characters, not the pointers.
        if (QLatin1String(c.field) == QLatin1String("DESCRICAO_ERRO"))
            detail.addMemo(QStringLiteral("ppMemoDescricao"), QLatin1String(c.field), rect);
        else
            detail.addDataText(QStringLiteral("ppDB") + QLatin1String(c.field), QLatin1String(c.field), rect,
                               c.align | Qt::AlignTop);
    }
    // Depends on the name the loop builds from ppDB and the field name. The result is used without
    // a check, so a renamed field has to be changed here as well.
    detail.element(QStringLiteral("ppDBDATA"))->displayFormat = "dd/mm/yyyy";

    report::Band& footer = Relatorio.pageFooter();
    footer.setHeight(9);
    footer.addLine(1, 0, width);
    footer.addLabel(QStringLiteral("ppRodape"), QStringLiteral("Korva - Sistemas Corporativos - RB"),
                    QRectF(0, 2.5, 90, 5));
    footer.addLabel(QStringLiteral("ppLbEmissao"), QStringLiteral("Emissão:"), QRectF(100, 2.5, 15, 5)).font = bold;
    footer.addPrintDateTime(QString(), QRectF(115, 2.5, 40, 5));
    // The page caption and number are measured from the right edge: the caption ends at width -
    // 12, exactly where the number begins.
    footer.addLabel(QStringLiteral("ppLbPagina"), QStringLiteral("Pag.:"), QRectF(width - 22, 2.5, 10, 5)).font =
        bold;
    footer.addPageNumber(QString(), QRectF(width - 12, 2.5, 12, 5), Qt::AlignLeft | Qt::AlignVCenter);

    // The callback holds a plain pointer to the form, which works because the report is a member
    // and does not outlive it.
    Relatorio.beforePrint = [this](report::Report&) { RelatorioBeforePrint(this); };
}

void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint(QObject*) {
    // Runs before each print or export, so a change to either string shows in the next output
    // without rebuilding the layout.
    Relatorio.findElement(QStringLiteral("pplbEmpresa"))->text = QString::fromStdString(sEmpresaContabil);
    Relatorio.findElement(QStringLiteral("pplbPeriodo"))->text = QString::fromStdString(sPeriodoContabil);
}

int TF_ProcessarContabilizacaoInconsistencia::Imprimir(QPrinter& printer) {
    // The object lives until the function returns, so it spans the whole print run and is also
    // released if print throws.
    app::HourglassCursor hourglass;
    return Relatorio.print(printer);
}

int TF_ProcessarContabilizacaoInconsistencia::SalvarPDF(const QString& path) {
    app::HourglassCursor hourglass;
    return Relatorio.exportPdf(path);
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick(QObject*) {
    // Declared before the dialog, which keeps a pointer to it and writes the user's choices into
    // it. Cancelling returns before anything is printed.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted) return;
    Imprimir(printer);
}

void TF_ProcessarContabilizacaoInconsistencia::B_SalvarPDFClick(QObject*) {
    QFileDialog dialog(this, QStringLiteral("Salvar relatório em PDF"), QDir::homePath(),
                       QStringLiteral("PDF (*.pdf)"));
    dialog.setObjectName(QStringLiteral("SalvarPDFDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added only when the typed name has no extension: "relatorio" becomes "relatorio.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(QStringLiteral("inconsistencias_contabeis.pdf"));
    // The check for an empty list also protects the call to first() below, which requires at least
    // one entry.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SalvarPDF(dialog.selectedFiles().first());
}
