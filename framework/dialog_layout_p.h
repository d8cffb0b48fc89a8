// Where a dialog's controls go beyond the template's fixed places: which of
// them follow a resizable window's growth, and the reading order that Tab
// can follow (framework internal).
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "framework/dialog_template.h"

// How one control follows the room a resizable window gains beyond its
// template size: it grows with it (CS_STRETCH_*), or moves along because it
// lies right of / below a control that grows, or stays.
struct ControlAnchor {
    bool moveX = false;
    bool moveY = false;
    bool growX = false;
    bool growY = false;
    bool Follows() const { return moveX || moveY || growX || growY; }
};

// The anchors of the controls, in their order. Derived from the places
// alone, so a control added to a template falls into line without code of
// its own: below a growing control (overlapping it horizontally) means
// moving down with its lower edge, right of one (overlapping it
// vertically) moving right with its right edge.
std::vector<ControlAnchor> AnchorsOf(const std::vector<DialogControl>& controls);

// The indexes of the tab stops among the controls (labels, pictures and
// group boxes aside) in reading order: rows top to bottom, each row left to
// right. A control belongs to the row begun by the topmost
// control not yet placed when its top lies above the middle of the lower of
// the two, so edits a unit or two lower than their neighbours, as drawn by
// hand, stay in their row, while a tall control does not swallow the rows
// beside it.
std::vector<std::size_t> ReadingOrder(const std::vector<DialogControl>& controls);

// The face of a resizable dialog: it holds the controls and, when it grows
// beyond its base size, moves and stretches those that follow the growth.
class DialogFace : public QWidget {
  public:
    explicit DialogFace(QSize base) : base_(base) { setMinimumSize(base); }
    void Follow(QWidget* control, const QRect& base, const ControlAnchor& anchor);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Follower {
        QPointer<QWidget> widget;
        QRect base;
        ControlAnchor anchor;
    };
    QSize base_;
    std::vector<Follower> followers_;
};
