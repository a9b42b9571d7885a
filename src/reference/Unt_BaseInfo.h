#pragma once
// The basic settings window: adds, renames and deletes colleges, and shows the classes and the
// coded lists read-only on its second page. An MDI child of the main window, freed when closed.
#include <QString>
#include <memory>

#include "formsupport/entryfields.h"
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class QSplitter;
class QTabWidget;
class TColumnEh;
class TDBGridEh;
class TDosMove;
class TRzTabControl;
namespace Ui {
class TFrm_BaseInfo;
}

class TFrm_BaseInfo : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_BaseInfo(QWidget* parent = nullptr);
    ~TFrm_BaseInfo() override;

    QTabWidget* RzPageControl1;    // the two pages
    QWidget* TabSheet1;            // 学院设定
    QWidget* TabSheet2;            // 系统参数列表
    QSplitter* RzSizePanel1Bar;    // the size bar of the panel on the left
    QWidget* RzSizePanel1;         // the entry side of the first page
    TPanel* Panel1;                // the college fields
    TPanel* Panel2;                // the buttons
    TLabel* Label1;                // 学院名称
    TLabel* Label2;                // 系标识
    TEdit* Edit1;                  // 学院名称
    TEdit* Edit2;                  // 系标识
    TBitBtn* BitBtn1;              // 保  存
    TBitBtn* BitBtn2;              // 取  消
    TBitBtn* BitBtn3;              // 删  除
    TBitBtn* BitBtn4;              // 退  出
    TDBGridEh* DBGridEh1;          // the colleges
    TDBGridEh* DBGridEh2;          // the classes or a coded list, by the tab chosen
    TRzTabControl* RzTabControl1;  // chooses the list of DBGridEh2
    TADOQuery* ADOQuery1;          // the colleges shown
    TADOQuery* ADOQuery2;          // the saves and deletions
    TADOQuery* ADOQuery3;          // the list of the second page
    TDataSource* DataSource1;      // ADOQuery1 to DBGridEh1
    TDataSource* DataSource2;      // ADOQuery3 to DBGridEh2
    TDosMove* DosMove1;            // Enter moves to the next field

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void DBGridEh1DblClick(QObject* Sender);
    void DBGridEh2TitleBtnClick(QObject* Sender, int ACol, TColumnEh* Column);
    void RzTabControl1Change(QObject* Sender);

  private:
    // Clears CurrentID and the fields and returns to adding; the college list reloaded first.
    void BackToAdding(bool reloadList);

    std::unique_ptr<Ui::TFrm_BaseInfo> ui_;
};

extern TFrm_BaseInfo* Frm_BaseInfo;

namespace Unt_BaseInfo {
// Add: the fields hold a new college; Modify: they hold the college CurrentID; None until the
// window first opened. Both outlive the window.
extern TEditState EditState;
extern QString CurrentID;
}  // namespace Unt_BaseInfo
