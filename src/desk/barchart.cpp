/*
 * Lays out and paints grouped bars for a table of counts. SetData stores the table and settles the
 * axis step and maximum once; Render only reads that state, reserving the legend's height first
 * and giving the plot what is left above it. The widget's paintEvent and Picture both go through
 * Render, so a change to the layout shows in each of them.
 */
#include "desk/barchart.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <vector>

namespace {

constexpr qreal kMargin = 10;
constexpr int kMark = 12;           // the legend's colour square
constexpr qreal kGroupShare = 0.6;  // of a category's width taken by its bars
const QColor kText(0x40, 0x40, 0x44);
const QColor kGrid(0xe0, 0xe0, 0xe0);
const QColor kAxis(0x8c, 0x8c, 0x8c);

// One line of the legend: where each entry starts, relative to the line's left edge.
struct LegendLine {
    std::vector<int> entries;
    std::vector<qreal> x;
    qreal width = 0;
};

}  // namespace

TBarChart::TBarChart(QWidget* parent) : QWidget(parent) {
    // Qt then skips clearing the background, which holds only as long as Render fills its whole
    // area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TBarChart::SetData(const QStringList& categories, const QList<Series>& series) {
    categories_ = categories;
    series_ = series;
    int highest = 0;
    for (int s = 0; s < series_.size(); ++s)
        for (int c = 0; c < categories_.size(); ++c) highest = std::max(highest, Value(s, c));
    // Whole numbers of people: ticks a whole, round number apart, at most eight of them.
    static const int kSteps[] = {1, 2, 5};
    step_ = 1;
    // The step climbs 1, 2, 5, 10, 20 and so on. A highest value of 95 gives quotients 95, 47, 19
    // and 9, then 4 at step 20, where the loop stops; base grows tenfold at each third step.
    for (int i = 1, base = 1; highest / step_ > 8; ++i) {
        if (i % 3 == 0) base *= 10;
        step_ = kSteps[i % 3] * base;
    }
    // Rounds up to a whole step: 95 at step 20 gives 100. With no data or only zeros the maximum
    // is still 1, so Render never divides by zero.
    max_ = std::max(step_, (highest + step_ - 1) / step_ * step_);
    update();
}

// Unknown series, missing categories and negative counts all read as 0, so the axis and the bars
// need no checks of their own.
int TBarChart::Value(int series, int category) const {
    if (series < 0 || series >= series_.size()) return 0;
    return std::max(0, series_[series].values.value(category));
}

// Series 7 takes colour 7 % 5 = 2, the third, at darker(130); the first round uses darker(100),
// which changes nothing. The index must not be negative.
QColor TBarChart::SeriesColor(int series) {
    static const QColor kColors[] = {QColor(0x20, 0x9f, 0xdf), QColor(0x99, 0xca, 0x53),
                                     QColor(0xf6, 0xa6, 0x25), QColor(0x6d, 0x5f, 0xd5),
                                     QColor(0xbf, 0x59, 0x3e)};
    constexpr int n = int(std::size(kColors));
    // Past the fifth series the colours come round again, each round darker.
    return kColors[series % n].darker(100 + 30 * (series / n));
}

