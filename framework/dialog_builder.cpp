// Control creation: the dialog's window and one widget per template control,
// placed in dialog units of the template's font.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/dialog_layout_p.h"
#include "framework/dialog_window_p.h"
#include "framework/fonts.h"
#include "framework/list_ctrl.h"

namespace {

// A template control as built: its widget on the dialog's window and the
// wrapper the dialog hands out by id.
struct BuiltControl {
    QWidget* widget = nullptr;
    std::unique_ptr<CWnd> wrapper;
};

// A multi-line edit that keeps its last line in view when it is resized: a
// window made smaller would otherwise show the oldest lines of a log and
// hide the newest.
class EndFollowingEdit : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
};

QWidget* CreateEdit(const DialogControl& c, const QString& text, QWidget* window) {
    if (c.style & ES_MULTILINE) {
        auto* e =
            (c.style & ES_AUTOVSCROLL) ? new EndFollowingEdit(window) : new QPlainTextEdit(window);
        // As a classic multi-line edit: lines wrap at the edit's width
        // unless it scrolls sideways.
        e->setLineWrapMode((c.style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                     : QPlainTextEdit::WidgetWidth);
        e->setTabChangesFocus(true);
        e->setVerticalScrollBarPolicy((c.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
        e->setHorizontalScrollBarPolicy((c.style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
        e->setReadOnly((c.style & ES_READONLY) != 0);
        if (!(c.style & WS_BORDER)) e->setFrameShape(QFrame::NoFrame);
        return e;
    }
    auto* e = new QLineEdit(text, window);
    e->setFrame((c.style & WS_BORDER) != 0);
    e->setReadOnly((c.style & ES_READONLY) != 0);
    return e;
}

BuiltControl CreateControl(CDialog* dialog, const DialogControl& c, QWidget* window) {
    const QString text = QString::fromStdString(c.text);
    const int id = c.id;
    switch (c.cls) {
        case ControlClass::Button: {
            auto* b = new QPushButton(text, window);
            b->setAutoDefault(false);
            b->setDefault((c.style & BS_DEFPUSHBUTTON) != 0);
            QObject::connect(b, &QPushButton::clicked, window,
                             [dialog, id] { dialog->SendCommand(id, BN_CLICKED); });
            return {b, std::make_unique<CButton>()};
        }
        case ControlClass::CheckBox: {
            auto* b = new QCheckBox(text, window);
            QObject::connect(b, &QCheckBox::clicked, window,
                             [dialog, id] { dialog->SendCommand(id, BN_CLICKED); });
            return {b, std::make_unique<CButton>()};
        }
        case ControlClass::GroupBox: {
            auto* g = new QGroupBox(text, window);
            // A group box is only a frame drawn behind the controls it groups.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            g->setFocusPolicy(Qt::NoFocus);
            return {g, std::make_unique<CButton>()};
        }
        case ControlClass::Edit:
            return {CreateEdit(c, text, window), std::make_unique<CEdit>()};
        case ControlClass::Static: {
            auto* l = new QLabel(text, window);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            l->setAlignment(((c.style & SS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignTop);
            return {l, std::make_unique<CStatic>()};
        }
        case ControlClass::Picture:
        case ControlClass::Icon: {
            auto* l = new QLabel(window);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (c.cls == ControlClass::Icon && !c.text.empty())
                l->setPixmap(AfxLoadIcon(static_cast<UINT>(std::stoul(c.text))).pixmap(32, 32));
            return {l, std::make_unique<CStatic>()};
        }
        case ControlClass::ListView:
            return {CreateListView(
                        window, c.style,
                        [dialog, id](int row, int col) { dialog->RouteListClick(id, row, col); }),
                    std::make_unique<CListCtrl>()};
        case ControlClass::Progress: {
            auto* p = new QProgressBar(window);
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            return {p, std::make_unique<CProgressCtrl>()};
        }
    }
    return {};
}

// Name, place, accessible name, focus, visibility and enabled state from the
// template, the same for every class.
void ApplyTemplate(QWidget* w, const DialogControl& c, const QRect& geometry) {
    w->setObjectName(QString("ctl%1").arg(c.id));
    w->setGeometry(geometry);
    // Buttons, check boxes and labels are announced by their live text;
    // the template names the others.
    if (!c.accessibleName.empty()) w->setAccessibleName(QString::fromStdString(c.accessibleName));
    if (c.cls == ControlClass::Static || c.cls == ControlClass::Picture ||
        c.cls == ControlClass::Icon)
        w->setFocusPolicy(Qt::NoFocus);
    else if (!(c.style & WS_TABSTOP) && c.cls != ControlClass::GroupBox)
        w->setFocusPolicy(Qt::ClickFocus);
    if (!(c.style & WS_VISIBLE)) w->setVisible(false);
    if (c.style & WS_DISABLED) w->setEnabled(false);
}

}  // namespace

QRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const {
    auto h = [&](int v) { return static_cast<int>(std::lround(v * baseUnits_.width() / 4.0)); };
    auto v = [&](int u) { return static_cast<int>(std::lround(u * baseUnits_.height() / 8.0)); };
    return QRect(h(x), v(y), h(cx), v(cy));
}

namespace {

// The room a window has on its screen. The title bar is not known before
// the window manager draws it; leave room for a usual one.
QSize ScreenRoom(const QWidget* window, const QWidget* owner) {
    const QScreen* screen = owner ? owner->screen() : window->screen();
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().size() -
           QSize(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
}

// A resizable window's face sits in a scroll area filling the window: the
// window is never made smaller than the template's size, unless the screen
// is (a high scaling factor on a small screen), when the face scrolls
// instead of leaving controls out of reach.
DialogFace* MakeScrollingFace(QWidget* window, QSize size, QWidget* owner) {
    auto* face = new DialogFace(size);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName("dialogScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(face);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    size = size.boundedTo(ScreenRoom(window, owner));
    window->setMinimumSize(size);
    window->resize(size);
    return face;
}

}  // namespace

void CDialog::Build(QWidget* owner) {
    const DWORD style = template_.style;
    Qt::WindowFlags flags = owner ? Qt::Dialog : Qt::Window;
    if (!(style & WS_CAPTION)) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    }
    window_ = new DialogWindow(this, owner, flags);
    Attach(window_, template_.id);
    window_->setObjectName(QString("dlg%1").arg(template_.id));
    window_->setWindowTitle(QString::fromStdString(template_.title));
    window_->setAccessibleName(QString::fromStdString(template_.title));

    const QFont font = DialogFont(template_.fontFace, template_.pointSize);
    window_->setFont(font);
    // Base units as the system measures them: the average width of the 52
    // letters, rounded, and the character cell height.
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseUnits_ = QSize(std::max(1, (letters / 26 + 1) / 2), std::max(1, fm.height()));
    const QSize size = MapDialogRect(0, 0, template_.cx, template_.cy).size();
    QWidget* face = window_;
    DialogFace* growing = nullptr;
    if (style & WS_THICKFRAME) {
        growing = MakeScrollingFace(window_, size, owner);
        face = growing;
    } else {
        window_->setFixedSize(size);
    }
    const QPoint offset = MapDialogRect(template_.x, template_.y, 0, 0).topLeft();
    window_->move(owner ? owner->mapToGlobal(QPoint(0, 0)) + offset : offset);

    const std::vector<DialogControl>& controls = template_.controls;
    const std::vector<ControlAnchor> anchors = AnchorsOf(controls);
    std::vector<QWidget*> widgets(controls.size(), nullptr);
    std::vector<QWidget*> groupBoxes;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& c = controls[i];
        BuiltControl built = CreateControl(this, c, face);
        if (!built.widget) continue;
        widgets[i] = built.widget;
        if (c.cls == ControlClass::GroupBox) groupBoxes.push_back(built.widget);
        const QRect place = MapDialogRect(c.x, c.y, c.cx, c.cy);
        ApplyTemplate(built.widget, c, place);
        if (growing) growing->Follow(built.widget, place, anchors[i]);
        built.widget->installEventFilter(window_);
        built.wrapper->Attach(built.widget, c.id);
        if (c.id != IDC_STATIC) items_[c.id] = std::move(built.wrapper);
    }
    for (QWidget* g : groupBoxes) g->lower();

    if (style & DS_READINGORDER) {
        QWidget* previous = nullptr;
        for (std::size_t i : ReadingOrder(controls)) {
            QWidget* w = widgets[i];
            if (!w || !(w->focusPolicy() & Qt::TabFocus)) continue;
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

void CDialog::GrowWindow(int dx, int dy) {
    if (!window_ || !(template_.style & WS_THICKFRAME)) return;
    const QSize grown = window_->size() + QSize(std::max(0, dx), std::max(0, dy));
    window_->resize(grown.boundedTo(ScreenRoom(window_, window_->parentWidget())));
}
