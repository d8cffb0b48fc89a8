// The History window's bar chart: cards per hour of one day or per day of
// a range, drawn with QPainter. The figures are also the widget's
// accessible description, so a screen reader can read what it shows.
#pragma once

#include <QWidget>
#include <vector>

#include "history/history_queries.h"

class HistoryChart : public QWidget {
  public:
    explicit HistoryChart(QWidget* parent = nullptr);
    void SetBars(std::vector<HistoryTotal> bars);
    const std::vector<HistoryTotal>& bars() const { return bars_; }
    // No bar has a record: the chart then shows EmptyText() instead.
    bool empty() const;
    static QString EmptyText();
    QSize sizeHint() const override { return QSize(480, 160); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<HistoryTotal> bars_;
};
