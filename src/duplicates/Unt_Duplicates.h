#pragma once
// The window of duplicate identity numbers: every registration whose identity number another
// registration has too, each number's registrations together, with college and class; exported
// like the registration list; a double-click asks for the row in the registration window. An
// MDI child of the main window, freed when closed.
#include <memory>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;
class TSaveDialog;
namespace Ui {
class TFrm_Duplicates;
}

class TFrm_Duplicates : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_Duplicates(QWidget* parent = nullptr);
    ~TFrm_Duplicates() override;

    TPanel* Panel1;            // the note and the buttons
    TLabel* Label1;            // what the list holds
    TBitBtn* BitBtn1;          // 导  出
    TBitBtn* BitBtn2;          // 退  出
    TDBGridEh* DBGridEh1;      // the registrations sharing a number
    TADOQuery* ADOQuery1;      // the list
    TDataSource* DataSource1;  // ADOQuery1 to the grid
    TSaveDialog* SaveDialog1;  // the export's file

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void DBGridEh1DblClick(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);

  Q_SIGNALS:
    // A row was double-clicked: the registration `id` in class `classId` of college `collegeId`,
    // for the registration window to load.
    void OpenRegistration(const QString& collegeId, const QString& classId, const QString& id);

  private:
    std::unique_ptr<Ui::TFrm_Duplicates> ui_;
};

extern TFrm_Duplicates* Frm_Duplicates;
