#pragma once

#include <QPointer>
#include <vector>

#include <QDialog>
#include <filesystem>
#include <optional>

#include "app/FirmwareDialog.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace halvenmark {

// The boxes of the firmware dialog's questions and news, as Qt draws them.
class QtFirmwareBoxes : public FirmwareDialog::Boxes {
  public:
    explicit QtFirmwareBoxes(QWidget* parent) : parent_(parent) {}
    bool ask(std::string_view text, std::string_view title, std::string_view yes) override;
    void tell(std::string_view text, std::string_view title) override;
    void working(bool busy) override;

  private:
    QWidget* parent_;
    std::vector<QPointer<QAbstractButton>> disabled_;  // the buttons `working` took, to give back
};

// The firmware dialog: the firmware in use, the devices it lets the updater flash and the version
// each gets, and "Add...", "Remove" and "Close". It only draws what FirmwareDialog says and
// forwards the presses to it.
class FirmwareWindow : public QDialog {
  public:
    FirmwareWindow(FirmwareDialog& model, QWidget* parent);

    // "Add..." chooses with the system's file dialog, starting where firmware was last added from.
    static std::optional<std::filesystem::path> chooseFile(const FirmwareDialog& model,
                                                           QWidget* parent);

    QLabel* InUse = nullptr;
    QLabel* Coverage = nullptr;
    QTreeWidget* Devices = nullptr;
    QPushButton* Add = nullptr;
    QPushButton* Remove = nullptr;
    QPushButton* Close = nullptr;

  private:
    void add();
    void remove();
    void refresh();

    FirmwareDialog& model_;
};

}  // namespace halvenmark
