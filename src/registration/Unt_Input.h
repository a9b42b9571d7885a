#pragma once
// The registration window: enters and corrects the insured students one at a time, lists them
// by college, class and person category, deletes them, exports the list and opens the import.
// An MDI child of the main window, freed when closed.
#include <QString>
#include <functional>
#include <memory>

#include "formsupport/entryfields.h"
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

    TPanel* Panel1;            // the upper part: selections, entry fields, buttons
    TPanel* Panel2;            // holds the address field
    TPanel* Panel3;            // holds the entry panels
    TPanel* Panel4;            // the selections; cleared when the window opens
    TPanel* Panel5;            // name, identity number, telephone; cleared after a save
    TPanel* Panel6;            // the buttons
    TLabel* Label1;            // 请选择学院
    TLabel* Label2;            // 选择所在班级
    TLabel* Label3;            // 户籍所属城区
    TLabel* Label4;            // 人员类别
    TLabel* Label5;            // 身份情况
    TLabel* Label6;            // 输 入 法
    TLabel* Label7;            // 姓名
    TLabel* Label8;            // 身份证号
    TLabel* Label9;            // 联系电话
    TLabel* Label10;           // 详细地址
    TComboBox* ComboBox1;      // 班级 (a typed name adds the class)
    TComboBox* ComboBox2;      // 户籍所属城区
    TComboBox* ComboBox3;      // 人员类别 (also filters the list)
    TComboBox* ComboBox4;      // 身份情况
    TComboBox* ComboBox5;      // 输入法
    TComboBox* ComboBox6;      // 学院 (filters the list)
    TCheckBox* CheckBox1;      // 设定是否清空详细家庭地址 (ticked: the address is kept)
    TEdit* Edit1;              // 姓名
    TEdit* Edit2;              // 身份证号
    TEdit* Edit3;              // 联系电话
    TEdit* Edit4;              // 详细地址
    TBitBtn* BitBtn1;          // 保  存
    TBitBtn* BitBtn2;          // 取  消
    TBitBtn* BitBtn3;          // 删  除
    TBitBtn* BitBtn4;          // 数据导入
    TBitBtn* BitBtn5;          // 退  出
    TBitBtn* BitBtn6;          // 全部报盘
    TBitBtn* BitBtn7;          // 补录报盘 (hidden)
    TBitBtn* BitBtn8;          // 修改报盘 (hidden)
    TBitBtn* BitBtn9;          // 打  印
    TDBGridEh* DBGridEh1;      // the registration list
    TADOQuery* ADOQuery1;      // the list shown in the grid
    TADOQuery* ADOQuery2;      // the saves, deletions and class lookups
    TDataSource* DataSource1;  // ADOQuery1 to the grid
    TDosMove* DosMove1;        // Enter moves to the next field
    TSaveDialog* SaveDialog1;  // the export file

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
    void BitBtn7Click(QObject* Sender);
    void BitBtn8Click(QObject* Sender);
    void BitBtn9Click(QObject* Sender);

    // Shows the registration `id` of class `classId` in college `collegeId` as a user would
    // reach it: college and class chosen and listed, the row current and loaded for correction.
    void OpenRegistration(const QString& collegeId, const QString& classId, const QString& id);

  private:
    // Ready for the next person: fields emptied, the address kept while CheckBox1 is ticked, the
    // list run again in place. Shared by cancel and a successful save.
    void ResetEntry();
    // Fills the entry fields from a registration's columns (`field` gives each by name), for
    // correction.
    void LoadEntries(const std::function<QString(const char*)>& field);
    // Builds the list statement from the condition and runs it on the grid's query.
    void ListRegistrations(const QString& condition);
    QString listCondition_ =
        QStringLiteral(" Where 1=1 ");  // of the list shown, for the submissions
    // The classes of the college selected in ComboBox6, "全部内容" first.
    void FillClassesOfCollege(const QString& collegeCode);
    // The save's checks in order; false after the first failure was shown.
    bool CheckEntries();
    // Whether to save `number` when another registration has it already: the clerk is asked.
    // A correction that keeps its own number is not. False leaves the focus in the number.
    bool SaveDespiteNumber(const QString& number);
    // After a save: ComboBox1 shows the class it went into, refilled when the save added it.
    void ShowSavedClass(const QString& collegeCode, const QString& classKey, bool added);

    std::unique_ptr<Ui::TFrm_Input> ui_;
};

extern TFrm_Input* Frm_Input;

namespace Unt_Input {
// Add: the fields hold a new registration; Modify: they hold the registration CurrentID; None
// until the window first opened. Both outlive the window.
extern TEditState EditState;
extern QString CurrentID;
// The row version CurrentID had when it was loaded: a save changes it only while it still has it.
extern QString CurrentVersion;
}  // namespace Unt_Input
