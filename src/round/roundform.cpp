/*
 * Small helpers that create or name the parts of windows laid out in code, leaving the wiring of
 * events to the caller.
 */
#include "round/roundform.h"

#include <QBoxLayout>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"
#include "platform/grid/listgrid.h"

namespace RoundForm {

void Setup(TForm* form, const char* name, const char* caption, int width, int height) {
    form->setObjectName(QString::fromLatin1(name));
    form->setCaption(QString::fromUtf8(caption));
    form->resize(width, height);
}

TBitBtn* AddButton(QWidget* parent, QBoxLayout* row, const char* name, const char* caption) {
    auto* b = new TBitBtn(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCaption(QString::fromUtf8(caption));
    // The layout only places the button; its parent owns it.
    row->addWidget(b);
    return b;
}

TDBGridEh* ListGrid(QWidget* parent, const char* name, TADOQuery* query, const char* sourceName,
                    const TListLook& look) {
    auto* grid = new TDBGridEh(parent);
    grid->setObjectName(QString::fromLatin1(name));
    // The grid is returned without a place in any layout, so the caller has to add it.
    SetupListGrid(grid, query, parent, QString::fromLatin1(sourceName), look);
    return grid;
}

}  // namespace RoundForm
