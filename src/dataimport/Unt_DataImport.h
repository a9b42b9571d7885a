#pragma once
// The import dialog: opens another database file of the same schema read-only, lists every
// registration it holds and merges them into the program's own database. Modal; closing only
// hides it, so it keeps its source, rows and buttons between openings.
#include <memory>

#include "dataimport/importsource.h"
#include "dataimport/merge.h"
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class QProgressBar;
class TBitBtn;
class TDBGridEh;
class TEdit;
class TLabel;
class TOpenDialog;
class TPanel;

namespace Ui {
class TFrm_DataImport;
}

class TFrm_DataImport : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_DataImport(QWidget* parent = nullptr);
    ~TFrm_DataImport() override;

    TPanel* Panel1;                  // the source file and the buttons
    TLabel* Label1;                  // 打开数据文件
    TEdit* Edit1;                    // the source file name
    TBitBtn* BitBtn1;                // 选择并打开
    TBitBtn* BitBtn2;                // 导  入
    TBitBtn* BitBtn3;                // 退  出
    TLabel* Label2;                  // what the merge would do or did, or why a file was refused
    TDBGridEh* DBGridEh1;            // the registrations of the source
    QProgressBar* ProgressBar1;      // the merge's progress
    TOpenDialog* OpenDialog1;        // chooses the source
    TADOConnection* ADOConnection1;  // the source file, read-only
    TADOQuery* ADOQuery1;            // the source's registrations
    TADOQuery* ADOQuery2;            // the merge's statements on the target
    TDataSource* DataSource1;        // ADOQuery1 to the grid

    void FormCreate();
    void BitBtn1Click();
    void BitBtn2Click();
    // What a merge ended with, said in the window.
    void ShowMergeResult(const TMergeResult& result);
    void BitBtn3Click();

  private:
    // Refuses the chosen source: the message, the reason under the buttons, nothing to merge.
    void RefuseSource(const QString& message, const QString& reason);

    std::unique_ptr<Ui::TFrm_DataImport> ui_;
    TImportSource source_;
};

extern TFrm_DataImport* Frm_DataImport;
