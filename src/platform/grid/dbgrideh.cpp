/*
 * Shows the rows of a query in a table view, with sort markers in the titles and computed footers
 * below. Cells travel from the query through the model, which keeps field indexes and a row count,
 * to a delegate that paints them. The current row travels both ways: moves of the query are queued
 * and applied by ApplyMove, moves of the view are written back by ViewMoved, and syncing_ stops
 * either from echoing the other. Column setters report to the grid, which resets the model or
 * adjusts one section. The footer strip asks the grid for its text, and the grid asks a sum list
 * that computes totals when first needed and keeps them until invalidated.
 */
#include "platform/grid/dbgrideh.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "platform/dialogs/dialogs.h"

// ---------------------------------------------------------------------------------------------
// Model: reads the bound query's rows on demand. The row count is kept from the last reset, so
// the view never sees rows change without being told.

class TDBGridEhModel : public QAbstractTableModel {
  public:
    explicit TDBGridEhModel(TDBGridEh* grid) : QAbstractTableModel(grid), grid_(grid) {}

    // Looks up each column's field by name once, so that painting a cell needs only an index. The
    // reset also drops the view's current cell and selection, which is why the grid's callers
    // follow it with QueryMoved.
    void Reset() {
        beginResetModel();
        TADOQuery* q = grid_->bound_;
        rows_ = (q && q->Active()) ? q->FetchedCount() : 0;
        fields_.clear();
        for (int i = 0; i < grid_->columns_.Count(); ++i)
            fields_.push_back(q && q->Active() ? q->FindField(grid_->columns_[i]->FieldName())
                                               : -1);
        endResetModel();
    }

    // Rows fetched since the last reset or growth are added at the end.
    void Grow() {
        // With 200 rows known and 1000 fetched, rows 200 to 999 are announced as new. Unlike a
        // reset, this keeps the selection and the scroll position. A smaller count is ignored
        // here; it takes a Reset to shrink the list.
        TADOQuery* q = grid_->bound_;
        const int rows = (q && q->Active()) ? q->FetchedCount() : 0;
        if (rows <= rows_) return;
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    }

    // -1 stands for a column that is out of range or whose field the query lacks; such a column
    // shows empty cells.
    int Field(int column) const {
        return column >= 0 && column < int(fields_.size()) ? fields_[std::size_t(column)] : -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent would ask for children of a cell, and a table has none.
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : grid_->columns_.Count();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        switch (role) {
            case Qt::DisplayRole: {
                TADOQuery* q = grid_->bound_;
                int field = Field(index.column());
                if (!q || !q->Active() || field < 0 || index.row() >= rows_) return {};
                return q->Value(index.row(), field);
            }
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(grid_->columns_[index.column()]->Alignment() |
                                           Qt::AlignVCenter);
            case Qt::BackgroundRole:
                // Rows count from 0, so the second, fourth and sixth rows on the screen get the
                // colour. An invalid colour turns the stripes off.
                if (index.row() % 2 == 1 && grid_->oddRowColor_.isValid())
                    return grid_->oddRowColor_;
                return {};
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal) {
            if (section < 0 || section >= grid_->columns_.Count()) return {};
            const TColumnTitleEh& t = grid_->columns_[section]->Title();
            if (role == Qt::DisplayRole) return t.Caption();
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(t.Alignment() | Qt::AlignVCenter);
            return {};
        }
        // Section 0 shows 1. With numbering off, the row header gets empty texts, so its cells
        // remain without numbers.
        if (role == Qt::DisplayRole)
            return grid_->showRecNo_ ? QVariant(section + 1) : QVariant(QString());
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

  private:
    TDBGridEh* grid_;
    int rows_ = 0;
    // Runs parallel to the grid's columns as they were at the last Reset; changing a column's
    // field name without a reset would leave the old index here.
    std::vector<int> fields_;
};

// ---------------------------------------------------------------------------------------------
// Cells: background, then the text clipped to the cell, as a data grid draws them. The style's
// item painting (layout, eliding, focus frame) costs several times as much for a screen of
// Chinese text, and a grid repaints whole screens.

class TDBGridEhDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Reads what it needs from the model by role and skips the style altogether, so a new role in
    // the model has no effect on the cells until it is painted here.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group =
            option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        if (selected) {
            p->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        } else {
            // The stripe is looked up only for unselected rows; the highlight would cover it.
            const QVariant bg = index.data(Qt::BackgroundRole);
            if (bg.canConvert<QColor>()) p->fillRect(option.rect, bg.value<QColor>());
        }
        p->setPen(
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const int align = index.data(Qt::TextAlignmentRole).toInt();
        // Three pixels stay free on either side. A line break in the text does not start a second
        // line, and text that is too long is cut off without an ellipsis.
        p->drawText(option.rect.adjusted(3, 0, -3, 0), align | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
    }
};

// ---------------------------------------------------------------------------------------------
// Title buttons: remembers the modifiers of the click and draws the sort markers.

class TDBGridEhHeader : public QHeaderView {
  public:
    explicit TDBGridEhHeader(TDBGridEh* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
        // A header made by hand is not clickable by default, and without this sectionClicked would
        // not be sent. The built-in sort indicator stays off because paintSection draws the
        // markers.
        setSectionsClickable(true);
        setHighlightSections(false);
        setSortIndicatorShown(false);
    }
    Qt::KeyboardModifiers LastModifiers() const { return modifiers_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Must come before the base call, which sends sectionClicked from within; the grid's
        // handler then reads LastModifiers for this very click.
        modifiers_ = e->modifiers();
        QHeaderView::mouseReleaseEvent(e);
    }

