#include "app/qt/FirmwareWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/WindowRules.h"
#include "app/qt/MainWindow.h"
#include "catalogue/Utf8Path.h"
#include "protocol/Messages.h"

namespace halvenmark {

namespace {

// The dialog's list shows every device of the catalogue without scrolling sideways.
constexpr int kListWidthPx = 460;
constexpr int kListHeightPx = 300;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool QtFirmwareBoxes::ask(std::string_view text, std::string_view title, std::string_view yes) {
    QMessageBox box(QMessageBox::Question, qs(title), qs(text), QMessageBox::NoButton, parent_);
    // The question names the file and what it says of itself, which are never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowIcon(MainWindow::programIcon());
    // Its buttons' access keys: their first letters ("Install" and "Cancel", "Remove" and
    // "Cancel").
    QPushButton* doIt =
        box.addButton(qs(WindowRules::withAccessKey(yes, yes.empty() ? ' ' : yes.front())),
                      QMessageBox::AcceptRole);
    box.addButton(qs(WindowRules::withAccessKey(text::kCancelButton, text::kCancelButton.front())),
                  QMessageBox::RejectRole);
    box.setDefaultButton(doIt);
    box.exec();
    return box.clickedButton() == doIt;
}

void QtFirmwareBoxes::tell(std::string_view text, std::string_view title) {
    MainWindow::makeMessageBox(text, title, MessageStyle::OkOnly, parent_)->exec();
}

void QtFirmwareBoxes::working(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A file given before the window opens is checked with no window around it.
        const auto buttons = parent_ != nullptr ? parent_->findChildren<QAbstractButton*>()
                                                : QList<QAbstractButton*>();
        for (QAbstractButton* button : buttons) {
            if (button->isEnabled()) {
                button->setEnabled(false);
                disabled_.emplace_back(button);
            }
        }
        // The work runs on this thread: the cursor and the greyed buttons are drawn before it.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    for (const QPointer<QAbstractButton>& button : disabled_) {
        if (button) {
            button->setEnabled(true);
        }
    }
    disabled_.clear();
    QApplication::restoreOverrideCursor();
}

FirmwareWindow::FirmwareWindow(FirmwareDialog& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("FirmwareWindow"));
    setWindowTitle(qs(text::kFirmwareDialogTitle));
    setWindowIcon(MainWindow::programIcon());
    auto* layout = new QVBoxLayout(this);
    // What a pack says of itself (its name, where it came from) and its paths are shown as they
    // are: Qt would take a name with a tag in it for markup and draw it as such.
    InUse = new QLabel(this);
    InUse->setObjectName(QStringLiteral("InUse"));
    InUse->setTextFormat(Qt::PlainText);
    InUse->setWordWrap(true);
    InUse->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Coverage = new QLabel(this);
    Coverage->setObjectName(QStringLiteral("Coverage"));
    Coverage->setTextFormat(Qt::PlainText);
    Devices = new QTreeWidget(this);
    Devices->setObjectName(QStringLiteral("Devices"));
    Devices->setAccessibleName(qs(text::kDeviceListName));
    Devices->setRootIsDecorated(false);
    Devices->setHeaderLabels({qs(text::kDeviceColumn), qs(text::kFirmwareColumn)});
    Devices->setMinimumSize(kListWidthPx, kListHeightPx);
    Devices->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Devices->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    Devices->header()->setStretchLastSection(false);

    auto* buttons = new QDialogButtonBox(this);
    Add = buttons->addButton(
        qs(WindowRules::withAccessKey(text::kAddFirmware, WindowRules::kAddAccessKey)),
        QDialogButtonBox::ActionRole);
    Remove = buttons->addButton(
        qs(WindowRules::withAccessKey(text::kRemoveFirmware, WindowRules::kRemoveAccessKey)),
        QDialogButtonBox::ActionRole);
    Close = buttons->addButton(
        qs(WindowRules::withAccessKey(text::kCloseFirmwareDialog, WindowRules::kCloseAccessKey)),
        QDialogButtonBox::RejectRole);
    Add->setObjectName(QStringLiteral("Add"));
    Remove->setObjectName(QStringLiteral("Remove"));
    Close->setObjectName(QStringLiteral("Close"));
    Add->setDefault(true);
    connect(Add, &QPushButton::clicked, this, [this] { add(); });
    connect(Remove, &QPushButton::clicked, this, [this] { remove(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(InUse);
    layout->addWidget(Coverage);
    layout->addWidget(Devices);
    layout->addWidget(buttons);
    refresh();
}

void FirmwareWindow::refresh() {
    InUse->setText(qs(model_.inUseText()));
    Coverage->setText(qs(model_.coverageText()));
    Devices->clear();
    for (const FirmwareDialog::DeviceRow& row : model_.devices()) {
        Devices->addTopLevelItem(new QTreeWidgetItem({qs(row.device), qs(row.firmware)}));
    }
    Remove->setEnabled(model_.mayRemove());
    // Firmware taken from the maker's program says more than the line there was: the dialog grows
    // so that the list keeps its room and the buttons stay below it.
    layout()->activate();
    if (const int needed = layout()->totalHeightForWidth(width()); needed > height()) {
        resize(width(), needed);
    }
}

std::optional<std::filesystem::path> FirmwareWindow::chooseFile(const FirmwareDialog& model,
                                                                QWidget* parent) {
    QString start = QString::fromStdString(utf8Of(model.startFolder()));
    if (start.isEmpty()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    // Filters that work on every system: the program in either case, the zip, a pack's manifest.
    const QString filters = qs(text::kFirmwareFiles) +
                            QStringLiteral(" (*.exe *.EXE *.zip *.ZIP manifest.txt);;") +
                            qs(text::kAllFiles) + QStringLiteral(" (*)");
    const QString chosen =
        QFileDialog::getOpenFileName(parent, qs(text::kChooseFirmwareTitle), start, filters);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return pathFromUtf8(chosen.toStdString());
}

void FirmwareWindow::add() {
    if (const auto chosen = chooseFile(model_, this)) {
        QtFirmwareBoxes boxes(this);
        model_.offer(*chosen, boxes);
        refresh();
    }
}

void FirmwareWindow::remove() {
    QtFirmwareBoxes boxes(this);
    model_.removeAsked(boxes);
    refresh();
}

}  // namespace halvenmark
