#pragma once
// The basic settings window: adds, renames and deletes colleges, and shows the classes and the
// coded lists read-only on its second page. An MDI child of the main window, freed when closed.
#include <QString>
#include <cstdint>
#include <memory>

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

    QTabWidget* RzPageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QSplitter* RzSizePanel1Bar;  // the size bar of the panel on the left
    QWidget* RzSizePanel1;
    TPanel* Panel1;
    TPanel* Panel2;
    TLabel* Label1;
    TLabel* Label2;
    TEdit* Edit1;
    TEdit* Edit2;
    TBitBtn* BitBtn1;
    TBitBtn* BitBtn2;
    TBitBtn* BitBtn3;
    TBitBtn* BitBtn4;
    TDBGridEh* DBGridEh1;
    TDBGridEh* DBGridEh2;
    TRzTabControl* RzTabControl1;
    TADOQuery* ADOQuery1;
    TADOQuery* ADOQuery2;
    TADOQuery* ADOQuery3;
    TDataSource* DataSource1;
    TDataSource* DataSource2;
    TDosMove* DosMove1;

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
// 3: the fields hold a new college; 2: they hold the college CurrentID being modified; 0 until
// the window first opened. Both outlive the window.
extern std::uint8_t EditState;
extern QString CurrentID;
}  // namespace Unt_BaseInfo