    void paintSection(QPainter* p, const QRect& rect, int logical) const override {
        // The base painting may leave its own pen, font or clipping behind, so the painter's state
        // is put back before the marker is drawn.
        p->save();
        QHeaderView::paintSection(p, rect, logical);
        p->restore();
        if (logical < 0 || logical >= grid_->Columns().Count()) return;
        TSortMarkerEh m = grid_->Columns()[logical]->Title().SortMarker();
        if (m == smNoneEh) return;
        const int s = 4;
        // The marker is 8 pixels wide and 4 high, centred 8 pixels inside the right edge. With the
        // right edge at 99 and the middle at 10 it spans 87 to 95 across and 8 to 12 down.
        QPointF c(rect.right() - 2 * s, rect.center().y());
        QPainterPath tri;
        // Down has its base on top and its tip below; up is the mirror image.
        if (m == smDownEh) {
            tri.moveTo(c.x() - s, c.y() - s / 2.0);
            tri.lineTo(c.x() + s, c.y() - s / 2.0);
            tri.lineTo(c.x(), c.y() + s / 2.0);
        } else {
            tri.moveTo(c.x() - s, c.y() + s / 2.0);
            tri.lineTo(c.x() + s, c.y() + s / 2.0);
            tri.lineTo(c.x(), c.y() - s / 2.0);
        }
        tri.closeSubpath();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->fillPath(tri, palette().color(QPalette::ButtonText));
        p->restore();
    }

  private:
    TDBGridEh* grid_;
    Qt::KeyboardModifiers modifiers_;
};

// ---------------------------------------------------------------------------------------------
// Footer rows: a strip under the view whose cells follow the header's sections (width, order,
// horizontal scrolling). Drawn in its own widget because the view resets its margins.

class TDBGridEhFooterStrip : public QWidget {
  public:
    explicit TDBGridEhFooterStrip(TDBGridEh* grid) : QWidget(grid), grid_(grid) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    int RowHeight() const { return grid_->View()->verticalHeader()->defaultSectionSize(); }
    // Two footer rows of 20 pixels make a strip 41 pixels high. With no rows the strip is hidden
    // and takes no space.
    void Relayout() {
        int rows = grid_->FooterRowCount();
        setFixedHeight(rows > 0 ? rows * RowHeight() + 1 : 0);
        setVisible(rows > 0);
        update();
    }

    // Where the view's cells begin, in the strip's coordinates (the strip is the view's sibling).
    int ViewportLeft() const {
        // The cells start to the right of the row header. Mapping through the grid and subtracting
        // the strip's own offset gives, for a row header 40 pixels wide and a strip at 0, the
        // value 40.
        return grid_->View()->viewport()->mapTo(grid_, QPoint(0, 0)).x() - x();
    }

