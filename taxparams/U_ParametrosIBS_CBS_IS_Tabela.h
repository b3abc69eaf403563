// "Atualizar tabela cClassTrib...": the difference a new official table makes
// (taxparams/tabela_oficial.h), shown before anything is written.
//
// Tabs: the codes added, ended (with the end they get) and changed (one line
// per field, before and after), the CSTs, and the rules of both taxes that use
// an ended code or one whose reductions change, with their count per code
// (those rules are listed, never changed). "Aplicar" applies the table in one
// transaction; a table published before the one applied last is applied only
// when the user confirms. "Cancelar" writes nothing. The dialog ends with OK
// once the table is applied.
//
// GUI thread only; each use creates its own dialog.
#pragma once

#include "taxparams/tabela_oficial.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TF_ParametrosIBS_CBS_IS_Tabela : public QDialog {
    Q_OBJECT
public:
    TF_ParametrosIBS_CBS_IS_Tabela(QWidget* tela, taxparams::Revisao revisao);

    // ---- handlers
    void Btn_AplicarClick();

    // ---- components
    QLabel* Txt_Resumo = nullptr;
    QTabWidget* PgC_Diferenca = nullptr;
    QTableWidget* Grd_Incluidos = nullptr;   // cClassTrib, Nome, CST, Tipo, pRedIBS, pRedCBS, Início, Fim
    QTableWidget* Grd_Encerrados = nullptr;  // cClassTrib, Nome, Fim da vigência antes, depois
    QTableWidget* Grd_Alterados = nullptr;   // cClassTrib, Nome, Campo, Antes, Depois
    QTableWidget* Grd_CST = nullptr;         // CST, Mudança, Campo, Antes, Depois
    QTableWidget* Grd_Afetadas = nullptr;    // Tributo, cClassTrib, Motivo, Regras, Chaves
    QPushButton* Btn_Aplicar = nullptr;
    QPushButton* Btn_Cancelar = nullptr;

    // A value as the dialog shows it: dates dd/mm/yyyy, reductions with a
    // decimal comma, flags "Sim"/"Não", "(vazio)" for none.
    static QString valor(const std::string& campo, const db::Variant& v);

private:
    taxparams::Revisao revisao_;
};
