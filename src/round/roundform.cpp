/*
 * Sets a window's name, font and size and builds its buttons and list grids in code, leaving their
 * events to the caller.
 */
#include "round/roundform.h"

#include <QBoxLayout>
#include <QFont>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"
#include "platform/grid/dbgrideh.h"

namespace RoundForm {

void Setup(TForm* form, const char* name, const char* caption, int width, int height) {
    form->setObjectName(QString::fromLatin1(name));
    form->setCaption(QString::fromUtf8(caption));
    QFont font(QStringLiteral("宋体"));
    // Pixels rather than points, so the text height does not follow the screen's DPI setting.
    font.setPixelSize(12);
    form->setFont(font);
    form->resize(width, height);
}

TBitBtn* AddButton(QWidget* parent, QBoxLayout* row, const char* name, const char* caption) {
    auto* b = new TBitBtn(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCaption(QString::fromUtf8(caption));
    row->addWidget(b);
    return b;
}

TDBGridEh* ListGrid(QWidget* parent, const char* name, TADOQuery* query, const char* sourceName) {
    // The source gets the same parent as the grid, so the caller has to delete neither of them.
    auto* source = new TDataSource(parent);
    source->setObjectName(QString::fromLatin1(sourceName));
    source->SetDataSet(query);
    auto* grid = new TDBGridEh(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->SetDataSource(source);
    grid->SetShowIndicator(true);
    grid->SetShowRecNo(true);
    grid->SetOddRowColor(clMoneyGreen);
    return grid;
}

}  // namespace RoundForm