    // In the strip's own coordinates.
    QRect CellRect(int row, int column) const {
        QTableView* v = grid_->View();
        QHeaderView* h = v->horizontalHeader();
        // Hidden and unknown columns give an empty rectangle, which callers test with isEmpty.
        if (column < 0 || column >= h->count() || h->isSectionHidden(column)) return {};
        // The section position already includes scrolling and can be negative: at -30 with the
        // cells beginning at 40, the footer cell starts at 10 and is partly clipped when painted.
        int x = ViewportLeft() + h->sectionViewportPosition(column);
        return QRect(x, row * RowHeight(), h->sectionSize(column), RowHeight());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor bg = grid_->FooterColor().isValid() ? grid_->FooterColor()
                                                   : palette().color(QPalette::Window);
        p.fillRect(rect(), bg);
        QTableView* v = grid_->View();
        int left = ViewportLeft();
        // Keeps cells that are scrolled half out of view from being drawn under the row header.
        p.setClipRect(QRect(left, 0, v->viewport()->width(), height()));
        p.setPen(palette().color(QPalette::Mid));
        for (int r = 0; r < grid_->FooterRowCount(); ++r) {
            for (int c = 0; c < grid_->Columns().Count(); ++c) {
                QRect cell = CellRect(r, c);
                if (cell.isEmpty()) continue;
                p.setPen(palette().color(QPalette::Mid));
                p.drawLine(cell.topRight(), cell.bottomRight());
                p.drawLine(cell.bottomLeft(), cell.bottomRight());
                p.setPen(palette().color(QPalette::WindowText));
                // The last argument, false, forbids waiting: a repaint must not force the rest of
                // a long list to be read.
                p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           grid_->FooterText(r, c, false));
            }
        }
    }

  private:
    TDBGridEh* grid_;
};

// ---------------------------------------------------------------------------------------------
// Footers, titles, columns

TColumnFooterEh* TColumnFootersEh::Add() { return Insert(Count()); }

TColumnFooterEh* TColumnFootersEh::Insert(int index) {
    // An index out of range is moved to the nearest end, so 99 in a list of two appends and -1
    // puts the footer first.
    index = std::clamp(index, 0, Count());
    auto it = items_.insert(items_.begin() + index, std::make_unique<TColumnFooterEh>());
    if (grid_) grid_->FootersChanged();
    return it->get();
}

void TColumnFootersEh::Clear() {
    // Destroys the footers, so pointers returned by Add or Insert end here.
    items_.clear();
    if (grid_) grid_->FootersChanged();
}

void TColumnTitleEh::SetCaption(const QString& caption) {
    caption_ = caption;
    grid_->ColumnsChanged();
}

void TColumnTitleEh::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    grid_->ColumnsChanged();
}

void TColumnTitleEh::SetSortMarker(TSortMarkerEh marker) {
    marker_ = marker;
    // A marker changes nothing but the look of the title, so the header is repainted without a
    // model reset, which would lose the selection.
    if (grid_->View()) grid_->View()->horizontalHeader()->viewport()->update();
}

TColumnEh::TColumnEh(TDBGridEh* grid, int index)
    : grid_(grid), index_(index), title_(grid), footers_(grid) {}

void TColumnEh::SetFieldName(const QString& name) {
    fieldName_ = name;
    grid_->ColumnsChanged();
}

int TColumnEh::Width() const { return width_; }

void TColumnEh::SetWidth(int pixels) {
    // The new width is stored before the grid is told, because ApplyColumn reads it back from the
    // column.
    width_ = pixels;
    grid_->ColumnLayoutChanged(index_);
}

void TColumnEh::SetVisible(bool visible) {
    visible_ = visible;
    grid_->ColumnLayoutChanged(index_);
}

void TColumnEh::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    grid_->ColumnLayoutChanged(index_);
}

// A column with a list of footers uses one per row, and rows beyond the list fall back to the
// single footer. With two in the list, rows 0 and 1 use them and row 2 uses the single one; with
// none, every row does.
const TColumnFooterEh& TColumnEh::FooterOfRow(int row) const {
    return row >= 0 && row < footers_.Count() ? *footers_.Items(row) : footer_;
}

// The column's index is its place in the list and also its logical section in the header; both the
// layout and the cached totals rely on that. The grid is told after the column has joined, so that
// the model counts it. The returned pointer stays valid while more columns are added and ends with
// Clear.
TColumnEh* TDBGridColumnsEh::Add() {
    items_.push_back(std::make_unique<TColumnEh>(grid_, Count()));
    grid_->ColumnsChanged();
    return items_.back().get();
}

