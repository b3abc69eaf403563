// "Histórico": the changes the database recorded for the rules of one tax
// (taxparams/historico.h).
//
// The tab "Regra" lists the focused rule's changes, newest first: when, who,
// the operation and, one line per changed column, "antes → depois" in the
// grid's formats (rates with the tax's decimals, dates dd/mm/yyyy, the level,
// city, CNAE, NCM/NBS and classification by name or code and id). The tab
// "Alterações da aba" lists the tax's changes since a day (default: 30 days
// before the server's date), deletions included; "&Restaurar" brings the
// deleted rule of the selected line back under a new key of the tax's
// sequence, after the conflict check of a new rule. A refused restore changes
// nothing and says why; a restore ends the dialog with OK and regraRestaurada()
// names the new key.
//
// GUI thread only; each use creates its own dialog.
#pragma once

#include "forms/baseforms.h"
#include "taxparams/historico.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QTabWidget;
class QTableWidget;
class QToolButton;

class TF_ParametrosIBS_CBS_IS_Historico : public TFilter5 {
    Q_OBJECT
public:
    // idRegra 0: no rule focused (the tab "Regra" stays empty).
    TF_ParametrosIBS_CBS_IS_Historico(QWidget* tela, taxparams::Tributo tributo, double idRegra, std::string sequencia);

    std::optional<double> regraRestaurada() const { return restaurada_; }

    // ---- handlers
    void Btn_AtualizarClick();
    void Btn_RestaurarClick();
    void SpeedButton1Click(QObject* Sender) override;  // "&Sair"

    // ---- components
    QTabWidget* PgC_Historico = nullptr;
    QTableWidget* Grd_Regra = nullptr;  // Quando, Usuário, Operação, Coluna, Antes → Depois
    QLineEdit* Edt_Desde = nullptr;
    QToolButton* Btn_Atualizar = nullptr;
    QTableWidget* Grd_Aba = nullptr;  // Quando, Usuário, Operação, Regra, Coluna, Antes → Depois
    QToolButton* Btn_Restaurar = nullptr;

    // A value of a column as the rule grid shows it; "(vazio)" for none.
    QString valorNaGrade(const taxparams::ColunaDeRegra& coluna, const db::Variant& valor);

private:
    // Fills a grid with one line per changed column of each change (one line
    // for a change without columns); linhas_ maps the lines back to changes.
    void preencher(QTableWidget* grade, const std::vector<taxparams::Mudanca>& mudancas, bool comRegra,
                   std::vector<int>* linhas);

    taxparams::Tributo tributo_;
    double idRegra_;
    std::string sequencia_;
    std::vector<taxparams::Mudanca> daAba_;
    std::vector<int> linhasDaAba_;
    std::map<int64_t, QString> niveis_, cnaes_, classificacoes_;
    std::optional<double> restaurada_;
};
