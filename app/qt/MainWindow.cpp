#include "app/qt/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <algorithm>

#include "app/WindowLayout.h"
#include "app/qt/FirmwareWindow.h"
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/Utf8Path.h"
#include "protocol/Messages.h"

namespace halvenmark::resources {
extern const unsigned char program_icon_svg[];  // packaging/halvenmark-updater.svg, built in
}

namespace halvenmark {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect rectOf(const layout::Rect& r) {
    return {layout::twips(r.left), layout::twips(r.top), layout::twips(r.width),
            layout::twips(r.height)};
}

// A message box's title bar holds, besides the title, the window manager's icon and buttons.
constexpr int kTitleBarAllowancePx = 160;
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// A text label that a screen reader reads by its text (Qt announces each change of it, as the
// label has no fixed name); what it is comes as its description.
QLabel* makeTextLabel(QWidget* parent, const layout::Rect& geometry, const char* objectName,
                      std::string_view description) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setGeometry(rectOf(geometry));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleDescription(qs(description));
    return label;
}

// Input events, which "Find Device" may leave queued while it runs.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
    }
}

bool pressesAButton(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            return true;
        default:
            return false;
    }
}

}  // namespace

void fitTextToLabel(QLabel* label) {
    QFont font = QApplication::font(label);
    const qreal original = font.pointSizeF() > 0 ? font.pointSizeF() : 9;
    font.setPointSizeF(WindowRules::fittingFontSize(original, [&font, label](double points) {
        font.setPointSizeF(points);
        const QFontMetrics metrics(font);
        if (label->wordWrap()) {
            return metrics
                       .boundingRect(QRect(0, 0, label->width(), QWIDGETSIZE_MAX),
                                     Qt::TextWordWrap | Qt::AlignCenter, label->text())
                       .height() <= label->height();
        }
        return metrics.horizontalAdvance(label->text()) <= label->width() &&
               metrics.height() <= label->height() + 4;
    }));
    label->setFont(font);
}

QIcon MainWindow::programIcon() {
    const QByteArray svg(reinterpret_cast<const char*>(resources::program_icon_svg),
                         HALVENMARK_PROGRAM_ICON_BYTES);
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (int size : kIconSizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

MainWindow::MainWindow(const ResourceStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      store_(store) {
    setObjectName(QStringLiteral("frmStart"));
    // Of fixed size: neither maximised nor full screen (no such button, and the window
    // manager sees its least and greatest size agree).
    setFixedSize(layout::twips(layout::kClientWidth), layout::twips(layout::kClientHeight));
    setWindowIcon(programIcon());

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(rectOf(layout::kPicture));
    Picture1->setAlignment(Qt::AlignCenter);
    DeviceName =
        makeTextLabel(this, layout::kDeviceName, "DeviceName", text::kDeviceNameDescription);
    StatusText = makeTextLabel(this, layout::kStatusText, "StatusText", text::kStatusDescription);
    // Where the focus rests while nothing can be pressed: the reader then reads the status.
    StatusText->setFocusPolicy(Qt::ClickFocus);
    Note = makeTextLabel(this, layout::kNote, "Note", text::kNoteDescription);
    Note->setWordWrap(true);
    Note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(rectOf(layout::kProgressBar));
    ProgressBar->setTextVisible(true);
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->setAccessibleName(qs(text::kFlashProgressName));
    ProgressBar->setRange(0, 100);

    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QPushButton(
            qs(WindowRules::withAccessKey(layout::kCaptions[static_cast<std::size_t>(i)],
                                          WindowRules::kAccessKeys[static_cast<std::size_t>(i)])),
            this);
        button->setGeometry(rectOf(layout::kButtons[static_cast<std::size_t>(i)]));
        button->setObjectName(QStringLiteral("Button%1").arg(i));
        button->setVisible(false);
        button->installEventFilter(this);
        // One handler for the control array; it receives the index.
        connect(button, &QPushButton::clicked, this, [this, i] { press(i); });
        Button[static_cast<std::size_t>(i)] = button;
    }
    ProgressBar->setVisible(false);

    FirmwareButton = new QPushButton(
        qs(WindowRules::withAccessKey(text::kFirmwareButton, WindowRules::kFirmwareAccessKey)),
        this);
    FirmwareButton->setObjectName(QStringLiteral("FirmwareButton"));
    FirmwareButton->setGeometry(rectOf(layout::kFirmwareButton));
    FirmwareButton->setAccessibleDescription(qs(text::kFirmwareButtonDescription));
    FirmwareButton->setVisible(false);
    connect(FirmwareButton, &QPushButton::clicked, this, [this] { openFirmwareDialog(); });
    namePicture();
}

void MainWindow::setFirmwareDialog(FirmwareDialog* dialog) {
    firmware_ = dialog;
    setAcceptDrops(dialog != nullptr);
    FirmwareButton->setVisible(dialog != nullptr && WindowRules::firmwareControlShown(
                                                        !Button[kFindDeviceButton]->isHidden()));
}

bool MainWindow::firmwareMayChange() const {
    return firmware_ != nullptr &&
           WindowRules::firmwareMayChange(!Button[kFindDeviceButton]->isHidden(), logic_);
}

void MainWindow::openFirmwareDialog() {
    if (!firmwareMayChange()) {
        return;
    }
    FirmwareWindow dialog(*firmware_, this);
    dialog.exec();
    FirmwareButton->setFocus(Qt::OtherFocusReason);
}

void MainWindow::offerFirmware(const std::filesystem::path& file) {
    if (!firmwareMayChange()) {
        return;
    }
    QtFirmwareBoxes boxes(this);
    firmware_->offer(file, boxes);
}

// A file of the system's, dropped on the start screen: a pack (a zip or a folder) or the maker's
// program. What the drop offers is checked as "Add..." checks it.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (firmwareMayChange() && urls.size() == 1 && urls.front().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!firmwareMayChange() || urls.size() != 1 || !urls.front().isLocalFile()) {
        return;  // refused, as any other input while an operation runs
    }
    event->acceptProposedAction();
    const std::filesystem::path file = pathFromUtf8(urls.front().toLocalFile().toStdString());
    // After the drop has ended, so that the source program is not held by the boxes.
    QTimer::singleShot(0, this, [this, file] { offerFirmware(file); });
}