TColumnEh* TDBGridColumnsEh::Add(const QString& fieldName, const QString& caption, int width,
                                 Qt::Alignment titleAlignment) {
    TColumnEh* c = Add();
    c->SetFieldName(fieldName);
    c->Title().SetCaption(caption);
    c->Title().SetAlignment(titleAlignment);
    c->SetWidth(width);
    return c;
}

void TDBGridColumnsEh::Add(std::initializer_list<TColumnDefEh> columns) {
    for (const TColumnDefEh& c : columns)
        Add(QString::fromLatin1(c.fieldName), QString::fromUtf8(c.caption), c.width,
            c.titleAlignment);
}

void TDBGridColumnsEh::Clear() {
    // The columns are gone before the grid is told, so its reset finds an empty list and no
    // section is applied.
    items_.clear();
    grid_->ColumnsChanged();
}

// ---------------------------------------------------------------------------------------------
// Footer values

TFooterTotals FooterTotals(const TADOQuery* query, int field, const std::vector<int>* rows) {
    // Adds up one field over the given rows, or over the whole result when rows is null. An
    // inactive query or an unknown field gives the untouched starting totals.
    TFooterTotals t;
    if (!query || !query->Active() || field < 0) return t;
    int n = rows ? int(rows->size()) : query->RecordCount();
    for (int i = 0; i < n; ++i) {
        int row = rows ? (*rows)[std::size_t(i)] : i;
        double v = 0;
        // The kind is asked for each cell rather than once for the field.
        switch (query->Kind(row, field)) {
            case TFieldKind::Integer:
                v = double(query->VariantValue(row, field).toLongLong());
                break;
            case TFieldKind::Float:
                v = query->VariantValue(row, field).toDouble();
                // One floating-point cell makes the whole total non-integral, even if its value is
                // 2.0.
                t.integral = false;
                break;
            case TFieldKind::Text: {
                // Text that reads as a number counts, as a text field converts to one.
                bool ok = false;
                QString s = query->Value(row, field);
                v = s.toDouble(&ok);
                if (!ok) continue;
                // "12" leaves the total integral, while "12.5" and "12.0" do not. "abc" was
                // skipped above and counts neither in the sum nor in the number of values.
                if (v != std::floor(v) || s.contains(QLatin1Char('.'))) t.integral = false;
                break;
            }
            default:
                // Other kinds go straight to the next row, so they do not lower an average either.
                continue;
        }
        t.sum += v;
        ++t.numbers;
    }
    return t;
}

static QString NumberText(double v, bool integral) {
    // Doubles hold whole numbers exactly up to about 9.007e15, so whole totals below 9e15 print
    // digit for digit. Others print with 15 significant digits, which hides binary rounding: 0.1 +
    // 0.2 shows as 0.3.
    if (integral && std::fabs(v) < 9e15) return QString::number(qlonglong(std::llround(v)));
    return QString::number(v, 'g', 15);
}

// Count and totals come from the caller, which may have taken them from the whole list or from
// some rows; the query is consulted only for the value of the current row. The numeric flag is set
// for counts, sums and averages, and static texts and field values carry text alone.
TFooterValue FooterValueOf(const TColumnFooterEh& footer, const TADOQuery* query, int field,
                           int count, const TFooterTotals& totals, int current) {
    TFooterValue r;
    switch (footer.ValueType) {
        case fvtNon:
            break;
        case fvtStaticText:
            r.text = footer.Value;
            break;
        case fvtCount:
            r.numeric = true;
            r.number = count;
            r.text = QString::number(count);
            break;
        case fvtSum:
            r.numeric = true;
            r.number = totals.sum;
            r.text = NumberText(totals.sum, totals.integral);
            break;
        case fvtAvg:
            // With no numbers the average stays blank, which also avoids dividing by zero. A sum
            // of 10 over 4 numbers gives 2.5.
            if (totals.numbers > 0) {
                r.numeric = true;
                r.number = totals.sum / totals.numbers;
                r.text = NumberText(r.number, false);
            }
            break;
        case fvtFieldValue:
            // Checked against the fetched rows, since the current row may be -1 or past what has
            // arrived.
            if (query && query->Active() && field >= 0 && current >= 0 &&
                current < query->FetchedCount())
                r.text = query->Value(current, field);
            break;
    }
    return r;
}

void TDBGridEhSumList::SetActive(bool active) {
    active_ = active;
    stale_ = true;
    grid_->FootersChanged();
}

