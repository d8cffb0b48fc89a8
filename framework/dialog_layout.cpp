/*
 * Works out, from the template's places alone, how each control follows a resizable dialog's
 * growth and the order Tab takes. DialogFace keeps each control handed to Follow with its base
 * rectangle and shifts or stretches it by the room gained beyond base_ on every resize.
 */
#include <QResizeEvent>
#include <algorithm>

#include "framework/dialog_layout_p.h"

namespace {

// The intervals are open, so controls that only touch edge to edge (a.x + a.cx == b.x) do not
// overlap.
bool OverlapX(const DialogControl& a, const DialogControl& b) {
    return a.x < b.x + b.cx && b.x < a.x + a.cx;
}

bool OverlapY(const DialogControl& a, const DialogControl& b) {
    return a.y < b.y + b.cy && b.y < a.y + a.cy;
}

}  // namespace

std::vector<ControlAnchor> AnchorsOf(const std::vector<DialogControl>& controls) {
    std::vector<ControlAnchor> anchors(controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        anchors[i].growX = (controls[i].style & CS_STRETCH_WIDTH) != 0;
        anchors[i].growY = (controls[i].style & CS_STRETCH_HEIGHT) != 0;
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& c = controls[i];
        for (std::size_t g = 0; g < controls.size(); ++g) {
            const DialogControl& grower = controls[g];
            // A control that grows on an axis never also moves on it. It moves once any grower
            // overlaps it across the axis and it lies wholly past that grower's far edge: a grower
            // at y 10, cy 50 moves a control at y 60 but not one at y 59.
            if (anchors[g].growY && !anchors[i].growY && OverlapX(c, grower) &&
                c.y >= grower.y + grower.cy)
                anchors[i].moveY = true;
            if (anchors[g].growX && !anchors[i].growX && OverlapY(c, grower) &&
                c.x >= grower.x + grower.cx)
                anchors[i].moveX = true;
        }
    }
    return anchors;
}

std::vector<std::size_t> ReadingOrder(const std::vector<DialogControl>& controls) {
    // Labels, pictures and frames never take the focus; they would join
    // rows of their own making (a group box spans several).
    std::vector<std::size_t> byTop;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlClass cls = controls[i].cls;
        if ((controls[i].style & WS_TABSTOP) && cls != ControlClass::Static &&
            cls != ControlClass::Picture && cls != ControlClass::Icon &&
            cls != ControlClass::GroupBox)
            byTop.push_back(i);
    }
    // The sort is stable, so tab stops with the same top keep their template order until the row
    // is sorted by x.
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](std::size_t a, std::size_t b) { return controls[a].y < controls[b].y; });
    std::vector<std::size_t> order;
    order.reserve(controls.size());
    std::size_t begin = 0;
    while (begin < byTop.size()) {
        const DialogControl& first = controls[byTop[begin]];
        std::size_t end = begin + 1;
        while (end < byTop.size()) {
            const DialogControl& c = controls[byTop[end]];
            // Twice the top against twice the middle: no rounding.
            if (2 * c.y >= 2 * first.y + std::min(first.cy, c.cy)) break;
            ++end;
        }
        std::vector<std::size_t> row(byTop.begin() + static_cast<std::ptrdiff_t>(begin),
                                     byTop.begin() + static_cast<std::ptrdiff_t>(end));
        std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
            return controls[a].x < controls[b].x;
        });
        order.insert(order.end(), row.begin(), row.end());
        begin = end;
    }
    return order;
}

void DialogFace::Follow(QWidget* control, const QRect& base, const ControlAnchor& anchor) {
    if (anchor.Follows()) followers_.push_back({control, base, anchor});
}

void DialogFace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A face smaller than base_ gives no negative offset: width 300 against base 320 gives dx 0,
    // so controls keep their base places.
    const int dx = std::max(0, width() - base_.width());
    const int dy = std::max(0, height() - base_.height());
    // Offsets apply to the stored base rectangle, not the current geometry, so repeated resizes
    // never accumulate.
    for (const Follower& f : followers_) {
        // The QPointer turns null once the control has been destroyed.
        if (!f.widget) continue;
        const ControlAnchor& a = f.anchor;
        // A control that only moves keeps the size it has now (a picture
        // takes its bitmap's size).
        if (!a.growX && !a.growY) {
            f.widget->move(f.base.x() + (a.moveX ? dx : 0), f.base.y() + (a.moveY ? dy : 0));
            continue;
        }
        f.widget->setGeometry(f.base.x() + (a.moveX ? dx : 0), f.base.y() + (a.moveY ? dy : 0),
                              f.base.width() + (a.growX ? dx : 0),
                              f.base.height() + (a.growY ? dy : 0));
    }
}