void MainWindow::press(int index) {
    if (pressHandler_) {
        pressHandler_(index);
    } else if (logic_ != nullptr) {
        logic_->ButtonClick(static_cast<std::int16_t>(index));
    }
    if (WindowRules::programEndsAfterPress(logic_)) {
        // The operation closed the window and its box has been dismissed.
        QCoreApplication::quit();
        return;
    }
    // The operation has ended and the screen is what it will be: presses that came while it
    // ran were made on a screen the user no longer has in front of them.
    discardInputQueuedMeanwhile();
    settleFocus();
}

void MainWindow::discardInputQueuedMeanwhile() {
    discardingInput_ = true;
    qApp->installEventFilter(this);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
    discardingInput_ = false;
}

bool MainWindow::keyPressTaken(QPushButton* button, const QKeyEvent& event) const {
    if (!pressesAButton(event)) {
        return true;
    }
    const auto index = std::find(Button.begin(), Button.end(), button) - Button.begin();
    return rules_.keyMayPress(static_cast<int>(index), event.isAutoRepeat(),
                              WindowRules::Clock::now());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (discardingInput_ && isInput(event->type())) {
        return true;
    }
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button != nullptr &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        return !keyPressTaken(button, *static_cast<QKeyEvent*>(event));
    }
    if (button != nullptr && event->type() == QEvent::Shortcut) {
        // Its access key: as a press key ("Flash Device" not in the moment it appears); Qt
        // itself lets a held key's repeats press nothing.
        const auto index = std::find(Button.begin(), Button.end(), button) - Button.begin();
        return !rules_.keyMayPress(static_cast<int>(index), false, WindowRules::Clock::now());
    }
    return QWidget::eventFilter(watched, event);
}

