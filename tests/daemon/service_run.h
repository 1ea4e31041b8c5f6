#pragma once

// rodazirod and the real LIRC clients (irsend, irw, irexec of Debian's lirc) run as a user runs
// them, the service on the simulated port in a scratch folder, recording its light.

#include <sys/types.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/sim_session.h"

// A program running in the background with its standard output and error in files.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::vector<std::string>& command, const Environment& environment,
                      const std::string& outputPath, const std::string& errorPath);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // Whether the file shows the text within the patience.
    bool Shows(const std::string& path, const std::string& text,
               std::chrono::milliseconds patience) const;
    void Signal(int signalNumber) const;
    // Its end: exit status or 128 plus its signal; one that does not end within the patience is
    // killed and fails the test.
    int Finish(std::chrono::milliseconds patience);
    bool Running();
    pid_t Process() const { return child; }

  private:
    pid_t child = -1;
};

inline constexpr auto ServicePatience = std::chrono::seconds(20);

class ServiceRun {
  public:
    // rodazirod with these arguments after --socket, on the paced clock, recording its light;
    // waits until it serves (its line on standard error) and fails the test otherwise.
    explicit ServiceRun(const std::vector<std::string>& arguments,
                        const Environment& environment = {});
    ~ServiceRun();

    const std::string& Socket() const { return socket; }
    std::string Path(const std::string& name) const { return dir.Path(name); }
    std::string Write(const std::string& name, const std::string& text) const {
        return dir.Write(name, text);
    }
    // irsend -d SOCKET with these arguments.
    ProgramResult Irsend(const std::vector<std::string>& arguments) const;
    // The service's standard error, so far.
    std::string Errors() const;
    std::string Recording() const;
    bool Serving() const { return serving; }
    void Signal(int signalNumber) const { service->Signal(signalNumber); }
    pid_t Process() const { return service->Process(); }
    int Finish() { return service->Finish(ServicePatience); }
    bool ErrorsShow(const std::string& text) const {
        return service->Shows(dir.Path("service.err"), text, ServicePatience);
    }

  private:
    TempDir dir;
    std::string socket;
    std::unique_ptr<BackgroundProgram> service;
    bool serving = false;
};
