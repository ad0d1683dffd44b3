#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AdapterAccess.h"
#include "app/CommandLineOutput.h"
#include "app/FrmStart.h"
#include "app/SessionLog.h"
#include "app/UpdaterOperations.h"
#include "catalogue/ResourceStore.h"
#include "flash/OwedPasses.h"
#include "link/TracingDriver.h"

namespace halvenmark {

// Where the command line's workers keep their records and what a failed flash owes.
struct JobPlaces {
    std::filesystem::path sessionLogs;
    HomeFolder home;
    std::filesystem::path owedPasses;  // what failed flashes owe
    std::string firmware;  // where the firmware in use comes from, as the record says it
};

// How one adapter's device came out.
struct JobOutcome {
    enum class Result { Done, Differs, Failed, NoFirmware, NotOpened };  // Differs: verify's
    Result result = Result::Failed;
    std::string device;
    std::string installed;
    std::string offered;
    std::string reason;  // what went wrong, as the window said it
};

// One adapter's worker: the window's logic (start-up, "Find Device", "Flash Device") over this
// adapter alone, its own link, driver and session log, with what the window would show told to
// the command line's output. Each step returns false when the device's work ends there.
class AdapterJob : private View {
  public:
    // `owed`: what failed flashes owe, shared by every worker of the run.
    AdapterJob(const AttachedAdapter& adapter, std::unique_ptr<FtDriver> driver,
               const ResourceStore& store, const JobPlaces& places, OwedPasses& owed,
               CommandLineOutput& output);
    ~AdapterJob() override;
    AdapterJob(const AdapterJob&) = delete;
    AdapterJob& operator=(const AdapterJob&) = delete;

    // Start-up over this adapter: it opens and is configured.
    bool open();
    // "Find Device": the device, its version and the version it would get.
    bool identify();
    // Reads the device back and compares it with what a flash would leave there.
    bool verify();
    // "Flash Device".
    bool flash();
    // The adapter is let go and the record ends.
    void close();
    // The work ends before it began, for `reason` (another program holds the adapter).
    void refuse(const std::string& reason) { fail(JobOutcome::Result::Failed, reason); }

    const AttachedAdapter& adapter() const { return adapter_; }
    const JobOutcome& outcome() const { return outcome_; }
    // For the question before a flash: "DEVICE (vA -> vB)".
    std::string deviceAndVersions() const;

  private:
    void fail(JobOutcome::Result result, const std::string& reason);
    std::vector<JsonField> deviceFields() const;

    // What the routines show, as the command line tells it.
    void showMessage(std::string_view text, std::string_view title, MessageStyle style) override;
    // The window's advice speaks of its buttons: the command line says what to do in its own words.
    void showAdvisedMessage(std::string_view text, std::string_view, std::string_view title,
                            MessageStyle style) override {
        showMessage(text, title, style);
    }
    void setNote(std::string_view) override {}
    void setCaption(std::string_view) override {}
    void setStatusText(std::string_view text) override { status_ = text; }
    void setDeviceName(std::string_view) override {}
    void setPicture(int) override {}
    void setButtonVisible(int index, bool visible) override;
    void setButtonEnabled(int, bool) override {}
    void setProgressVisible(bool) override {}
    void setProgressMax(int max) override { progressMax_ = max; }
    void setProgressValue(int value) override;
    void yieldToEventLoop() override {}
    void closeWindow() override {}

    AttachedAdapter adapter_;
    CommandLineOutput& output_;
    std::string firmware_;
    SessionLog log_;
    std::unique_ptr<FtDriver> driver_;
    TracingDriver tracing_;
    LinkState state_;
    HMUModule link_;
    LoggingView view_;
    OwedPasses& owed_;
    Session session_;
    UpdaterOperations operations_;
    LoggingOperations logged_;
    FrmStart window_;

    JobOutcome outcome_;
    std::string status_;
    std::string messageTitle_;
    std::string message_;
    bool flashOffered_ = false;
    int progressMax_ = 0;
};

}  // namespace halvenmark
