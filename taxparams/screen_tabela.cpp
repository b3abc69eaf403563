// "Atualizar tabela cClassTrib..." on the general-parameters tab: a new
// official table chosen as a file, read, compared with the database and shown
// in its dialog before anything is written; once applied, the classification
// list is read again, so the rule grids offer the new codes at once.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Tabela.h"
#include "taxparams/sucessao.h"
#include "taxparams/statements.h"
#include "taxparams/tabela_oficial.h"

#include "platform/app/abort.h"
#include "platform/app/messages.h"
#include "platform/db/database.h"
#include "session/database_name.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>

#include <algorithm>

namespace {

// The literals with accents are UTF-8 bytes, so they go through fromUtf8. The second overload
// takes the std::string texts of the taxparams code, which lets messages mix both.
QString u(const char* s) { return QString::fromUtf8(s); }
QString u(const std::string& s) { return QString::fromStdString(s); }

// The reason that picks both the affected codes and the affected rule counts in the click below.
// Both filters must test this same text, or the number offered to the user and the codes succeeded
// would part ways.
const char* const kReducaoAlterada = "redução alterada";

// The keys of every rule of the tax that uses one of the codes.
std::vector<double> regrasDosCodigos(db::Database& base, taxparams::Tributo tributo,
                                     const std::vector<taxparams::CodigoAfetado>& codigos) {
    // One query is run again for each code with only the parameter changed, and the keys are
    // appended in the order found. No code gives an empty list, and a code listed twice would give
    // its keys twice.
    std::vector<double> chaves;
    db::Query q;
    q.setDatabase(&base);
    q.setSql(taxparams::sql::regrasDoCClassTrib(tributo));
    for (const taxparams::CodigoAfetado& c : codigos) {
        q.close();
        q.paramByName("id_cclasstrib").setAsFloat(double(c.idCClassTrib));
        q.open();
        for (q.first(); !q.eof(); q.next()) chaves.push_back(q.fieldByName("ID_PARAMETROS").asFloat());
    }
    q.close();
    return chaves;
}

}  // namespace

// Builds one batch per tax, takes out the rules that cannot change on that day, simulates the
// batches and then runs them for real. The rules are read from the database here, so the table
// must already be applied when this is called.
void TF_ParametrosIBS_CBS_IS::sucederRegrasDeReducoesAlteradas(const std::vector<taxparams::CodigoAfetado>& codigos,
                                                               db::DateTime dia) {
    using namespace taxparams;
    db::Database& base = *Qr_cClassiTrib.database();
    struct Lote {
        PedidoDeSucessao pedido;
        std::vector<RegraVigente> regras;
    };
    std::vector<Lote> lotes;
    // Counted over both taxes, only for the closing message.
    size_t recusadas = 0;
    for (const Tributo tributo : {Tributo::IBS, Tributo::CBS}) {
        Lote lote;
        lote.pedido.tributo = tributo;
        lote.pedido.dia = dia;
        lote.pedido.aliquotas.modo = ModoAliquotas::Recalculadas;
        lote.regras = lerRegrasPorChave(base, tributo, regrasDosCodigos(base, tributo, codigos));
        // A rule that starts on the day or later, or ends before it, keeps its rates.
        const std::vector<Recusa> fora = regrasRecusadas(lote.regras, dia, ModoAliquotas::Recalculadas);
        // Refusals are matched to rules by id. With five rules read and two refused, the count
        // grows by 2 and three stay in the batch.
        recusadas += fora.size();
        std::erase_if(lote.regras, [&fora](const RegraVigente& r) {
            return std::any_of(fora.begin(), fora.end(), [&r](const Recusa& f) { return f.id == r.id; });
        });
        // A tax with no rule left adds no batch, so neither loop below calls suceder() with an
        // empty list. The batch is moved, and lote is built anew for the next tax.
        if (!lote.regras.empty()) lotes.push_back(std::move(lote));
    }
    const QString quando = u(dia.toDisplay());
    try {
        // Both taxes are checked whole before either is written.
        for (Lote& lote : lotes) {
            // This loop must end before the next one starts: a refusal in the CBS batch then
            // leaves through the catch while the IBS batch has only been simulated.
            lote.pedido.simular = true;
            suceder(base, lote.pedido, lote.regras);
        }
        size_t feitas = 0;
        for (Lote& lote : lotes) {
            lote.pedido.simular = false;
            // Only this pass counts, since the simulated results of the first loop are dropped.
            feitas += suceder(base, lote.pedido, lote.regras).size();
        }
        app::showInformation(u("%1 regra(s) sucedida(s) a partir de %2 com as alíquotas recalculadas pelas novas "
                               "reduções; %3 não puderam ser sucedidas nesse dia e ficaram como estavam.")
                                 .arg(feitas)
                                 .arg(quando)
                                 .arg(recusadas));
    } catch (const SucessaoRecusada& e) {
        app::showWarning(u("Não foi possível suceder as regras afetadas. Regra %1: %2.\nNenhuma regra foi sucedida.")
                             .arg(QString::number(e.regra, 'f', 0))
                             .arg(u(e.motivo)));
        app::abortSilently();
    }
}

