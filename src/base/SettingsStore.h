#pragma once

#include <functional>
#include <memory>
#include <QString>

class QSettings;

namespace lumivox {

// Setting keys, all in the section "Lumivox" of the application "Veltrano".
namespace keys {
inline constexpr const char* VolumeLevel = "Volume Level";
inline constexpr const char* SpeechRate = "Speech Rate";
inline constexpr const char* Combo1 = "Combo1";
inline constexpr const char* Text3 = "Text3";
inline constexpr const char* Option1 = "Option1";
inline constexpr const char* Option2 = "Option2";
inline constexpr const char* Extension = "Extension";
inline constexpr const char* LastFolder = "LastFolder";
inline constexpr const char* LastFolderDot = "LastFolderDot";
inline constexpr const char* Snapshot = "Snapshot";
inline constexpr const char* SupportAddress = "Support Address";
inline constexpr const char* Encoder = "Encoder";
// The kind of audio file an export makes: "MP3" (the default), "M4B" or "Opus".
inline constexpr const char* AudioFormat = "AudioFormat";
} // namespace keys

// The numeric value of the leading number of the text (0 when it has none), made whole:
// the nearest integer, halves to the even neighbour.
int WholeNumberOf(const QString& text);
// "True"/"False" in any case, or a number (0 false, else true); other text raises
// "Type mismatch".
bool BooleanOf(const QString& text);
inline QString BooleanText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The per-user settings store. Every value is text; each is written when its control changes.
class SettingsStore {
public:
    // An empty path uses the user's store; tests pass a private INI file.
    explicit SettingsStore(const QString& iniPath = QString());
    ~SettingsStore();

    QString read(const QString& key, const QString& defaultText) const;
    void write(const QString& key, const QString& text);

    int readWhole(const QString& key, int defaultValue) const {
        return WholeNumberOf(read(key, QString::number(defaultValue)));
    }
    bool readBoolean(const QString& key, const QString& defaultText) const {
        return BooleanOf(read(key, defaultText));
    }

    QString fileName() const;

    // Called once, with a message for the user, the first time a value cannot be written to
    // the settings file (later failures are not reported again). Without it the failure is
    // only remembered.
    void onWriteFailure(std::function<void(const QString& message)> report) {
        reportWriteFailure_ = std::move(report);
    }
    bool writeFailed() const { return writeFailed_; }

private:
    std::unique_ptr<QSettings> settings_;
    std::function<void(const QString&)> reportWriteFailure_;
    bool writeFailed_ = false;
};

} // namespace lumivox
