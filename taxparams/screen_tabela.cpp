// "Atualizar tabela cClassTrib..." on the general-parameters tab: a new
// official table chosen as a file, read, compared with the database and shown
// in its dialog before anything is written; once applied, the classification
// list is read again, so the rule grids offer the new codes at once.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Tabela.h"
#include "taxparams/tabela_oficial.h"

#include "platform/app/messages.h"
#include "session/database_name.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
QString u(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TF_ParametrosIBS_CBS_IS::Btn_AtualizarTabelaCClassTribClick() {
    QString caminho;
    {
        // The program's own file dialog: the same on every desktop.
        QFileDialog escolha(this, u("Tabela cClassTrib (JSON do portal ou TSV)"), QDir::homePath(),
                            u("Tabelas cClassTrib (*.json *.tsv *.txt);;Todos os arquivos (*)"));
        escolha.setObjectName("Dlg_ArquivoTabela");
        escolha.setOption(QFileDialog::DontUseNativeDialog);
        escolha.setFileMode(QFileDialog::ExistingFile);
        if (escolha.exec() != QDialog::Accepted || escolha.selectedFiles().isEmpty()) return;
        caminho = escolha.selectedFiles().front();
    }
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        app::showWarning(u("Não foi possível ler o arquivo ") + caminho + ".");
        return;
    }
    const QByteArray conteudo = arquivo.readAll();

    taxparams::TabelaOficial tabela;
    try {
        tabela = taxparams::lerTabelaOficial(QFileInfo(caminho).fileName().toStdString(),
                                             std::string_view(conteudo.constData(), size_t(conteudo.size())));
    } catch (const taxparams::TabelaInvalida& e) {
        app::showWarning(u("A tabela foi recusada; nada foi gravado.\n") + u(e.what()));
        return;
    }
    if (!tabela.publicacao) {
        QInputDialog pergunta(this);
        pergunta.setObjectName("Dlg_PublicacaoTabela");
        pergunta.setWindowTitle(u("Data de publicação"));
        pergunta.setLabelText(u("A tabela TSV não traz a data de publicação.\nData de publicação (dd/mm/aaaa):"));
        if (pergunta.exec() != QDialog::Accepted) return;
        db::DateTime dia;
        const std::string texto = pergunta.textValue().trimmed().toStdString();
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
    if (revisao.diferenca.vazia()) {
        app::showInformation(u("A tabela %1 não muda nada: o banco já tem esta tabela.").arg(u(tabela.origem)));
        return;
    }
    bool aplicada = false;
    {
        TF_ParametrosIBS_CBS_IS_Tabela dialogo(this, std::move(revisao));
        aplicada = dialogo.exec() == QDialog::Accepted;
    }
    if (aplicada) ReabrirMantendoPosicao(Qr_cClassiTrib);
}
