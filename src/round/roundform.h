#pragma once
// What the windows of the collection round build alike: the look of the program's windows, a
// row of buttons, and a list grid over a query.
class QBoxLayout;
class QWidget;
class TADOQuery;
class TBitBtn;
class TDataSource;
class TDBGridEh;
class TForm;
struct TListLook;

namespace RoundForm {

// The component name, the caption (UTF-8) and the first size.
void Setup(TForm* form, const char* name, const char* caption, int width, int height);

// A button named `name` with `caption` (UTF-8), added to `row`.
TBitBtn* AddButton(QWidget* parent, QBoxLayout* row, const char* name, const char* caption);

// A grid named `name` listing `query` through a new data source named `sourceName` (the grid's
// DataSource()), set up as the program's lists are (SetupListGrid).
TDBGridEh* ListGrid(QWidget* parent, const char* name, TADOQuery* query, const char* sourceName,
                    const TListLook& look);

}  // namespace RoundForm
