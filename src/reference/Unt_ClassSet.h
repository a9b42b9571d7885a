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

    TLabel* Label1;
    TLabel* Label2;
    TComboBox* ComboBox1;
    TEdit* Edit1;
    TBitBtn* BitBtn1;
    TADOQuery* ADOQuery1;

    void FormCreate();
    void BitBtn1Click(QObject* Sender);

  private:
    std::unique_ptr<Ui::TFrm_ClassSet> ui_;
};

extern TFrm_ClassSet* Frm_ClassSet;
