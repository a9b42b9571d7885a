#pragma once
// The class setup dialog: adds a class to a chosen college. Modal, created once; closing only
// hides it, so the next opening shows what was typed and chosen last.
#include <memory>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"

namespace Ui {
class TFrm_ClassSet;
}

class TFrm_ClassSet : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_ClassSet(QWidget* parent = nullptr);
    ~TFrm_ClassSet() override;

    TLabel* Label1;        // 设定班级名称
    TLabel* Label2;        // 选择学院名称
    TComboBox* ComboBox1;  // 学院
    TEdit* Edit1;          // 班级名称
    TBitBtn* BitBtn1;      // 确  定
    TADOQuery* ADOQuery1;  // the check and the insert

    void FormCreate();
    void BitBtn1Click(QObject* Sender);

  private:
    std::unique_ptr<Ui::TFrm_ClassSet> ui_;
};

extern TFrm_ClassSet* Frm_ClassSet;