// Takes the count and empties the cache, but adds nothing up: a column is summed when one of its
// footers first asks. The grid must be bound to a query here, which FooterText checks before
// calling.
void TDBGridEhSumList::Recompute() const {
    count_ = grid_->bound_->RecordCount();
    totals_.assign(std::size_t(grid_->Columns().Count()), {});
    summed_.assign(totals_.size(), false);
    stale_ = false;
}

QString TDBGridEhSumList::FooterText(const TColumnEh& column, const TColumnFooterEh& footer) const {
    // Fixed text needs no data, so it shows even while the list is inactive or no query is bound.
    if (footer.ValueType == fvtStaticText) return footer.Value;
    const TADOQuery* q = grid_->bound_;
    if (!active_ || !q || !q->Active()) return {};
    const std::size_t c = std::size_t(column.Index());
    // Columns added since the last count lie beyond the cache, so they too start it afresh; the
    // accesses by c below depend on this.
    if (stale_ || c >= totals_.size()) Recompute();
    const int field = q->FindField(column.FieldName());
    // Summing reads every row, so it is done once per column and shared by its sum and average
    // footers.
    if ((footer.ValueType == fvtSum || footer.ValueType == fvtAvg) && !summed_[c]) {
        totals_[c] = FooterTotals(q, field, nullptr);
        summed_[c] = true;
    }
    // The current row is passed in anew each time, so a field value follows the cursor without
    // invalidating the totals.
    return FooterValueOf(footer, q, field, count_, totals_[c], q->CurrentRow()).text;
}

// ---------------------------------------------------------------------------------------------
// Selection

void TDBGridEhSelection::SelectAll() {
    // A move still waiting would otherwise be applied later and replace the full selection with
    // one row.
    grid_->ApplyMove();
    QTableView* v = grid_->view_;
    QAbstractItemModel* m = v->model();
    // While this is set, the selectionChanged handler leaves type_ alone; without it the grid's
    // own selecting would at once reset the type to gstNon.
    grid_->selecting_ = true;
    if (m->rowCount() > 0 && m->columnCount() > 0) {
        // One range covers the whole table, so the cost does not grow with the number of rows. The
        // view's single-selection mode restricts the user, not direct calls to the selection
        // model.
        QItemSelection all(m->index(0, 0), m->index(m->rowCount() - 1, m->columnCount() - 1));
        v->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
    }
    grid_->selecting_ = false;
    // Set even for an empty list. While rows are still arriving, this value tells RowsFetched to
    // select again at the end.
    type_ = gstAll;
}

void TDBGridEhSelection::Clear() {
    grid_->ApplyMove();
    grid_->selecting_ = true;
    grid_->view_->selectionModel()->clearSelection();
    grid_->selecting_ = false;
    type_ = gstNon;
}

// ---------------------------------------------------------------------------------------------
// Grid

TDBGridEh::TDBGridEh(QWidget* parent)
    : QWidget(parent), columns_(this), sumList_(this), selection_(this), view_(nullptr) {
    // The order matters: the header is installed before the model, and its separate selection
    // model after it, because setModel gives the view's selection model to both headers.
    model_ = new TDBGridEhModel(this);
    view_ = new QTableView(this);
    header_ = new TDBGridEhHeader(this);
    view_->setHorizontalHeader(header_);
    view_->setModel(model_);
    // The title row asks whether each column is selected when it paints, which costs a look at
    // every row: with the whole list selected (before an export), a million of them. Its own
    // selection, always empty, answers at once; titles never show the selection anyway.
    header_->setSelectionModel(new QItemSelectionModel(model_, header_));
    view_->setItemDelegate(new TDBGridEhDelegate(view_));
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSortingEnabled(false);
    view_->setWordWrap(false);
    view_->setShowGrid(true);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setStretchLastSection(false);
    // Every row has the same height, so 100,000 rows cost nothing to lay out.
    QHeaderView* vh = view_->verticalHeader();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    // The footer strip takes its row height from this value too.
    vh->setDefaultSectionSize(fontMetrics().height() + 6);
    vh->setMinimumSectionSize(1);
    vh->setSectionsClickable(false);

    footer_ = new TDBGridEhFooterStrip(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(footer_);
    footer_->Relayout();

    auto repaintFooter = [this] { footer_->update(); };
    connect(header_, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Hiding a column reports a size of 0. Ignoring it keeps the width the column returns to
        // when shown again.
        if (logical >= 0 && logical < columns_.Count() && size > 0) {
            TColumnEh* c = columns_[logical];
            // Keep the column's width in step with the user's resizing, without re-applying it.
            if (c->Width() != size) {
                resizing_ = true;
                c->SetWidth(size);
                resizing_ = false;
            }
        }
        footer_->update();
    });
    connect(header_, &QHeaderView::sectionMoved, this, repaintFooter);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintFooter);
    // The header has stored the modifiers by the time this signal arrives.
    connect(header_, &QHeaderView::sectionClicked, this,
            [this](int logical) { TitleClicked(logical, header_->LastModifiers()); });
    // The selection model was created by setModel above; replacing the view's model later would
    // leave these two connections on the old one.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) {
                if (cur.isValid()) ViewMoved(cur.row());
            });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A change that does not come from SelectAll or Clear, such as a click on a row, ends the
        // state in which everything is selected.
        if (!selecting_) selection_.type_ = gstNon;
    });
    view_->viewport()->installEventFilter(this);
}

