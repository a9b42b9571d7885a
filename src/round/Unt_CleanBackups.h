#pragma once
// The window "清理备份": the copies kept before merges in Data/backup, each with its time and
// counts; "清  理" removes those older than the last submission, or all but the newest, after a
// question naming how many files and how much room they take, their bytes overwritten first.
// A modal dialog of the main window.
#include <QDateTime>
#include <QList>

#include "backup/backup.h"
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TDBGridEh;

class TFrm_CleanBackups : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_CleanBackups(QWidget* parent = nullptr);

    TLabel* Label1;            // how many copies, their room, the last submission
    TComboBox* ComboBox1;      // which copies go
    TBitBtn* BitBtn1;          // 清  理
    TBitBtn* BitBtn2;          // 退  出
    TDBGridEh* DBGridEh1;      // one line per copy
    TADOQuery* ADOQuery1;      // the lines, for the grid
    TDataSource* DataSource1;  // ADOQuery1 to the grid

    void FormCreate();
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);

    const QList<TBackupCopy>& Backups() const { return backups_; }
    // The copies the choice of ComboBox1 removes.
    QList<TBackupCopy> Chosen() const;

  private:
    // Reads the copies and the time of the last submission again and shows them.
    void ShowBackups();

    QList<TBackupCopy> backups_;
    QDateTime lastSubmission_;  // invalid: nothing was submitted yet
};
