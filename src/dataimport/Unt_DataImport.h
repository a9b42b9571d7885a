#pragma once
// The import dialog: opens another database file of the same schema read-only, lists every
// registration it holds and merges them into the program's own database. Modal; closing only
// hides it, so it keeps its source, rows and buttons between openings.
#include <memory>

#include "dataimport/importsource.h"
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

    TPanel* Panel1;
    TLabel* Label1;
    TEdit* Edit1;
    TBitBtn* BitBtn1;
    TBitBtn* BitBtn2;
    TBitBtn* BitBtn3;
    TDBGridEh* DBGridEh1;
    QProgressBar* ProgressBar1;
    TOpenDialog* OpenDialog1;
    TADOConnection* ADOConnection1;
    TADOQuery* ADOQuery1;
    TADOQuery* ADOQuery2;
    TDataSource* DataSource1;

    void FormCreate();
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

  private:
    std::unique_ptr<Ui::TFrm_DataImport> ui_;
    TImportSource source_;
};

extern TFrm_DataImport* Frm_DataImport;
