#pragma once
// The registration window: enters and corrects the insured students one at a time, lists them
// by college, class and person category, deletes them, exports the list and opens the import.
// An MDI child of the main window, freed when closed.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;
class TDosMove;
class TSaveDialog;
namespace Ui {
class TFrm_Input;
}

class TFrm_Input : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_Input(QWidget* parent = nullptr);
    ~TFrm_Input() override;

    TPanel* Panel1;
    TPanel* Panel2;
    TPanel* Panel3;
    TPanel* Panel4;
    TPanel* Panel5;
    TPanel* Panel6;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TLabel* Label6;
    TLabel* Label7;
    TLabel* Label8;
    TLabel* Label9;
    TLabel* Label10;
    TComboBox* ComboBox1;
    TComboBox* ComboBox2;
    TComboBox* ComboBox3;
    TComboBox* ComboBox4;
    TComboBox* ComboBox5;
    TComboBox* ComboBox6;
    TCheckBox* CheckBox1;
    TEdit* Edit1;
    TEdit* Edit2;
    TEdit* Edit3;
    TEdit* Edit4;
    TBitBtn* BitBtn1;
    TBitBtn* BitBtn2;
    TBitBtn* BitBtn3;
    TBitBtn* BitBtn4;
    TBitBtn* BitBtn5;
    TBitBtn* BitBtn6;
    TBitBtn* BitBtn7;
    TBitBtn* BitBtn8;
    TDBGridEh* DBGridEh1;
    TADOQuery* ADOQuery1;
    TADOQuery* ADOQuery2;
    TDataSource* DataSource1;
    TDosMove* DosMove1;
    TSaveDialog* SaveDialog1;

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ComboBox6Change(QObject* Sender);
    void ComboBox1CloseUp(QObject* Sender);
    void ComboBox5Change(QObject* Sender);
    void CheckBox1Click(QObject* Sender);
    void Edit1Enter(QObject* Sender);
    void Edit3KeyPress(QObject* Sender, char16_t& Key);
    void DBGridEh1DblClick(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void BitBtn5Click(QObject* Sender);
    void BitBtn6Click(QObject* Sender);

  private:
    // Ready for the next person: fields emptied, the address kept while CheckBox1 is ticked, the
    // list run again in place. Shared by cancel and a successful save.
    void ResetEntry();
    // Builds the list statement from the condition and runs it on the grid's query.
    void ListRegistrations(const QString& condition);
    // The classes of the college selected in ComboBox6, "全部内容" first.
    void FillClassesOfCollege(const QString& collegeCode);
    // The save's checks in order; false after the first failure was shown.
    bool CheckEntries();
    // The key of the class named in ComboBox1 for the college, created there when it is missing;
    // empty when a statement failed.
    QString ClassKey(const QString& collegeCode, const QString& className);

    std::unique_ptr<Ui::TFrm_Input> ui_;
};

extern TFrm_Input* Frm_Input;

namespace Unt_Input {
// 3: the fields hold a new registration; 2: they hold the registration CurrentID being modified;
// 0 until the window first opened. Both outlive the window.
extern std::uint8_t EditState;
extern QString CurrentID;
}  // namespace Unt_Input
