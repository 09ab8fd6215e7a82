#pragma once

#include <QString>

namespace lumivox::test {

// A PulseAudio server of the test's own with a null sink (scripts/pulse-null-sink.sh), so a
// test can stop it while something plays. start() points this process's PULSE_SERVER and
// XDG_RUNTIME_DIR at it; the destructor stops it and puts the variables back.
class PrivateSoundServer {
public:
    PrivateSoundServer() = default;
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool start();
    void stop();
    bool running() const { return !runtime_.isEmpty(); }
    QString address() const { return address_; } // for PULSE_SERVER
    QString runtimeFolder() const { return runtime_; }

private:
    QString runtime_, address_;
    QByteArray oldServer_, oldRuntime_;
    bool hadServer_ = false, hadRuntime_ = false;
};

} // namespace lumivox::test
