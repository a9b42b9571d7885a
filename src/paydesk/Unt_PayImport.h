#pragma once
// The dialog "导入缴费名单": the bank's or payment platform's list of a year read, every row shown
// with its verdict before anything is written, the ready rows written after the backup a merge
// makes, and the refused ones saved with their reasons. Shown modally from 人员缴费.
#include <QAbstractTableModel>

#include "payments/paylist.h"
#include "platform/controls/form.h"

class QTableView;
class TOpenDialog;
class TSaveDialog;

class TPayListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetCheck(const PayList::Check* check, bool written);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const PayList::Check* check_ = nullptr;
    bool written_ = false;
};

class TFrm_PayImport : public TForm {
    Q_OBJECT
  public:
    TFrm_PayImport(int year, QWidget* parent = nullptr);

    TLabel* Label1;            // the file and the counts
    TBitBtn* BitBtn1;          // 选择文件
    TBitBtn* BitBtn2;          // 导  入
    TBitBtn* BitBtn3;          // 导出未导入的行
    TBitBtn* BitBtn4;          // 退  出
    QTableView* TableView1;    // every row with its verdict
    TOpenDialog* OpenDialog1;  // the list
    TSaveDialog* SaveDialog1;  // the refused rows

    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);

    // Reads and checks `path`; false after a message.
    bool Load(const QString& path);
    const PayList::Check& Checked() const { return check_; }

  private:
    void ShowCounts();

    int year_;
    QString path_;
    TSheet sheet_;
    int header_ = -1;
    PayList::Check check_;
    bool written_ = false;
    TPayListModel model_;
};