TDBGridEh::~TDBGridEh() {
    // Signals from the query and its source are cut first, so that none reaches a grid that is
    // partly taken down.
    for (const auto& l : links_) disconnect(l);
    if (source_) disconnect(source_, nullptr, this, nullptr);
    // The view's viewport sends events while the view is destroyed, when it is no longer a
    // table view: the filter goes first. The view asks the columns for titles while it goes; it
    // goes before they do.
    view_->viewport()->removeEventFilter(this);
    delete footer_;
    delete view_;
    delete model_;
}

void TDBGridEh::SetDataSource(TDataSource* source) {
    // The old source is let go before the new one is stored; otherwise its changes would go on
    // rebinding this grid.
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) connect(source_, &TDataSource::DataSetChanged, this, &TDBGridEh::Bind);
    Bind();
}

TADOQuery* TDBGridEh::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

void TDBGridEh::Bind() {
    // The links to the previous query are dropped before the new ones are made, so binding the
    // same query twice does not deliver its signals twice.
    for (const auto& l : links_) disconnect(l);
    links_.clear();
    bound_ = DataSet();
    if (bound_) {
        links_ << connect(bound_, &TADOQuery::DataChanged, this, &TDBGridEh::DataSetChanged);
        links_ << connect(bound_, &TADOQuery::CurrentChanged, this, &TDBGridEh::QueryMoved);
        links_ << connect(bound_, &TADOQuery::RowsFetched, this, &TDBGridEh::RowsFetched);
        // The window cannot answer while the rest of a list is read at once: the wait cursor.
        links_ << connect(bound_, &TADOQuery::WaitingForRows, this, [](bool waiting) {
            if (waiting)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        });
        // The first screen of a long list shows while the rest is fetched.
        bound_->SetFetchInSlices(true);
        links_ << connect(bound_, &QObject::destroyed, this, &TDBGridEh::DataSetChanged);
    }
    DataSetChanged();
}

void TDBGridEh::DataSetChanged() {
    // The reset comes first: everything below, down to the return to the query's current row,
    // relies on the model's new row count and fields.
    model_->Reset();
    growClock_.start();
    // The list is still coming: the pointer over it says so, and it can still be used.
    if (bound_ && bound_->Active() && bound_->Fetching())
        view_->viewport()->setCursor(Qt::BusyCursor);
    else
        view_->viewport()->unsetCursor();
    selection_.type_ = gstNon;
    sumList_.Invalidate();
    footer_->update();
    if (bound_ && bound_->Active()) QueryMoved(bound_->CurrentRow());
}

void TDBGridEh::RowsFetched(bool complete) {
    // The rows below the first screen reach the view in a few large steps: every step costs a
    // layout and a paint.
    if (!complete && growClock_.isValid() && growClock_.elapsed() < 250) return;
    // If batches arrive every 50 ms, the view grows about once every 250 ms. Nothing is lost by a
    // skipped batch, because Grow compares with the total fetched so far, and the final call
    // passes the check regardless of the clock.
    growClock_.start();
    model_->Grow();
    if (!complete) return;
    view_->viewport()->unsetCursor();
    // Counts and sums wait for the whole result; so does a selection of everything.
    sumList_.Invalidate();
    footer_->update();
    // The earlier selection ended at the last row known then, so it is made again over the
    // complete list.
    if (selection_.type_ == gstAll) selection_.SelectAll();
}

