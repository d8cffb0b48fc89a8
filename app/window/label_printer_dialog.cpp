/*
 * Lists a "System default" row, with a blank queue name, then one row per queue. Each row keeps
 * its queue's name as data on its kName column. Choice reads that name back from the current row,
 * and Select finds a row by it. The dialog takes no action on its own: Preview passes Choice to
 * the callback given by SetPreview, and OK or a double-click only accepts.
 */
#include "app/window/label_printer_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using tallyprint::QueueInfo;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The queue's name is kept beside its shown text, which the default row
// replaces with "System default".
constexpr int kQueueRole = Qt::UserRole;

QTreeWidgetItem* AddRow(QTreeWidget* list, const std::string& queue, const QString& name,
                        const QString& description, const QString& state) {
    auto* item = new QTreeWidgetItem(list, {name, description, state});
    // The name goes under kQueueRole and not in the shown text, so the default row can read
    // "System default" and still give a blank choice.
    item->setData(LabelPrinterDialog::kName, kQueueRole, Text(queue));
    return item;
}

}  // namespace

LabelPrinterDialog::LabelPrinterDialog(const std::vector<QueueInfo>& queues,
                                       const std::string& current, QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)) {
    setWindowTitle("Label Printer");
    setAccessibleName("Label Printer");
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel("Labels print on:", this);
    layout->addWidget(caption);

    list_->setColumnCount(3);
    list_->setHeaderLabels({"Printer", "Description", "State"});
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setAccessibleName("Printers");
    caption->setBuddy(list_);
    layout->addWidget(list_);

    // The default row says which queue that is today, as the system's
    // default can change under the program.
    const QueueInfo* systemDefault = nullptr;
    // When several queues are flagged default, the last one is shown; with none, the row reads
    // "(none)" with an empty state.
    for (const QueueInfo& q : queues)
        if (q.isDefault) systemDefault = &q;
    AddRow(list_, "", "System default",
           systemDefault ? Text(systemDefault->name) : QString("(none)"),
           systemDefault ? Text(QueueStateText(*systemDefault)) : QString());
    for (const QueueInfo& q : queues)
        AddRow(list_, q.name, Text(q.name), Text(q.description), Text(QueueStateText(q)));
    // A blank current always matches the default row, which is added first. A name not listed gets
    // a row of its own at the end, and the second Select then finds it.
    if (!Select(current)) {
        AddRow(list_, current, Text(current), QString(), "no longer exists");
        Select(current);
    }
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* preview = buttons->addButton("Preview", QDialogButtonBox::ActionRole);
    preview->setAccessibleName("Preview");
    connect(preview, &QPushButton::clicked, this, [this] {
        // Preview does nothing until SetPreview has been called.
        if (preview_) preview_(Choice());
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(560, 300);
}

std::string LabelPrinterDialog::Choice() const {
    const QTreeWidgetItem* item = list_->currentItem();
    // With no current row the choice is blank, the same as the system default.
    return item ? item->data(kName, kQueueRole).toString().toStdString() : std::string();
}

bool LabelPrinterDialog::Select(const std::string& queue) {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Rows are searched in list order and the first match wins, so a repeated name selects its
        // earliest row.
        if (item->data(kName, kQueueRole).toString() == Text(queue)) {
            list_->setCurrentItem(item);
            return true;
        }
    }
    return false;
}
