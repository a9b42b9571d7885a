#pragma once
// The window that imports a class list from a spreadsheet: reads the file, shows how its columns
// were matched (the clerk may change that) and every row with its verdict before anything is
// written, writes the ready rows, and saves the others for the class monitor. An MDI child of
// the main window, freed when closed.
#include <QAbstractTableModel>
#include <array>
#include <memory>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"
#include "sheetimport/sheetcheck.h"

class QProgressBar;
class QTableView;
class QTimer;
class TOpenDialog;
class TSaveDialog;
namespace Ui {
class TFrm_SheetImport;
}

// The rows of a checked list as the preview grid shows them.
class TSheetPreviewModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetCheck(const TSheetCheck* check, bool written);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const TSheetCheck* check_ = nullptr;
    bool written_ = false;
};

class TFrm_SheetImport : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_SheetImport(QWidget* parent = nullptr);
    ~TFrm_SheetImport() override;

    TPanel* Panel1;              // the file, the college and class, the matching, the counts
    TPanel* Panel2;              // the buttons
    TLabel* Label1;              // 表格文件
    TLabel* Label2;              // 工作表
    TLabel* Label3;              // 学院
    TLabel* Label4;              // 班级
    TLabel* Label14;             // the counts line, and the columns the list lacks
    TLabel* Label15;             // what the choices for missing columns are for
    TEdit* Edit1;                // the file read; Enter reads the file typed
    TComboBox* ComboBox1;        // the sheet of the file
    TComboBox* ComboBox2;        // 学院 for a list without college column
    TComboBox* ComboBox3;        // 班级 for a list without class column (a typed name adds it)
    TComboBox* ComboBox4;        // the column of 姓名 ...
    TComboBox* ComboBox5;        // 身份证号
    TComboBox* ComboBox6;        // 联系电话
    TComboBox* ComboBox7;        // 详细地址
    TComboBox* ComboBox8;        // 学院
    TComboBox* ComboBox9;        // 班级
    TComboBox* ComboBox10;       // 人员类别
    TComboBox* ComboBox11;       // 身份情况
    TComboBox* ComboBox12;       // ... and of 户籍所属城区
    TComboBox* ComboBox13;       // 人员类别 for a list without its column
    TComboBox* ComboBox14;       // 身份情况 for a list without its column
    TComboBox* ComboBox15;       // 户籍所属城区 for a list without its column
    TComboBox* ComboBox16;       // the title row, one entry per top row of the sheet
    TBitBtn* BitBtn1;            // 选择文件
    TBitBtn* BitBtn2;            // 导  入
    TBitBtn* BitBtn3;            // 导出未导入的行
    TBitBtn* BitBtn4;            // 退  出
    QTableView* TableView1;      // every row with its verdict
    QProgressBar* ProgressBar1;  // rows written
    TOpenDialog* OpenDialog1;    // the list to read
    TSaveDialog* SaveDialog1;    // the rows not imported
    TADOQuery* ADOQuery1;        // checks and writes
    QTimer* Timer1;              // a class name typed is checked once typing pauses

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BitBtn1Click(QObject* Sender);        // 选择文件
    void ComboBox1Change(QObject* Sender);     // another sheet: read it
    void ComboBox2Change(QObject* Sender);     // another college: its classes, the rows again
    void ComboBox3Change(QObject* Sender);     // a class typed: the rows again once typing pauses
    void ComboBox4Change(QObject* Sender);     // every column box
    void ComboBox13Change(QObject* Sender);    // a value for a missing column: the rows again
    void ComboBox16Change(QObject* Sender);    // another title row: its titles matched
    void Edit1ReturnPressed(QObject* Sender);  // Enter in the file name: read that file
    void BitBtn2Click(QObject* Sender);        // 导  入
    void BitBtn3Click(QObject* Sender);        // 导出未导入的行
    void BitBtn4Click(QObject* Sender);        // 退  出

    // Opens a list as the file button does after its dialog.
    void OpenList(const QString& path);
    const TSheetCheck& Check() const { return check_; }

  private:
    std::array<TComboBox*, kSheetFieldCount> ColumnBoxes() const;
    void ReadSheetAt(int index);
    void ShowColumns();
    void ShowTitleRows();
    // Checks every row again with the matching and the choices shown.
    void CheckRows();
    void CheckIfPending();
    void ShowCounts(const QString& missing);
    void Clear();

    std::unique_ptr<Ui::TFrm_SheetImport> ui_;
    TSheetPreviewModel model_;
    QString path_;
    TSheet sheet_;
    int header_ = -1;
    TColumnMap columns_{};
    TSheetCheck check_;
    bool written_ = false;
};

extern TFrm_SheetImport* Frm_SheetImport;
