// The Label Printer dialog on its own, fed the queues as the scheduler would
// describe them: what each row says, which row is selected for the stored
// choice (a removed queue included), and what Preview and OK hand back.
#include "app/window/label_printer_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <string>
#include <vector>

namespace {

using tallyprint::QueueInfo;
using tallyprint::QueueState;

QueueInfo Queue(const std::string& name, const std::string& description, QueueState state,
                const std::string& reason = "", bool accepting = true, bool isDefault = false) {
    QueueInfo q;
    q.name = name;
    q.description = description;
    q.state = state;
    q.reason = reason;
    q.accepting = accepting;
    q.isDefault = isDefault;
    return q;
}

std::vector<std::string> Rows(const LabelPrinterDialog& dialog) {
    std::vector<std::string> rows;
    const QTreeWidget* list = dialog.QueueList();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        rows.push_back((row->text(LabelPrinterDialog::kName) + " | " +
                        row->text(LabelPrinterDialog::kDescription) + " | " +
                        row->text(LabelPrinterDialog::kState))
                           .toStdString());
    }
    return rows;
}

const std::vector<QueueInfo> kQueues = {
    Queue("Labels", "Zebra beside the counter", QueueState::Idle),
    Queue("Office", "Second floor", QueueState::Printing, "", true, true),
    Queue("Shipping", "", QueueState::Stopped, "ribbon out"),
    Queue("Spare", "Spare", QueueState::Stopped, "", false),
};

TEST(LabelPrinterDialog, ListsEveryQueueWithItsStateAndTheDefaultFirst) {
    LabelPrinterDialog dialog(kQueues, "", nullptr);
    const std::vector<std::string> expected = {
        "System default | Office | printing",
        "Labels | Zebra beside the counter | idle",
        "Office | Second floor | printing",
        "Shipping |  | stopped: ribbon out",
        "Spare | Spare | stopped, not accepting jobs",
    };
    EXPECT_EQ(Rows(dialog), expected);
    EXPECT_EQ(dialog.accessibleName().toStdString(), "Label Printer");

    // Without any queue only the default row is there, naming none.
    LabelPrinterDialog none({}, "", nullptr);
    EXPECT_EQ(Rows(none), std::vector<std::string>{"System default | (none) | "});
    EXPECT_EQ(none.Choice(), "");
}

// The stored choice is selected; one the scheduler no longer has is listed
// at the end as such and selected, so OK keeps it only if the operator
// leaves it.
TEST(LabelPrinterDialog, StoredChoiceIsSelectedEvenWhenItIsGone) {
    const struct {
        std::string stored;
        std::string lastRow;  // blank: no row added
    } cases[] = {
        {"", ""},
        {"Shipping", ""},
        {"Gone", "Gone |  | no longer exists"},
        {"Labels/wide", "Labels/wide |  | no longer exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        LabelPrinterDialog dialog(kQueues, c.stored, nullptr);
        EXPECT_EQ(dialog.Choice(), c.stored);
        const std::vector<std::string> rows = Rows(dialog);
        ASSERT_EQ(rows.size(), kQueues.size() + (c.lastRow.empty() ? 1 : 2));
        if (!c.lastRow.empty()) {
            EXPECT_EQ(rows.back(), c.lastRow);
        }
    }
}

// Preview is run with the queue selected at that moment, not the stored one.
TEST(LabelPrinterDialog, PreviewIsForTheSelectedQueue) {
    LabelPrinterDialog dialog(kQueues, "Office", nullptr);
    std::vector<std::string> previewed;
    dialog.SetPreview([&](const std::string& queue) { previewed.push_back(queue); });
    QPushButton* preview = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == "Preview") preview = b;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->accessibleName().toStdString(), "Preview");

    preview->click();
    ASSERT_TRUE(dialog.Select("Labels"));
    preview->click();
    ASSERT_TRUE(dialog.Select(""));
    preview->click();
    EXPECT_FALSE(dialog.Select("Nowhere"));
    EXPECT_EQ(previewed, (std::vector<std::string>{"Office", "Labels", ""}));
}

}  // namespace
