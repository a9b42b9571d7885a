#pragma once
// The window "导入全校": the collection copies of a whole school, chosen as a folder or as
// several files, each listed with its college and classes, whether it was made from this
// database and what merging it would do; "导  入" merges them one after another after one backup,
// so that the undo of the last import takes the whole school back, and each line then says what
// was done or why the copy was refused. A modal dialog of the main window.
#include <QList>
#include <QStringList>

#include "dataimport/merge.h"
#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class QProgressBar;
class TDBGridEh;

class TFrm_SchoolImport : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_SchoolImport(QWidget* parent = nullptr);

    TLabel* Label1;              // how many copies, and how the import ended
    TBitBtn* BitBtn1;            // 选择文件夹
    TBitBtn* BitBtn2;            // 选择文件
    TBitBtn* BitBtn3;            // 导  入
    TBitBtn* BitBtn4;            // 退  出
    TDBGridEh* DBGridEh1;        // one line per copy
    QProgressBar* ProgressBar1;  // rows merged of every copy
    TADOQuery* ADOQuery1;        // the lines, for the grid
    TDataSource* DataSource1;    // ADOQuery1 to the grid

    void FormCreate();
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BitBtn1Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void BitBtn4Click(QObject* Sender);

    // Lists the copies at `paths` as the two choosing buttons do.
    void ListCopies(const QStringList& paths);

    // One copy as its line shows it.
    struct Copy {
        QString path;
        QString colleges;  // of the copy's classes
        QString classes;
        int rows = -1;  // registrations in the copy; -1 when it could not be read
        bool fromThis = false;
        bool ready = false;   // opened, and not merged yet
        TMergeCounts counts;  // what the merge would do, then what it did
        QString state;        // what would be done, what was done, or why not
    };
    const QList<Copy>& Copies() const { return copies_; }

  private:
    // The lines shown again from copies_; keeps the grid on `row`.
    void ShowCopies(int row = 0);

    QList<Copy> copies_;
    bool busy_ = false;
    // The password that opened a sealed copy last, tried first for the next one; in memory only,
    // while the window is open.
    QString password_;
};
