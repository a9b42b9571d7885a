#pragma once
// The window "参保人基本数据报盘": the history of submissions, the counts for the whole database
// (never submitted, changed and deleted since submitted) and the three submissions of the whole
// database. An MDI child of the main window, freed when closed.
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;
class TSaveDialog;

class TFrm_Submissions : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_Submissions(QWidget* parent = nullptr);

    TLabel* Label1;            // the counts
    TBitBtn* BitBtn1;          // 全部报盘
    TBitBtn* BitBtn2;          // 补录报盘
    TBitBtn* BitBtn3;          // 修改报盘
    TBitBtn* BitBtn4;          // 导  出 (the history)
    TBitBtn* BitBtn5;          // 退  出
    TDBGridEh* DBGridEh1;      // the history of submissions
    TDBGridEh* DBGridEh2;      // unseen: the columns every submission file has
    TADOQuery* ADOQuery1;      // the history
    TDataSource* DataSource1;  // ADOQuery1 to the grid
    TSaveDialog* SaveDialog1;  // the submission's or the history's file

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void BitBtn5Click(QObject* Sender);

  private:
    // The counts and the history read again.
    void Refresh();
};