QMessageBox* MainWindow::makeMessageBox(std::string_view text, std::string_view title,
                                        MessageStyle style, QWidget* parent) {
    const bool critical = style == MessageStyle::OkCriticalSystemModal;
    const QString caption = title.empty() ? QApplication::applicationDisplayName() : qs(title);
    auto* box = new QMessageBox(critical ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                                qs(text), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Boxes name files, paths and what a pack says of itself: text as it is, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowIcon(programIcon());
    if (critical) {
        // Qt has no system-modal box: application-modal and kept on top comes nearest.
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    // A box as narrow as a short message would have its title cut short by the window manager.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int titleWidth =
        QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarAllowancePx;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

void MainWindow::showMessage(std::string_view text, std::string_view title, MessageStyle style) {
    makeMessageBox(text, title, style, isVisible() ? this : nullptr)->exec();
}

void MainWindow::showAdvisedMessage(std::string_view text, std::string_view advice,
                                    std::string_view title, MessageStyle style) {
    QMessageBox* box = makeMessageBox(text, title, style, isVisible() ? this : nullptr);
    box->setInformativeText(qs(advice));
    box->exec();
}

void MainWindow::setNote(std::string_view note) {
    Note->setText(qs(note));
    fitTextToLabel(Note);
}

void MainWindow::setCaption(std::string_view caption) {
    setWindowTitle(qs(caption));
}

void MainWindow::setStatusText(std::string_view text) {
    StatusText->setText(qs(text));
    fitTextToLabel(StatusText);
}

void MainWindow::setDeviceName(std::string_view name) {
    DeviceName->setText(qs(name));
    fitTextToLabel(DeviceName);
    namePicture();
}

void MainWindow::setPicture(int pictureId) {
    QPixmap picture;
    if (const auto bytes = store_.find(ResourceType::Bitmap, pictureId)) {
        picture.loadFromData(bytes->data(), static_cast<uint>(bytes->size()), "BMP");
    }
    Picture1->setPixmap(picture);
    pictureId_ = pictureId;
    namePicture();
}

// The picture is named after what it shows: the device's own picture, or the generic one.
void MainWindow::namePicture() {
    const bool ofTheDevice =
        pictureId_ != catalogue::kGenericPictureId && !DeviceName->text().isEmpty();
    Picture1->setAccessibleName(ofTheDevice ? qs(text::kDevicePicturePrefix) + DeviceName->text()
                                            : qs(text::kGenericPictureName));
}

void MainWindow::setButtonVisible(int index, bool visible) {
    QPushButton* button = Button[static_cast<std::size_t>(index)];
    if (!visible && button->hasFocus()) {
        // Left alone, Qt would give the focus to the next button, which may be about to go too.
        StatusText->setFocus(Qt::OtherFocusReason);
    }
    rules_.buttonShown(index, !button->isHidden(), visible, WindowRules::Clock::now());
    button->setVisible(visible);
    if (index == kFindDeviceButton) {
        if (!visible && FirmwareButton->hasFocus()) {
            StatusText->setFocus(Qt::OtherFocusReason);
        }
        FirmwareButton->setVisible(firmware_ != nullptr &&
                                   WindowRules::firmwareControlShown(visible));
    }
    scheduleFocus();
}

void MainWindow::setButtonEnabled(int index, bool enabled) {
    Button[static_cast<std::size_t>(index)]->setEnabled(enabled);
}

void MainWindow::setProgressVisible(bool visible) {
    ProgressBar->setVisible(visible);
    scheduleFocus();
}

void MainWindow::setProgressMax(int max) {
    ProgressBar->setMaximum(max);
    showProgressText();
}

void MainWindow::setProgressValue(int value) {
    ProgressBar->setValue(value);
    showProgressText();
}

void MainWindow::showProgressText() {
    // The text never holds the bar's placeholders ("%p", "%v", "%m"): it is shown as it is.
    ProgressBar->setFormat(qs(progressText_.at(ProgressBar->value(), ProgressBar->maximum(),
                                               ProgressText::Clock::now())));
}

void MainWindow::yieldToEventLoop() {
    QCoreApplication::processEvents();
}

void MainWindow::comeForward() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeWindow() {
    closingByProgram_ = true;
    if (!WindowRules::programEndsOnClose(logic_)) {
        // Qt would end the program as its last window closes, taking the box that follows with
        // it: the end comes once the operation has ended.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // While an operation runs the user cannot close the window: the flash would go on over a
    // closed adapter. The program itself may close it (after a USB failure).
    if (!closingByProgram_ && !WindowRules::userMayClose(logic_)) {
        event->ignore();
        if (logic_ != nullptr) {
            logic_->closeRefused();
        }
        return;
    }
    const bool endsNow = WindowRules::programEndsOnClose(logic_);
    if (logic_ != nullptr) {
        logic_->Unload();
    }
    event->accept();
    if (closingByProgram_ && endsNow) {
        QCoreApplication::quit();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    settleFocus();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button != nullptr && button->isVisible() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (keyPressTaken(button, *event)) {
            button->click();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

// The row changes in steps (one button hidden, then the other): the focus moves once it has
// settled, when the event loop next runs, or at once when the press has ended.
void MainWindow::scheduleFocus() {
    if (!focusScheduled_) {
        focusScheduled_ = true;
        QTimer::singleShot(0, this, [this] { settleFocus(); });
    }
}

void MainWindow::settleFocus() {
    focusScheduled_ = false;
    std::optional<int> focused;
    std::array<bool, kButtonCount> shown{};
    for (int i = 0; i < kButtonCount; ++i) {
        QPushButton* button = Button[static_cast<std::size_t>(i)];
        shown[static_cast<std::size_t>(i)] = !button->isHidden();
        if (button == focusWidget()) {
            focused = i;
        }
    }
    const std::optional<int> target = WindowRules::focusTarget(focused, shown);
    if (target && target == focused) {
        return;
    }
    QWidget* next = target ? static_cast<QWidget*>(Button[static_cast<std::size_t>(*target)])
                           : static_cast<QWidget*>(StatusText);
    next->setFocus(Qt::OtherFocusReason);
}

}  // namespace halvenmark
