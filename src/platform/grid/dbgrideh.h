#pragma once
// The data grid: a table view over a model that reads the rows of the query behind its data
// source (nothing is copied into widgets), with columns, title buttons with sort markers, an
// indicator column with serial numbers, footer rows computed by a sum list, and a selection.
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ado/ado.h"

class QTableView;
class TDBGridEh;
class TDBGridEhModel;
class TDBGridEhHeader;
class TDBGridEhFooterStrip;

enum TSortMarkerEh { smNoneEh, smDownEh, smUpEh };

enum TFooterValueType { fvtNon, fvtSum, fvtAvg, fvtCount, fvtFieldValue, fvtStaticText };

class TColumnFooterEh {
  public:
    TFooterValueType ValueType = fvtNon;
    QString Value;  // the text of fvtStaticText
};

// The footers of a column, one per footer row; row n shows item n when there is one, and the
// column's default footer otherwise.
class TColumnFootersEh {
  public:
    explicit TColumnFootersEh(TDBGridEh* grid) : grid_(grid) {}
    int Count() const { return int(items_.size()); }
    TColumnFooterEh* Items(int index) const { return items_.at(std::size_t(index)).get(); }
    TColumnFooterEh* Add();
    TColumnFooterEh* Insert(int index);  // index 0..Count()
    void Clear();

  private:
    TDBGridEh* grid_;
    std::vector<std::unique_ptr<TColumnFooterEh>> items_;
};

class TColumnTitleEh {
  public:
    explicit TColumnTitleEh(TDBGridEh* grid) : grid_(grid) {}
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    TSortMarkerEh SortMarker() const { return marker_; }
    void SetSortMarker(TSortMarkerEh marker);

  private:
    TDBGridEh* grid_;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    TSortMarkerEh marker_ = smNoneEh;
};

class TColumnEh {
  public:
    TColumnEh(TDBGridEh* grid, int index);
    TDBGridEh* Grid() const { return grid_; }
    int Index() const { return index_; }

    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    int Width() const;
    void SetWidth(int pixels);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    Qt::Alignment Alignment() const { return alignment_; }  // of the cells
    void SetAlignment(Qt::Alignment alignment);

    TColumnTitleEh& Title() { return title_; }
    const TColumnTitleEh& Title() const { return title_; }
    TColumnFooterEh& Footer() { return footer_; }
    const TColumnFooterEh& Footer() const { return footer_; }
    TColumnFootersEh& Footers() { return footers_; }
    const TColumnFootersEh& Footers() const { return footers_; }
    // The footer shown on footer row `row`.
    const TColumnFooterEh& FooterOfRow(int row) const;

  private:
    TDBGridEh* grid_;
    int index_;
    QString fieldName_;
    int width_ = 64;
    bool visible_ = true;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    TColumnTitleEh title_;
    TColumnFooterEh footer_;
    TColumnFootersEh footers_;
};

// A column as a form declares it.
struct TColumnDefEh {
    const char* fieldName;
    const char* caption;  // UTF-8
    int width;
    Qt::Alignment titleAlignment = Qt::AlignHCenter;
};

// The colour the list forms tint their odd rows with.
inline const QColor clMoneyGreen(192, 220, 192);

class TDBGridColumnsEh {
  public:
    explicit TDBGridColumnsEh(TDBGridEh* grid) : grid_(grid) {}
    int Count() const { return int(items_.size()); }
    TColumnEh* Items(int index) const { return items_.at(std::size_t(index)).get(); }
    TColumnEh* operator[](int index) const { return Items(index); }
    TColumnEh* Add();
    TColumnEh* Add(const QString& fieldName, const QString& caption, int width,
                   Qt::Alignment titleAlignment = Qt::AlignLeft);
    void Add(std::initializer_list<TColumnDefEh> columns);
    void Clear();

  private:
    TDBGridEh* grid_;
    std::vector<std::unique_ptr<TColumnEh>> items_;
};

// A footer's value: its text, and the number behind it for the kinds that compute one.
struct TFooterValue {
    QString text;
    bool numeric = false;
    double number = 0;
};

// Sum of the numeric values of a field over display rows (all rows when `rows` is null).
struct TFooterTotals {
    double sum = 0;
    int numbers = 0;
    bool integral = true;
};
TFooterTotals FooterTotals(const TADOQuery* query, int field, const std::vector<int>* rows);
// What `footer` shows for a field over `count` records whose totals are `totals`; `current` is
// the display row of a field value (-1: none).
TFooterValue FooterValueOf(const TColumnFooterEh& footer, const TADOQuery* query, int field,
                           int count, const TFooterTotals& totals, int current);

