/*
 * Keeps the bars passed to SetBars, turns the ones that hold anything into the widget's accessible
 * description, and paints them on request. Bar heights are scaled against the largest card count,
 * and key labels are thinned to every n-th bar when they would not fit. When no bar holds a record
 * or a card, the text from EmptyText is painted instead of axes.
 */
#include "app/window/history_chart.h"

#include <QPainter>
#include <algorithm>
#include <utility>

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    setAccessibleName("Cards chart");
    setMinimumHeight(120);
}

void HistoryChart::SetBars(std::vector<HistoryTotal> bars) {
    bars_ = std::move(bars);
    QString description;
    for (const HistoryTotal& bar : bars_) {
        // Bars with neither cards nor records are left out of the spoken text: bars "08" (40
        // cards) and "09" (0, 0) give "08: 40; ".
        if (bar.cards == 0 && bar.records == 0) continue;
        description += QString::fromStdString(bar.key) + ": " + QString::number(bar.cards) + "; ";
    }
    setAccessibleDescription(description.isEmpty() ? EmptyText() : description);
    update();
}

bool HistoryChart::empty() const {
    for (const HistoryTotal& bar : bars_)
        if (bar.cards != 0 || bar.records != 0) return false;
    return true;
}

QString HistoryChart::EmptyText() { return "No cards counted in the days and fields searched"; }

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().text().color());
    // Nothing to draw is said in words: empty axes with a scale of "max 1"
    // would look like a chart of almost nothing.
    if (empty()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, EmptyText());
        return;
    }
    const QFontMetrics metrics(font());
    const int labelHeight = metrics.height() + 2;
    const int top = labelHeight;  // room for the largest bar's figure
    const int bottom = height() - labelHeight;
    const int plot = std::max(1, bottom - top);
    // Starting at 1 keeps the division below from dividing by zero when records exist but every
    // bar has zero cards.
    std::int64_t largest = 1;
    for (const HistoryTotal& bar : bars_) largest = std::max(largest, bar.cards);
    // bars_ cannot be empty here, because empty() returned false above.
    const double slot = static_cast<double>(width()) / static_cast<double>(bars_.size());
    // Labels of every bar while they fit, else of every n-th.
    const int labelWidth = metrics.horizontalAdvance(QString::fromStdString(bars_.back().key)) + 6;
    // With labels 60 pixels wide and slots 20 wide, 60/20 + 1 = 4, so bars 0, 4, 8 and so on get a
    // label; with slots wider than the label, every bar gets one.
    const int every = std::max(1, static_cast<int>(labelWidth / std::max(1.0, slot)) + 1);
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const HistoryTotal& bar = bars_[i];
        const int x = static_cast<int>(slot * static_cast<double>(i));
        // A few days need no bars as wide as the window.
        const int w = std::clamp(static_cast<int>(slot) - 2, 1, 48);
        // Heights are proportional to the largest bar: with a plot 100 pixels high, largest 40 and
        // this bar 10, the bar is 25 pixels; a bar rounding to 0 is not filled.
        const int h = static_cast<int>(static_cast<double>(plot) * static_cast<double>(bar.cards) /
                                       static_cast<double>(largest));
        if (h > 0) painter.fillRect(QRect(x + 1, bottom - h, w, h), palette().highlight());
        if (static_cast<int>(i) % every == 0) {
            painter.drawText(QRect(x, bottom, labelWidth, labelHeight), Qt::AlignLeft,
                             QString::fromStdString(bar.key));
        }
    }
    painter.drawLine(0, bottom, width(), bottom);
    painter.drawText(QRect(0, 0, width(), labelHeight), Qt::AlignRight,
                     "max " + QString::number(largest) + " cards");
}
