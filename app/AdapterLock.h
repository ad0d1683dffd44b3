#pragma once

#include <filesystem>
#include <string>

namespace halvenmark {

// Held while one program works on one adapter: the window on the adapter it opened, a command on
// each adapter it works on. A second program that asks for the same adapter is told so instead
// of fighting over it; the lock goes with the process that held it, a crash included.
class AdapterLock {
  public:
    // Tries to take the lock `name` (from lockNameOf) in `folder` (made when missing); a folder
    // that cannot be written locks nothing and lets everything through.
    AdapterLock(const std::filesystem::path& folder, const std::string& name);

    // Which lock an adapter has: its serial number where it is known, so that two adapters of one
    // kind are held apart, else its kind (programmer, telemetry, serial-link).
    static std::string lockNameOf(const std::string& kind, const std::string& serial);
    ~AdapterLock();
    AdapterLock(const AdapterLock&) = delete;
    AdapterLock& operator=(const AdapterLock&) = delete;

    // False when another program holds it.
    bool held() const { return held_; }

  private:
    bool held_ = true;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace halvenmark