void TDBGridEh::QueryMoved(int row) {
    // The move came from the view itself, which already stands on that row.
    if (syncing_) return;
    // Later moves overwrite this one, so a loop over 10,000 records costs the view one update,
    // made when control returns to the event loop.
    pendingMove_ = row;
    if (!moveQueued_) {
        moveQueued_ = true;
        QMetaObject::invokeMethod(this, &TDBGridEh::ApplyMove, Qt::QueuedConnection);
    }
    // A field value footer shows the current row.
    footer_->update();
}

void TDBGridEh::ApplyMove() {
    // This also runs directly, from View, SelectAll, Clear and before painting. The queued call
    // then finds -1 and does nothing.
    moveQueued_ = false;
    const int row = pendingMove_;
    if (row < 0) return;
    pendingMove_ = -1;
    // Setting the current index below triggers ViewMoved, which must not write the row back to the
    // query.
    syncing_ = true;
    // A row that arrived since the view last grew (it grows in large steps) joins it now.
    if (row >= model_->rowCount()) model_->Grow();
    if (row < model_->rowCount()) {
        QModelIndex cur = view_->currentIndex();
        // The current column is kept if it is visible; otherwise the search starts at column 0 and
        // takes the first visible one. With all columns hidden no cell can be current, and the
        // view stays as it is.
        int col = cur.isValid() && !view_->isColumnHidden(cur.column()) ? cur.column() : 0;
        while (col < model_->columnCount() && view_->isColumnHidden(col)) ++col;
        if (col < model_->columnCount()) {
            QModelIndex idx = model_->index(row, col);
            view_->selectionModel()->setCurrentIndex(
                idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view_->scrollTo(idx);
        }
    }
    syncing_ = false;
}

QTableView* TDBGridEh::View() const {
    // Callers get the view with any waiting move applied, so its current row agrees with the
    // query's.
    const_cast<TDBGridEh*>(this)->ApplyMove();
    return view_;
}

void TDBGridEh::ViewMoved(int row) {
    if (syncing_ || !bound_ || !bound_->Active()) return;
    syncing_ = true;
    // Record numbers start at 1, so view row 4 is record 5. An unchanged number is not set again.
    if (bound_->RecNo() != row + 1) bound_->SetRecNo(row + 1);
    syncing_ = false;
    // QueryMoved returned early because of syncing_, so field value footers have to be refreshed
    // here.
    footer_->update();
}

void TDBGridEh::TitleClicked(int column, Qt::KeyboardModifiers modifiers) {
    if (column < 0 || column >= columns_.Count()) return;
    TColumnEh* clicked = columns_[column];
    // The handler sees the marker as it was; a handler that fails leaves the markers alone.
    try {
        // Directly connected handlers run inside this emit, so their exceptions arrive here and
        // are shown instead of escaping into Qt's event handling.
        Q_EMIT OnTitleBtnClick(column, clicked);
    } catch (const Exception& e) {
        dialogs::ErrorBox(e.Message());
        return;
    } catch (const std::exception& e) {
        dialogs::ErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    // Plain clicks go from none to down, then alternate between up and down, and clear the other
    // columns. With Ctrl the others keep their markers and a third click removes this one: down,
    // up, none.
    bool keepOthers = modifiers.testFlag(Qt::ControlModifier);
    TSortMarkerEh next = smDownEh;
    switch (clicked->Title().SortMarker()) {
        case smNoneEh:
            next = smDownEh;
            break;
        case smDownEh:
            next = smUpEh;
            break;
        case smUpEh:
            next = keepOthers ? smNoneEh : smDownEh;
            break;
    }
    if (!keepOthers) {
        for (int i = 0; i < columns_.Count(); ++i)
            if (i != column) columns_[i]->Title().SetSortMarker(smNoneEh);
    }
    clicked->Title().SetSortMarker(next);
}

bool TDBGridEh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        // Covers a move whose queued call has not run yet, so the view is not painted on the old
        // row.
        if (event->type() == QEvent::Paint) ApplyMove();
        if (event->type() == QEvent::MouseButtonDblClick) {
            try {
                Q_EMIT OnDblClick();
            } catch (const Exception& e) {
                dialogs::ErrorBox(e.Message());
            } catch (const std::exception& e) {
                dialogs::ErrorBox(QString::fromUtf8(e.what()));
            }
            // The double click ends here, whether or not the handler failed, and the view's own
            // handling does not see it.
            return true;
        }
        // The viewport also shifts when the row header changes width, and the footer cells must
        // follow.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) footer_->update();
    }
    return QWidget::eventFilter(watched, event);
}