// Runs as a chain of early exits: file, reading, publication date, comparison, dialog. A cancelled
// or refused step returns before the dialog opens, and only an accepted dialog leads to the
// re-read and the offer of a succession.
void TF_ParametrosIBS_CBS_IS::Btn_AtualizarTabelaCClassTribClick() {
    QString caminho;
    {
        // The program's own file dialog: the same on every desktop.
        QFileDialog escolha(this, u("Tabela cClassTrib (JSON do portal ou TSV)"), QDir::homePath(),
                            u("Tabelas cClassTrib (*.json *.tsv *.txt);;Todos os arquivos (*)"));
        escolha.setObjectName("Dlg_ArquivoTabela");
        escolha.setOption(QFileDialog::DontUseNativeDialog);
        // One existing file can be chosen, so front() below is the whole selection.
        escolha.setFileMode(QFileDialog::ExistingFile);
        if (escolha.exec() != QDialog::Accepted || escolha.selectedFiles().isEmpty()) return;
        caminho = escolha.selectedFiles().front();
    }
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        app::showWarning(u("Não foi possível ler o arquivo ") + caminho + ".");
        return;
    }
    // The reader gets a view into these bytes, not a copy, so they must live at least until
    // lerTabelaOficial() returns.
    const QByteArray conteudo = arquivo.readAll();

    taxparams::TabelaOficial tabela;
    try {
        tabela = taxparams::lerTabelaOficial(QFileInfo(caminho).fileName().toStdString(),
                                             std::string_view(conteudo.constData(), size_t(conteudo.size())));
    } catch (const taxparams::TabelaInvalida& e) {
        app::showWarning(u("A tabela foi recusada; nada foi gravado.\n") + u(e.what()));
        return;
    }
    // Asked only when the reader found no date in the file. From here on the table has a date,
    // which the comparison receives with it.
    if (!tabela.publicacao) {
        QInputDialog pergunta(this);
        pergunta.setObjectName("Dlg_PublicacaoTabela");
        pergunta.setWindowTitle(u("Data de publicação"));
        pergunta.setLabelText(u("A tabela TSV não traz a data de publicação.\nData de publicação (dd/mm/aaaa):"));
        if (pergunta.exec() != QDialog::Accepted) return;
        db::DateTime dia;
        const std::string texto = pergunta.textValue().trimmed().toStdString();
        // The length test makes day and month two digits and the year four: "1/1/2026" has 8
        // characters and is refused before parsing, while "01/01/2026" has 10 and goes on to
        // parse().
        if (texto.size() != 10 || !db::DateTime::parse(texto, dia)) {
            app::showWarning(u("Data de publicação inválida: ") + pergunta.textValue() + u(" (dd/mm/aaaa)."));
            return;
        }
        tabela.publicacao = dia;
    }

    taxparams::Revisao revisao;
    try {
        revisao = taxparams::revisarTabela(session::kDatabaseName, tabela, 100);
    } catch (const taxparams::TabelaInvalida& e) {
        app::showWarning(u("A tabela foi recusada; nada foi gravado.\n") + u(e.what()));
        return;
    }
    // A table equal to the database ends here, so the dialog is never shown for an empty
    // difference.
    if (revisao.diferenca.vazia()) {
        app::showInformation(u("A tabela %1 não muda nada: o banco já tem esta tabela.").arg(u(tabela.origem)));
        return;
    }
    // The rules that copied a reduction the table changes are offered a
    // succession once the table is applied.
    std::vector<taxparams::CodigoAfetado> reduzidos;
    // The codes, the count and the date are taken out now because revisao is moved into the dialog
    // below and must not be read after that.
    for (const taxparams::CodigoAfetado& c : revisao.codigosAfetados)
        if (c.motivo == kReducaoAlterada) reduzidos.push_back(c);
    // The counts come from a separate list of the revision. Entries of 12 and 8 rules with this
    // reason make the question speak of 20.
    int64_t comReducaoAlterada = 0;
    for (const taxparams::RegrasAfetadas& a : revisao.afetadas)
        if (a.motivo == kReducaoAlterada) comReducaoAlterada += a.quantidade;
    const db::DateTime dia = revisao.publicacao;
    bool aplicada = false;
    {
        TF_ParametrosIBS_CBS_IS_Tabela dialogo(this, std::move(revisao));
        aplicada = dialogo.exec() == QDialog::Accepted;
    }
    if (!aplicada) return;
    // The list is read again before the question, so it shows the new codes even when the
    // succession is declined.
    ReabrirMantendoPosicao(Qr_cClassiTrib);
    // With no rule counted the question is not asked at all, as the test on the count comes first.
    if (comReducaoAlterada > 0 &&
        app::confirm(u("%1 regra(s) copiaram reduções que esta tabela alterou. Deseja sucedê-las a partir de %2, "
                       "com as alíquotas recalculadas pelas novas reduções?")
                         .arg(comReducaoAlterada)
                         .arg(u(dia.toDisplay())),
                     app::MessageAnswer::No))
        sucederRegrasDeReducoesAlteradas(reduzidos, dia);
}