// Counts and sums over all records of the grid's data set, kept current while active: a change of
// the data (announced once every DisableControls is matched) marks them stale, and they are
// computed again when next shown.
class TDBGridEhSumList {
  public:
    explicit TDBGridEhSumList(TDBGridEh* grid) : grid_(grid) {}
    bool Active() const { return active_; }
    void SetActive(bool active);
    // The text a footer shows for `column` on the grid; empty while inactive.
    QString FooterText(const TColumnEh& column, const TColumnFooterEh& footer) const;
    void Invalidate() { stale_ = true; }

  private:
    void Recompute() const;

    TDBGridEh* grid_;
    bool active_ = false;
    mutable bool stale_ = true;
    mutable int count_ = 0;
    mutable std::vector<TFooterTotals> totals_;  // per column, summed when first shown
    mutable std::vector<bool> summed_;
};

enum TDBGridEhSelectionType { gstNon, gstAll };

class TDBGridEhSelection {
  public:
    explicit TDBGridEhSelection(TDBGridEh* grid) : grid_(grid) {}
    void SelectAll();
    void Clear();
    TDBGridEhSelectionType SelectionType() const { return type_; }

  private:
    friend class TDBGridEh;
    TDBGridEh* grid_;
    TDBGridEhSelectionType type_ = gstNon;
};

class TDBGridEh : public QWidget {
    Q_OBJECT
  public:
    explicit TDBGridEh(QWidget* parent = nullptr);
    ~TDBGridEh() override;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    TADOQuery* DataSet() const;

    TDBGridColumnsEh& Columns() { return columns_; }
    const TDBGridColumnsEh& Columns() const { return columns_; }
    int FooterRowCount() const { return footerRows_; }
    void SetFooterRowCount(int rows);
    TDBGridEhSumList& SumList() { return sumList_; }
    const TDBGridEhSumList& SumList() const { return sumList_; }
    TDBGridEhSelection& Selection() { return selection_; }

    // Serial numbers in the indicator column; the indicator itself can be hidden.
    bool ShowRecNo() const { return showRecNo_; }
    void SetShowRecNo(bool on);
    void SetShowIndicator(bool on);
    QColor OddRowColor() const { return oddRowColor_; }
    void SetOddRowColor(const QColor& color);  // an invalid colour: no tint
    QColor FooterColor() const { return footerColor_; }
    void SetFooterColor(const QColor& color);

    // Visible columns in the order shown (sections moved by the user included).
    QList<TColumnEh*> VisibleColumns() const;
    // Display rows (0-based) of the selection: all rows after SelectAll, otherwise the current row.
    std::vector<int> SelectedRows() const;
    // The text shown on footer row `row` under `column`, for the whole result (fetched to its end
    // first unless `wait` is false: then empty until it is complete).
    QString FooterText(int row, int column, bool wait = true) const;
    // Where that footer cell is drawn, in the grid's coordinates (empty while not shown).
    QRect FooterCellRect(int row, int column) const;

    // The view, standing on the query's current row.
    QTableView* View() const;

    // Called by the columns when their set, layout or texts change.
    void ColumnsChanged();
    void ColumnLayoutChanged(int column);
    void FootersChanged();

  Q_SIGNALS:
    // A title button was clicked; the column's sort marker advances after this returns.
    void OnTitleBtnClick(int ACol, TColumnEh* Column);
    void OnDblClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class TDBGridEhModel;
    friend class TDBGridEhSelection;
    friend class TDBGridEhSumList;
    void Bind();
    void DataSetChanged();
    void RowsFetched(bool complete);
    void QueryMoved(int row);
    void ApplyMove();
    void ViewMoved(int row);
    void TitleClicked(int column, Qt::KeyboardModifiers modifiers);
    void ApplyColumn(int column);

    QPointer<TDataSource> source_;
    QPointer<TADOQuery> bound_;
    QList<QMetaObject::Connection> links_;
    TDBGridColumnsEh columns_;
    TDBGridEhSumList sumList_;
    TDBGridEhSelection selection_;
    int footerRows_ = 0;
    bool showRecNo_ = false;
    QColor oddRowColor_;
    QColor footerColor_;
    bool syncing_ = false;
    // A move of the query waiting to reach the view: applied once before the view is next
    // painted or looked at, so a loop over many rows does not select and scroll for each.
    int pendingMove_ = -1;
    bool moveQueued_ = false;
    bool selecting_ = false;
    bool resizing_ = false;
    QElapsedTimer growClock_;  // since the rows last reached the view

    TDBGridEhModel* model_;
    QTableView* view_;
    TDBGridEhHeader* header_;
    TDBGridEhFooterStrip* footer_;
};