// The painter's state is saved here, so each early return has to restore it as well.
void TBarChart::Render(QPainter& p, const QRectF& area) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(area, Qt::white);
    p.setFont(font());
    const QFontMetricsF fm(font());
    const qreal line = fm.height();
    const QRectF inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);

    // The legend under everything, its entries wrapped into centred lines.
    std::vector<LegendLine> legend(1);
    for (int s = 0; s < series_.size(); ++s) {
        const qreal w = kMark + 4 + fm.horizontalAdvance(series_[s].name);
        LegendLine* l = &legend.back();
        // A line breaks only when it already holds an entry, so a name wider than the chart gets a
        // line to itself and leaves no empty one before it.
        if (!l->entries.empty() && l->width + 16 + w > inner.width()) {
            legend.emplace_back();
            l = &legend.back();
        }
        if (!l->entries.empty()) l->width += 16;
        l->entries.push_back(s);
        l->x.push_back(l->width);
        l->width += w;
    }
    // The vector holds one line even without series, hence the separate test.
    const qreal legendHeight = series_.isEmpty() ? 0 : legend.size() * (line + 4);
    const qreal legendTop = inner.bottom() - legendHeight;
    for (size_t i = 0; i < legend.size(); ++i) {
        const LegendLine& l = legend[i];
        const qreal top = legendTop + i * (line + 4);
        const qreal left = inner.left() + (inner.width() - l.width) / 2;
        for (size_t e = 0; e < l.entries.size(); ++e) {
            const int s = l.entries[e];
            const qreal x = left + l.x[e];
            // on whole pixels: a mark of exactly its size, in its colour alone
            p.fillRect(QRect(qRound(x), qRound(top + (line - kMark) / 2), kMark, kMark),
                       SeriesColor(s));
            p.setPen(kText);
            p.drawText(QRectF(x + kMark + 4, top, inner.width(), line),
                       Qt::AlignLeft | Qt::AlignVCenter, series_[s].name);
        }
    }

    // The plot: right of the value labels, above the category labels.
    const qreal labelWidth = fm.horizontalAdvance(QString::number(max_)) + 6;
    // The top is lowered by half a text line because the highest value label is centred on its
    // grid line. Below the plot there is room for one line of category names.
    QRectF plot(inner.left() + labelWidth, inner.top() + line / 2, inner.width() - labelWidth,
                legendTop - 6 - line - 4 - (inner.top() + line / 2));
    if (plot.width() < 1 || plot.height() < 1) {
        p.restore();
        return;
    }
    // The height is multiplied in floating point before dividing: 30 of 40 on a plot 200 high lies
    // 150 above the bottom.
    const auto yOf = [&](int v) { return plot.bottom() - plot.height() * v / max_; };
    for (int v = 0; v <= max_; v += step_) {
        const qreal y = yOf(v);
        p.setPen(QPen(v == 0 ? kAxis : kGrid, 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(kText);
        p.drawText(QRectF(inner.left(), y - line / 2, labelWidth - 6, line),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    p.setPen(QPen(kAxis, 1));
    p.drawLine(plot.topLeft(), plot.bottomLeft());

    const int n = int(categories_.size());
    // The empty axes stay visible; going on would divide the width by zero.
    if (n == 0) {
        p.restore();
        return;
    }
    const qreal slot = plot.width() / n;
    // For a slot of 100 and three series, each bar is 20 wide and the group starts 20 in, leaving
    // 20 free on either side.
    const qreal bar = series_.isEmpty() ? 0 : slot * kGroupShare / series_.size();
    for (int c = 0; c < n; ++c) {
        const qreal groupLeft = plot.left() + c * slot + slot * (1 - kGroupShare) / 2;
        for (int s = 0; s < series_.size(); ++s) {
            const int v = Value(s, c);
            if (v == 0) continue;
            const qreal top = yOf(v);
            p.fillRect(QRectF(groupLeft + s * bar, top, bar, plot.bottom() - top), SeriesColor(s));
        }
        p.setPen(kText);
        const QRectF label(plot.left() + c * slot, plot.bottom() + 4, slot, line);
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(categories_[c], Qt::ElideRight, slot));
    }
    p.restore();
}

// The painter is scaled, not the layout: a 480 by 320 widget at scale 2 gives 960 by 640 pixels
// with the same line breaks, and text drawn at the finer density.
QImage TBarChart::Picture(qreal scale) const {
    QImage image((QSizeF(size()) * scale).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    Render(painter, QRectF(QPointF(0, 0), QSizeF(size())));
    return image;
}

void TBarChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Render(painter, rect());
}
