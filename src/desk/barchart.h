#pragma once
// A grouped bar chart of a table of counts: one group of bars per category (along the bottom),
// one bar per series in each group, a value axis of whole numbers on the left and a legend of the
// series under the chart. Painted with QPainter alone, so the same picture comes out on screen,
// as PNG and on paper.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

class TBarChart : public QWidget {
    Q_OBJECT
  public:
    struct Series {
        QString name;
        QList<int> values;  // one per category; a missing value counts as 0
    };

    explicit TBarChart(QWidget* parent = nullptr);

    // Replaces what is shown and repaints.
    void SetData(const QStringList& categories, const QList<Series>& series);

    const QStringList& Categories() const { return categories_; }
    const QList<Series>& SeriesList() const { return series_; }
    int Value(int series, int category) const;
    // The value axis: from 0 to AxisMax(), a tick every AxisStep() (1, 2, 5, 10, 20, 50...).
    int AxisStep() const { return step_; }
    int AxisMax() const { return max_; }
    // The colour of the bars and legend mark of a series.
    static QColor SeriesColor(int series);

    // Paints the chart into `area` of `painter`.
    void Render(QPainter& painter, const QRectF& area) const;
    // The chart at its present size, `scale` times as many pixels (more for paper), on white.
    QImage Picture(qreal scale = 1) const;

    QSize sizeHint() const override { return {480, 320}; }
    QSize minimumSizeHint() const override { return {200, 150}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList categories_;
    QList<Series> series_;
    int step_ = 1;
    int max_ = 1;
};