void TDBGridEh::SetFooterRowCount(int rows) {
    footerRows_ = std::max(0, rows);
    footer_->Relayout();
}

void TDBGridEh::SetShowRecNo(bool on) {
    showRecNo_ = on;
    // The model's data is unchanged; announcing the row headers makes the view read their texts
    // again. The maximum keeps the range valid for an empty list.
    Q_EMIT model_->headerDataChanged(Qt::Vertical, 0, std::max(0, model_->rowCount() - 1));
}

void TDBGridEh::SetShowIndicator(bool on) { view_->verticalHeader()->setVisible(on); }

void TDBGridEh::SetOddRowColor(const QColor& color) {
    oddRowColor_ = color;
    view_->viewport()->update();
}

void TDBGridEh::SetFooterColor(const QColor& color) {
    footerColor_ = color;
    footer_->update();
}

void TDBGridEh::ColumnsChanged() {
    // The reset must precede ApplyColumn, which needs the header to have a section for each
    // column. It also loses the current row, so the query's row is queued again.
    model_->Reset();
    for (int i = 0; i < columns_.Count(); ++i) ApplyColumn(i);
    if (bound_ && bound_->Active()) QueryMoved(bound_->CurrentRow());
    footer_->update();
}

void TDBGridEh::ColumnLayoutChanged(int column) {
    // During a drag by the user the section already has its new size, so applying it again is
    // skipped.
    if (!resizing_) ApplyColumn(column);
    view_->viewport()->update();
    footer_->update();
}

// Only repaints: the strip's height depends on SetFooterRowCount, not on how many footers the
// columns hold.
void TDBGridEh::FootersChanged() { footer_->update(); }

void TDBGridEh::ApplyColumn(int column) {
    if (column < 0 || column >= columns_.Count() || column >= model_->columnCount()) return;
    TColumnEh* c = columns_[column];
    view_->setColumnHidden(column, !c->Visible());
    // A hidden section has size 0 and is left so; its stored width is applied when it is shown.
    // The comparison avoids a needless resize signal.
    if (c->Visible() && header_->sectionSize(column) != c->Width())
        header_->resizeSection(column, c->Width());
}

QList<TColumnEh*> TDBGridEh::VisibleColumns() const {
    QList<TColumnEh*> out;
    // Goes through the screen positions, so columns come in the order the user sees: with the
    // third moved to the front, the result is third, first, second.
    for (int visual = 0; visual < header_->count(); ++visual) {
        int logical = header_->logicalIndex(visual);
        if (logical >= 0 && logical < columns_.Count() && columns_[logical]->Visible())
            out << columns_[logical];
    }
    return out;
}

// Gives row numbers counted from 0, taken from the query and not from the view's selection, which
// may cover fewer rows while a list is arriving. Without an active query or a current row the
// result is empty.
std::vector<int> TDBGridEh::SelectedRows() const {
    std::vector<int> rows;
    if (!bound_ || !bound_->Active()) return rows;
    if (selection_.SelectionType() == gstAll) {
        int n = bound_->RecordCount();
        rows.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) rows.push_back(i);
    } else if (bound_->CurrentRow() >= 0) {
        rows.push_back(bound_->CurrentRow());
    }
    return rows;
}

QString TDBGridEh::FooterText(int row, int column, bool wait) const {
    if (row < 0 || row >= footerRows_ || column < 0 || column >= columns_.Count()) return {};
    const TColumnEh* c = columns_[column];
    const TColumnFooterEh& footer = c->FooterOfRow(row);
    // While a list is still being fetched, the strip shows no computed value yet.
    if (!wait && bound_ && bound_->Fetching() && footer.ValueType != fvtStaticText &&
        footer.ValueType != fvtFieldValue)
        return {};
    return sumList_.FooterText(*c, footer);
}

QRect TDBGridEh::FooterCellRect(int row, int column) const {
    if (row < 0 || row >= footerRows_) return {};
    QRect r = footer_->CellRect(row, column);
    // The strip works in its own coordinates, so its position is added to give the place within
    // the grid. An empty rectangle is returned unshifted and still tests as empty.
    return r.isEmpty() ? r : r.translated(footer_->pos());
}
